// The media transfer: the clip's file streamed to disk under a ".part" name
// and renamed only when complete. A dropped connection is tried again and
// resumed; a large file from a server that serves ranges comes over several
// connections at once.
#pragma once

#include "core/net/http.hpp"
#include "core/net/media_answer.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnix {

// The media transfer's own user agent, an old browser's: the known sites'
// recipes fetch their files with it. Media of any other page goes with the
// agent its choice names (kBrowserUserAgent).
inline constexpr std::string_view kMediaUserAgent =
    "Mozilla/5.0 (Windows; U; Windows NT 6.1; en-US) AppleWebKit/534.4 (KHTML, like Gecko) "
    "Chrome/6.0.481.0 Safari/534.4";

enum class TransferOutcome {
    Complete,     // every byte arrived and the file stands under its name
    NotOpened,    // no answer at all
    Refused,      // the server answered with an error status
    Cancelled,    // no target was chosen
    CannotCreate, // the file could not be created
    Incomplete,   // the answer ended early or failed on the way
    WriteFailed,  // the disk refused the data
    Stopped,      // the stop flag ended it
    Empty,        // the answer carried no data at all
};

struct MediaTransfer {
    std::string address;
    // What every request for the file carries besides: the headers, Referer,
    // cookies and user agent a page or yt-dlp named for it (an empty agent:
    // kMediaUserAgent, unless a header names one).
    RequestOptions request;
    std::size_t bufferBytes = 64 * 1024;
    const std::atomic<int>* stopFlag = nullptr;
    // Called once the answer is known to be good (before any data is
    // written), with the announced size (0: none): the path to save to, or
    // the empty text to cancel. It may take as long as it needs.
    std::function<std::string(std::int64_t announced)> chooseTarget;
    // Called after every block written, with the bytes in place over all
    // connections, and with the same figures again every second while no
    // byte comes (a front end that let the last change pass by unshown
    // shows it then). `written` falls back to 0 when the file restarts.
    std::function<void(std::int64_t written, std::int64_t announced)> onProgress;
    // Called when a try failed and the next one is due: the number of that
    // try among the tries allowed without a new byte ("2" of "10").
    std::function<void(int tryNumber, int tries)> onRetry;
    HttpLimits limits;
    RetryTimings retry;
    // The most connections for one file (1: never more than one).
    int connections = 1;
    // Moves the complete ".part" to its final name and answers the name it
    // took (empty: it could not). Unset: the ".part" is renamed over the
    // target. When set, the ".part" is created exclusively (never shared with
    // another run), unless `resumePart` lets an earlier one be continued.
    std::function<std::string(const std::string& part, const std::string& target)> place;
    // A stop keeps the ".part" and writes the validator (ETag or
    // Last-Modified) of its version beside it, as ".part.validator".
    bool keepPartOnStop = false;
    // A ".part" kept that way is continued from its end when the server
    // still names the same version and size; otherwise it starts over.
    // The validator is written beside the ".part" as soon as it is made (and
    // again whenever the file begins anew), so that a run broken off by a
    // crash leaves a ".part" that can be continued too; a stop for later
    // (StopToken::kStopForLater, the program's end) keeps it as
    // keepPartOnStop does. A ".part" filled by several connections at once
    // has gaps: beside it, ".part.pieces" records the stretches written
    // (brought up to date every second), and a later run fetches only the
    // gaps; without a sound record of the same size it starts over.
    bool resumePart = false;
};

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::NotOpened;
    long status = 0; // the final answer's HTTP status, 0 when none came
    std::int64_t written = 0;
    std::int64_t announced = 0;
    std::string target;
    bool fileCreated = false;     // data may have been written (and removed again)
    std::int64_t resumedFrom = 0; // the bytes of a kept ".part" that were continued
};

// The validator file kept beside a stopped ".part" (see keepPartOnStop).
std::string PartValidatorPath(const std::string& target);

// Streams the media file to target + ".part" and renames it to target only
// when it is complete: every announced byte arrived, or, with no size
// announced, the answer ended cleanly. A try that fails on the way (dropped,
// stalled, short, 5xx or 429) is followed by another, at once when it moved
// data and after a growing wait otherwise, resumed with Range (and If-Range
// with a strong validator) where the server allows, until
// `retry.fruitlessTries` tries in a row bring no new byte, or a try times out
// (no connection, no answer, a stalled body: see HttpLimits) when the server
// has sent nothing for `retry.longestSilence`. Every answer's
// version is compared with the first one's: a file that changed begins anew
// from byte 0, at most `retry.fruitlessTries` times. A size of at least
// 4 MiB from a server that serves ranges is fetched over up to `connections`
// connections into one preallocated file; a server that refuses more
// connections (429, 503) gets fewer, one that answers ranges with the whole
// file gets one. Anything but completion removes the ".part" file.
TransferResult TransferMedia(const MediaTransfer& transfer);

} // namespace tarnix
