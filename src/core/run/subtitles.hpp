// The subtitle step of a run: the subtitle tool asked for the clip's
// subtitles, and its SRT file put beside the saved clip or where the user
// says.
#pragma once

#include "core/config/settings.hpp"
#include "core/media/reason.hpp"
#include "core/media/subtitle_source.hpp"
#include "core/net/fetcher.hpp"
#include "core/net/stop_token.hpp"
#include "core/run/front_end.hpp"
#include "core/text/subtitle_cues.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// The subtitle file's path for a video: the video's path with its own
// extension replaced by "srt" (or "srt" added when it has none). Folder names
// are never touched.
std::string SubtitlePathFor(std::string_view videoPath);

// Runs the subtitle tool (tarnixsubs, beside the program or on the PATH) for
// `link` and moves the file it wrote beside `videoPath` (SubtitleMode::Beside)
// or where a save dialog says (SubtitleMode::Ask). Ends within a tenth of a
// second of Stop and after the tool's time limit, leaving no file behind.
// Returns where the subtitles went, or the empty text.
std::string FetchSubtitles(const std::string& link, const std::string& videoPath, SubtitleMode mode,
                           DownloadFrontEnd& frontEnd, const StopToken& stop);

// The subtitle file of one language beside `videoPath`: SubtitlePathFor
// with ".LANG" before ".srt" ("Title.en.srt"); only letters, digits, "-" and
// "_" of the tag are kept, and without any the path is SubtitlePathFor's.
std::string SubtitlePathForLanguage(std::string_view videoPath, std::string_view language);

// The languages the user prefers: `setting` (the "sublang" comma list), or
// when it is empty `interfaceLanguage` (the window's, "bg" or "en"), then en.
std::vector<std::string> PreferredSubtitleLanguages(std::string_view setting,
                                                    std::string_view interfaceLanguage);

// The SRT file's bytes for cues: the byte-order mark and CuesToSrt's text,
// as the subtitle tool writes them.
std::string SrtFileBytes(const std::vector<SubtitleCue>& cues);

// The cues of a source, fetched through `fetch` with the source's headers
// (an HLS rendition: its playlist and every segment, each on the video's
// clock, repeats left out). Empty with `failure` set when a file could not
// be fetched or read; a Stop gives no failure.
struct SubtitleFetch {
    std::vector<SubtitleCue> cues;
    Reason failure;
    bool stopped = false;
};
// `videoStartMs` is where the video's clock starts (the first PTS of its
// first segment): HLS cues are mapped onto the saved file's clock with it;
// without it, the first segment's timestamp map names the start.
SubtitleFetch FetchSubtitleCues(const SubtitleSource& source, const PageFetcher& fetch,
                                std::optional<std::int64_t> videoStartMs = std::nullopt);

// Where the video of an HLS choice starts, in milliseconds: the first
// presentation time of its first MPEG-TS segment (the master read again,
// the variant's playlist and the segment fetched). Nothing for other
// choices, fMP4 or encrypted segments, and anything that cannot be read.
std::optional<std::int64_t> HlsVideoStartMs(const MediaChoice& choice, const PageFetcher& fetch);

// The subtitle step for subtitles the reading found: the languages chosen
// from `preferred` (ChooseSubtitles; "all" writes each language as
// Title.LANG.srt), each fetched, converted and written as SRT beside
// `videoPath` (SubtitleMode::Beside) or where a save dialog says
// (SubtitleMode::Ask), through a temporary file and a rename. A file that
// cannot be had fails only itself: `failure` says why (the first such).
struct WebSubtitlesResult {
    std::vector<std::string> paths; // the SRT files written
    Reason failure;
};
// `videoStart` is asked (once) when an HLS rendition is fetched.
WebSubtitlesResult
SaveWebSubtitles(const std::vector<SubtitleSource>& sources,
                 const std::vector<std::string>& preferred, const std::string& videoPath,
                 SubtitleMode mode, DownloadFrontEnd& frontEnd, const PageFetcher& fetch,
                 const std::function<std::optional<std::int64_t>()>& videoStart = nullptr);

} // namespace tarnix
