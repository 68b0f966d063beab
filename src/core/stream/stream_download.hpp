// A stream download in one call: from the address of an HLS playlist or a
// DASH manifest to one MP4 in a work folder the caller owns. The manifest is
// read, a quality picked, every fragment fetched over a few connections and
// the tracks remuxed (or merged) by ffmpeg without re-encoding.
#pragma once

#include "core/media/reason.hpp"
#include "core/net/http.hpp"
#include "core/net/media_answer.hpp"
#include "core/stream/manifest.hpp"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

struct StreamDownloadOptions {
    // A folder the caller owns and that exists. The download's work files
    // stand in it while it runs; only the finished MP4 stays.
    std::string workFolder;
    std::string outputName = "stream.mp4"; // a plain file name
    // A choice's label ("720p", "1200 kbit/s") or a height ("720"); empty
    // for the best.
    std::string quality;
    // The run's Stop; none: the download cannot be stopped.
    const StopToken* stop = nullptr;
    int connections = 4; // 1-16
    HttpLimits limits;
    RetryTimings retry;
    // Extra headers, referer, cookies and user agent of every request
    // (manifests, keys and fragments alike); an empty user agent sends a
    // browser's (kBrowserUserAgent).
    RequestOptions request;
    // The manifest at the address as already fetched (by the reader that
    // found it); fetched again when null or larger than a manifest may be.
    std::shared_ptr<const WebAnswer> manifest;
    // The running ffmpeg's process id, 0 when none.
    std::atomic<pid_t>* converterProcess = nullptr;
    // Bytes so far and the estimated whole size: first from the announced
    // bandwidth, then from the fragments' sizes. Neither ever drops, nor
    // does the share done (bytes / whole); at most every 50 ms, and at least
    // every second while fragments are fetched. Called on the downloading
    // thread.
    std::function<void(std::int64_t bytesSoFar, std::int64_t estimatedTotal)> onProgress;
    // A fragment failed and its next try ("2" of "10") is waited for.
    std::function<void(int tryNumber, int tries)> onRetry;
    // Remux the tracks while they are fetched (false: after the fetch).
    bool remuxWhileFetching = true;
};

enum class StreamDownloadOutcome { Done, Failed, Stopped };

struct StreamDownloadResult {
    StreamDownloadOutcome outcome = StreamDownloadOutcome::Failed;
    std::string output;     // the MP4's path when done
    Reason reason;          // why it failed
    StreamChoice choice;    // the quality fetched
    double seconds = 0;     // the plan's duration
    std::int64_t bytes = 0; // fragment bytes written
    // The MP4 was made by the remux beside the fetch, without a second pass
    // over the files.
    bool remuxedWhileFetching = false;
};

// The choice a quality names: "" the first (best); else a choice whose label
// matches (any case), else the best choice of that height ("720" or "720p").
std::optional<StreamChoice> PickStreamChoice(const std::vector<StreamChoice>& choices,
                                             std::string_view quality);

struct StreamChoiceList {
    std::vector<StreamChoice> choices; // best first
    Reason reason;                     // why there are none
    // The manifest's subtitles, and of each choice the HLS subtitle group
    // its variant names (empty for none, and for DASH).
    std::vector<SubtitleSource> subtitles;
    std::vector<std::string> subtitleGroups;
};

// The qualities of the manifest at `address`, for the user to pick from.
StreamChoiceList ListStreamChoices(const std::string& address,
                                   const StreamDownloadOptions& options = {});

// Downloads the stream at `address` into options.workFolder.
StreamDownloadResult DownloadStream(const std::string& address,
                                    const StreamDownloadOptions& options);

} // namespace tarnix
