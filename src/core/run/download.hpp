// One download from link to saved file: media address, transfer, conversion,
// subtitles. The worker talks to its front end (the window or the command
// line) only through DownloadFrontEnd.
#pragma once

#include "core/config/settings.hpp"
#include "core/extract/sites.hpp"
#include "core/transfer/transfer.hpp"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnix {

// What the worker needs from whoever shows the download. Every call comes
// from the worker's thread.
class DownloadFrontEnd {
  public:
    virtual ~DownloadFrontEnd() = default;
    // The status line.
    virtual void SetStatus(const std::string& text) = 0;
    // The progress bar: a percentage, and whether its text is hidden.
    virtual void DrawProgress(int percent, bool hideText) = 0;
    virtual void SetBusy(bool busy) = 0;
    // A save dialog; `filter` is "Description|*.ext", or a description
    // alone. The empty text means cancelled.
    virtual std::string AskSavePath(const std::string& caption, const std::string& suggestedName,
                                    const std::string& filter) = 0;
    // Whether a path AskSavePath gives for the download is used exactly as
    // given (otherwise the media extension is added when it lacks it).
    virtual bool SavePathIsExact() const { return false; }
    // Whether a path AskSavePath gives replaces a file of that name (the user
    // confirmed it, or named it exactly); otherwise the file is saved beside
    // it as "Title (2).ext" and so on.
    virtual bool SavePathReplaces() const { return true; }
    // The raw figures of the transfer (announced 0: unknown), for front ends
    // that show speed and time left. Called right before the status text of
    // the same figures.
    virtual void TransferProgress(std::int64_t written, std::int64_t announced) {
        (void)written;
        (void)announced;
    }
};

// The values the front end and the worker share, in one place.
struct SharedState {
    // 1 once the user pressed Stop; the worker sets it back to 0 at its end.
    std::atomic<int> stopFlag{0};
    // Set by the front end before it starts a worker, reset by the worker at
    // its end; never written by both at once.
    bool directMode = false;    // the media address is chosenMediaUrl
    std::string chosenMediaUrl; // a YouTube quality's address
    std::string mediaExtension = "flv";
    // Duration of the file being converted, in seconds.
    std::atomic<std::int32_t> mediaDuration{0};
    // The running converter, 0 when none; terminated at program exit.
    std::atomic<pid_t> converterProcess{0};
};

// Why a run ended without the file it was meant to save.
enum class DownloadFailure {
    None,
    NoMedia,          // the site gave no media address
    NotOpened,        // the media address did not answer
    Refused,          // the server answered with an error status
    Cancelled,        // the user cancelled a save dialog
    CannotCreate,     // the file could not be created
    Incomplete,       // the transfer ended early
    WriteFailed,      // the disk refused the data (full, read-only...)
    Stopped,          // the user pressed Stop
    ConversionFailed, // the converter failed; the download was kept
    NoData,           // the media answer carried no data
};

struct DownloadOutcome {
    DownloadFailure failure = DownloadFailure::None;
    long httpStatus = 0;
    std::string savedPath;    // the file the run left for the user, if any
    std::string subtitlePath; // where the subtitles went, if anywhere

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
};

class DownloadWorker {
  public:
    DownloadWorker(SharedState& shared, Settings settings, DownloadFrontEnd& frontEnd,
                   DownloadEnvironment environment = {});

    // The whole run on the calling thread: a site's clip page (`kind`), or in
    // direct mode the shared chosenMediaUrl. Every path ends with the window
    // idle, the progress bar empty and the shared values reset.
    DownloadOutcome Run(const std::string& link, SiteKind kind);

  private:
    struct Conversion;

    // The environment's limits with this run's stop flag, for every page.
    HttpLimits PageLimits() const;
    std::string Title();
    std::string DownloadTarget(bool forConversion);
    std::string WorkFile(std::string_view name) const;
    bool MakeRunFolder();
    void RemoveRunFolder();
    bool Transfer(const std::string& mediaUrl, DownloadOutcome& outcome);
    void Convert(DownloadOutcome& outcome);
    void KeepUnconverted(DownloadOutcome& outcome);
    void FetchSubtitles(DownloadOutcome& outcome);
    void Finish(const DownloadOutcome& outcome);
    bool Stopped() const { return shared_.stopFlag.load() != 0; }
    // Whether the file saved replaces one of its name (else it goes beside).
    bool Replaces() const;
    bool SubtitlesBeside() const { return settings_.subtitleMode == 0; }
    // Moves a finished work file to `destination` as Replaces() says; the
    // name it took, or the empty text.
    std::string Place(const std::string& from, const std::string& destination) const;

    SharedState& shared_;
    Settings settings_;
    DownloadFrontEnd& frontEnd_;
    DownloadEnvironment environment_;

    // Per run.
    std::string link_;
    SiteKind kind_ = SiteKind::Vbox7;
    std::string extension_;
    std::string downloadedPath_;
    std::string conversionName_;
    std::string runFolder_; // this run's work folder, while there is one
};

// ---------------------------------------------------------------- helpers

// The extension of the file-name part of a path (after its last "."), empty
// when it has none.
std::string FileExtension(std::string_view path);

// The subtitle file's path for a video: the video's path with its own
// extension replaced by "srt" (or "srt" added when it has none). Folder names
// are never touched.
std::string SubtitlePathFor(std::string_view videoPath);

// `chosen` with "." + ext appended unless its extension is exactly ext
// (compared case-sensitively); the empty text stays empty.
std::string WithExtension(std::string chosen, std::string_view ext);

// The save dialog filter of a downloaded clip: "FLV Видео (*.flv)|*.flv".
std::string MediaFilter(std::string_view ext);

// The status text of the transfer: the language's "Downloading" text with
// "%P" replaced by the sizes.
std::string DownloadingStatus(std::int64_t written, std::int64_t announced);

// What the Download button does with a link: nothing, a site download, or a
// YouTube quality choice (with the page's qualities already read).
struct LinkDispatch {
    LinkAction action = LinkAction::Ignore;
    SiteKind kind = SiteKind::Vbox7;
    QualityList qualities; // ChooseQuality only
};

// Reads the link as the Download button does; for YouTube it fetches the
// page's format list (within `limits`, so a stop flag there ends the
// reading). Ignore also when a YouTube page lists nothing.
LinkDispatch DispatchLink(std::string_view link, const SiteHosts& hosts = RealSiteHosts(),
                          const HttpLimits& limits = {});

} // namespace tarnix
