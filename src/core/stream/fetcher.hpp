// The fragment fetcher: every track of a stream plan fetched at the same time
// over a few connections of one libcurl multi handle, each track written in
// play order to a file of its own in the caller's work folder.
#pragma once

#include "core/media/reason.hpp"
#include "core/media/stream_plan.hpp"
#include "core/net/http.hpp"
#include "core/net/media_answer.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnix {

struct StreamFetchOptions {
    // A folder the caller owns; the track files are made in it and nothing
    // else is.
    std::string workFolder;
    const std::atomic<int>* stopFlag = nullptr;
    int connections = 4; // 1-16 transfers at once, over all tracks
    HttpLimits limits;
    RetryTimings retry;
    // Extra headers, referer and cookies of every request; an empty user
    // agent sends a browser's (kBrowserUserAgent).
    RequestOptions request;
    // Fragments that arrived ahead of their turn wait in memory up to this
    // much; beyond it no new fragment starts until the head of a track is
    // written.
    std::size_t memoryCap = std::size_t{16} * 1024 * 1024;
    // Bytes fetched so far and the whole size estimated from the fragments
    // done; neither value ever drops. At most every 50 ms, at least every
    // second while the fetch runs (the same figures again when nothing came),
    // and once at the end.
    std::function<void(std::int64_t bytesSoFar, std::int64_t estimatedTotal)> onProgress;
    // A fragment's try failed and the next is waited for: the number of that
    // next try among the tries allowed ("2" of "10").
    std::function<void(int tryNumber, int tries)> onRetry;
    // Track `track` (in plan order) now holds `bytes` final bytes in its
    // file: whole fragments in play order, decrypted, never taken back. For
    // a reader that follows the file while it grows; called on the fetching
    // thread, so it must be quick.
    std::function<void(std::size_t track, std::int64_t bytes)> onWritten;
};

enum class StreamFetchOutcome {
    Complete, // every track's file holds all its fragments, in order
    Failed,   // a fragment or a key could not be fetched; no track file is left
    Stopped,  // the stop flag ended it; no track file is left
};

struct FetchedTrack {
    TrackKind kind = TrackKind::Muxed;
    std::string container; // as the plan named it
    std::string path;      // inside the work folder
    std::int64_t bytes = 0;
};

struct StreamFetchResult {
    StreamFetchOutcome outcome = StreamFetchOutcome::Failed;
    Reason reason;                    // why it failed; empty otherwise
    std::vector<FetchedTrack> tracks; // complete only
    std::int64_t bytes = 0;           // written over all tracks
    // The connections allowed at the end: fewer than asked for after the
    // server said it was busy (429, 503).
    int connections = 0;
};

// The file name of a track in the work folder: "video" for a muxed or a
// video track, "audio" for an audio track, with "-2", "-3"... when the name
// is taken by an earlier track, and the container as its extension ("bin"
// when unknown).
std::vector<std::string> TrackFileNames(const StreamPlan& plan);

// Fetches every fragment of `plan` (the init sections first) into its
// track's file. A fragment's try that fails (dropped, short, 5xx, 429, a
// range other than the one asked for) is repeated whole after RetryWait,
// honouring Retry-After, up to retry.fruitlessTries tries, and no more once a
// try timed out when the server has sent nothing for retry.longestSilence;
// a 429 or 503 also
// lowers the connections allowed (never below one). Any other error status,
// a key that is not 16 bytes or a fragment that does not decrypt ends the
// whole download.
StreamFetchResult FetchStream(const StreamPlan& plan, const StreamFetchOptions& options);

} // namespace tarnix
