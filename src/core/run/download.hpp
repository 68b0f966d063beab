// One download from link to saved file, as orchestration only: the link's
// reader gives the media choice, the transfer (or, for streams, the stream
// engine) fetches it, then conversion and the subtitle step. The worker talks
// to its front end (the window or the command line) only through
// DownloadFrontEnd.
#pragma once

#include "core/config/settings.hpp"
#include "core/extract/registry.hpp"
#include "core/media/reader.hpp"
#include "core/net/stop_token.hpp"
#include "core/run/failure.hpp"
#include "core/run/front_end.hpp"
#include "core/run/subtitles.hpp"
#include "core/run/work_folder.hpp"
#include "core/transfer/transfer.hpp"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

// The values the front end and the worker share, in one place.
struct SharedState {
    // The run's Stop: every fetch, the transfer, the converter and the
    // subtitle tool of the run take it. The worker resets it at its end, and
    // the front end before it starts a run.
    StopToken stop;
    // Set by the front end before it starts a worker, reset by the worker at
    // its end; never written by both at once.
    bool directMode = false; // the media is the choice made before the run:
    MediaChoice chosen;      // a YouTube quality's address, or a choice of a list
    std::string chosenTitle; // the title its reader gave; empty: the run reads one
    // The subtitles its reading found (the front end may keep only the one
    // the user picked).
    std::vector<SubtitleSource> chosenSubtitles;
    std::string mediaExtension = "flv";
    // Duration of the file being converted, in seconds.
    std::atomic<std::int32_t> mediaDuration{0};
    // The running converter, 0 when none; terminated at program exit.
    std::atomic<pid_t> converterProcess{0};
};

struct DownloadOutcome {
    DownloadFailure failure = DownloadFailure::None;
    long httpStatus = 0;
    std::string savedPath;                  // the file the run left for the user, if any
    std::string subtitlePath;               // where the subtitles went, if anywhere
    std::vector<std::string> subtitlePaths; // every SRT written (one a language)
    // Why subtitles the reading found were not saved; the clip is saved all
    // the same. Empty when they were, or when there were none.
    Reason subtitleFailure;
    // What the link's readers, the stream engine or yt-dlp said went wrong;
    // empty when they said nothing.
    Reason reason;
    // A save path fixed before the run that names neither the conversion's
    // extension nor the media's: the run fetched nothing (Cancelled), and
    // these name the three (without dots); empty otherwise.
    struct ExtensionClash {
        std::string named, converted, media;
    } clash;

    bool Succeeded() const { return failure == DownloadFailure::None; }
    // One line in English for the command line, e.g. "server refused: 404".
    std::string Describe() const;
};

// Where the worker finds its helpers and pages.
struct DownloadEnvironment {
    SiteHosts hosts = RealSiteHosts();
    HttpLimits limits;
    // Where each run makes its hidden folder of work files (the download
    // before conversion, the converter's output); empty: the current folder.
    std::filesystem::path workFolder;
    RetryTimings retry; // the waits between the media transfer's tries
    // A download saved unconverted keeps its ".part" on Stop, and a later
    // run continues such a ".part" (see MediaTransfer).
    bool keepPartOnStop = false;
    bool resumePart = false;
    // The readers tried, in order, after an in-run reader (a site's recipe)
    // finds nothing; none: the recipe's answer is the last word.
    const ReaderRegistry* readers = nullptr;
};

class DownloadWorker {
  public:
    DownloadWorker(SharedState& shared, Settings settings, DownloadFrontEnd& frontEnd,
                   DownloadEnvironment environment = {});

    // The whole run on the calling thread: the link read by `reader` (an
    // in-run reader is asked for its media now), or in direct mode the
    // shared choice made before the run. Every path ends with the window
    // idle, the progress bar empty and the shared values reset.
    DownloadOutcome Run(const std::string& link, const LinkReader& reader);

  private:
    // The run's reading context: its fetches end on its Stop.
    ReadContext Context() const { return {fetch_, environment_.hosts}; }
    std::optional<MediaChoice> Choose(DownloadOutcome& outcome);
    int PickChoice(const std::vector<MediaChoice>& choices);
    void Fetch(const MediaChoice& choice, DownloadOutcome& outcome);
    std::string Title();
    // `name` in the save folder of the settings, which is made when missing.
    std::string InSaveFolder(const std::string& name) const;
    std::string DownloadTarget(bool forConversion);
    bool Transfer(const MediaChoice& choice, DownloadOutcome& outcome);
    // Where HLS, DASH and yt-dlp's own choices go: fetched into the run's
    // work folder, then placed or converted like a transferred file.
    bool StreamDownload(const MediaChoice& choice, DownloadOutcome& outcome);
    bool FetchStream(const MediaChoice& choice, const std::string& path, DownloadOutcome& outcome);
    bool FetchWithTool(const MediaChoice& choice, const std::string& path,
                       DownloadOutcome& outcome);
    void Convert(DownloadOutcome& outcome);
    // The download saved as it came, after a failed (`why`
    // ConversionFailed) or stopped (Stopped) conversion.
    void KeepUnconverted(DownloadOutcome& outcome, DownloadFailure why);
    void Finish(const DownloadOutcome& outcome);
    // Whether the file saved replaces one of its name (else it goes beside).
    bool Replaces() const;
    bool SubtitlesBeside() const { return settings_.subtitleMode == SubtitleMode::Beside; }
    // Moves a finished work file to `destination` as Replaces() says; the
    // name it took, or the empty text.
    std::string Place(const std::string& from, const std::string& destination) const;
    bool Stopped() const { return shared_.stop.Requested(); }
    // The subtitles of the reading, or else the subtitle tool's.
    void SaveSubtitles(const MediaChoice& choice, DownloadOutcome& outcome);

    SharedState& shared_;
    Settings settings_;
    DownloadFrontEnd& frontEnd_;
    DownloadEnvironment environment_;

    PageFetcher fetch_; // every page of the run, with its Stop

    // Per run.
    std::string link_;
    const LinkReader* reader_ = nullptr;
    // The link and reader that found the media (an embedded player's, or a
    // reader after the recipe), and the title they gave.
    std::string readLink_;
    const LinkReader* readBy_ = nullptr;
    std::string title_;
    std::vector<SubtitleSource> subtitles_; // what the reading found
    std::string extension_;
    std::string downloadedPath_;
    std::string conversionName_;
    bool convert_ = false;                 // this run converts its download
    std::optional<WorkFolder> workFolder_; // while there is one
};

// ---------------------------------------------------------------- helpers

// The extension of the file-name part of a path (after its last "."), empty
// when it has none.
std::string FileExtension(std::string_view path);

// `chosen` with "." + ext appended unless its extension is exactly ext
// (compared case-sensitively); the empty text stays empty.
std::string WithExtension(std::string chosen, std::string_view ext);

// `path` with its extension replaced by `ext` when it has another one (in
// any case); a path without extension stays as it is.
std::string WithOtherExtension(std::string path, std::string_view ext);

// What a save path fixed before the run means for a conversion to
// `converted` of media that comes as `media` (extensions without dots, in
// any case): convert (it names the conversion's extension, or none), save
// the media as it comes (it names the media's), or refuse (another).
enum class PathConversion { Convert, KeepMedia, Refuse };
PathConversion ConversionForPath(std::string_view path, std::string_view media,
                                 std::string_view converted);

// The save dialog filter of a downloaded clip: "FLV Видео (*.flv)|*.flv".
std::string MediaFilter(std::string_view ext);

} // namespace tarnix
