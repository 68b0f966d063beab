// What the media transfer reads from a server's answer (status, size,
// ranges, the file's version) and how long it waits before trying again.
#pragma once

#include "core/net/fetch_error.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

// The waits between the tries of one transfer. The defaults are the
// program's; tests shorten them.
struct RetryTimings {
    std::chrono::milliseconds firstWait{
        1000}; // after a try without a new byte; doubled for each more
    std::chrono::milliseconds longestWait{30000};
    std::chrono::milliseconds longestRetryAfter{60000}; // the most of a server's Retry-After
    int fruitlessTries = 10; // tries in a row without a new byte before giving up
    // A server that goes silent (a try that timed out: no connection, no
    // answer or a stalled body) is given up once it has sent no new byte
    // this long, whatever tries are left: with the time-outs of HttpLimits a
    // try takes half a minute, and ten of them would hold the file for
    // minutes.
    std::chrono::milliseconds longestSilence{120000};
};

// Whether a try that failed with `error` is given up on as the last of a
// silent server: it timed out and nothing new came for `silentFor`.
bool SilentTooLong(FetchError error, std::chrono::steady_clock::duration silentFor,
                   const RetryTimings& timings);

// How long to wait before the next try, after `fruitless` tries in a row
// that brought no new byte: none when the last try moved data. A server's
// Retry-After wins, up to longestRetryAfter.
std::chrono::milliseconds RetryWait(int fruitless, std::optional<std::chrono::seconds> retryAfter,
                                    const RetryTimings& timings);

// Sizes above this are no file any disk holds: taken as no size at all.
inline constexpr std::int64_t kLargestBelievableSize = std::int64_t{1} << 50; // 1 PiB

// "Content-Range: bytes FIRST-LAST/TOTAL"; total -1 for "*".
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t total = -1;
};

std::optional<ContentRange> ReadContentRange(std::string_view value);

// A Retry-After value: seconds, or an HTTP date (its distance from `now`,
// never below 0).
std::optional<std::chrono::seconds> ReadRetryAfter(std::string_view value, std::time_t now);

// The header lines of the answers to one request, redirects included.
struct MediaAnswer {
    long status = 0;
    std::optional<std::int64_t> length; // Content-Length (none when beyond belief)
    bool acceptsRanges = false;         // Accept-Ranges: bytes
    bool hasLocation = false;
    std::string etag;
    std::string lastModified;
    std::optional<ContentRange> range;
    std::optional<std::chrono::seconds> retryAfter;

    // Reads one header line; true at the end of the final answer's headers
    // (an answer that is neither interim nor a redirect).
    bool Feed(std::string_view line);

    // What tells this version of the file from another: a strong ETag, else
    // the Last-Modified date, else a weak ETag; empty when there is none.
    std::string Version() const;

    // What may guard a range (If-Range): a strong ETag, else a Last-Modified
    // that is an HTTP date; empty otherwise. A weak ETag never matches a range
    // request, so sending one would restart the file on every resume.
    std::string RangeValidator() const;

    // An answer that carries no body: 204, 304, a redirect that was not
    // followed, or an announced size of 0.
    bool Empty() const;

    // Worth another try: the server is busy or failing (5xx, 429).
    bool Retryable() const { return status == 429 || status >= 500; }
};

} // namespace tarnix
