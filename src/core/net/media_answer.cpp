/*
 * Turns the header lines of HTTP answers into a MediaAnswer and works out the waits between tries.
 * Feed is called once per header line; a status line wipes the record, so after a redirect chain
 * only the last answer's fields remain, and a blank line returns true only when that answer is
 * neither interim nor a followed redirect. Header values are trimmed and read strictly: digits
 * only for sizes and seconds, their own readers for Content-Range and Retry-After. Version and
 * RangeValidator then choose between the stored ETag and Last-Modified.
 */
#include "core/net/media_answer.hpp"

#include "core/text/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace tarnix {
namespace {

// Digits only, at least one; nothing else around them.
std::optional<std::int64_t> ReadDigits(std::string_view text) {
    // The empty check matters because all_of is true on an empty range; signs, spaces and "+5"
    // fail here, so ReadInteger only ever sees plain digits.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return ReadInteger(text);
}

std::string_view Trimmed(std::string_view text) {
    // An all-blank text gives an empty view; "  42\r\n" gives first 2 and last 3, so substr(2, 2)
    // is "42".
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::chrono::milliseconds RetryWait(int fruitless, std::optional<std::chrono::seconds> retryAfter,
                                    const RetryTimings& timings) {
    // A server's Retry-After wins even after a try that moved data, capped: 300 s becomes 60000 ms
    // with the default timings.
    if (retryAfter)
        return std::min<std::chrono::milliseconds>(*retryAfter, timings.longestRetryAfter);
    if (fruitless <= 0)
        return std::chrono::milliseconds(0); // the last try moved data: go on at once
    // Doubling per extra fruitless try, with firstWait 1000 and longestWait 30000: 1 try gives
    // 1000 ms, 3 give 4000, 6 reach 32000 and are cut to 30000; the loop stops once the cap is
    // reached, so a large count cannot overflow the wait.
    std::chrono::milliseconds wait = timings.firstWait;
    for (int i = 1; i < fruitless && wait < timings.longestWait; ++i)
        wait *= 2;
    return std::min(wait, timings.longestWait);
}

bool SilentTooLong(FetchError error, std::chrono::steady_clock::duration silentFor,
                   const RetryTimings& timings) {
    // Only time-outs and stalls count as silence; a broken connection or any other error never
    // ends a transfer here.
    const bool timedOut = error == FetchError::TimedOut || error == FetchError::Stalled;
    return timedOut && silentFor >= timings.longestSilence;
}

std::optional<ContentRange> ReadContentRange(std::string_view value) {
    value = Trimmed(value);
    constexpr std::string_view kUnit = "bytes ";
    if (value.size() < kUnit.size() || !EqualsIgnoreAsciiCase(value.substr(0, kUnit.size()), kUnit))
        return std::nullopt;
    // Trimming again lets extra blanks follow the unit.
    value = Trimmed(value.substr(kUnit.size()));
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    // A slash before the dash, or either one missing, is no range.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    const auto first = ReadDigits(value.substr(0, dash));
    const auto last = ReadDigits(value.substr(dash + 1, slash - dash - 1));
    const std::string_view totalText = value.substr(slash + 1);
    const auto total = totalText == "*" ? std::optional<std::int64_t>(-1) : ReadDigits(totalText);
    if (!first || !last || !total || *last < *first || (*total >= 0 && *last >= *total) ||
        *total > kLargestBelievableSize)
        return std::nullopt;
    return ContentRange{*first, *last, *total};
}

std::optional<std::chrono::seconds> ReadRetryAfter(std::string_view value, std::time_t now) {
    value = Trimmed(value);
    if (const auto seconds = ReadDigits(value))
        return std::chrono::seconds(*seconds);
    // curl_getdate needs a NUL-ended string and returns -1 for text it cannot read; a date already
    // past gives 0 seconds.
    const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when < 0)
        return std::nullopt;
    return std::chrono::seconds(std::max<std::time_t>(0, when - now));
}

bool MediaAnswer::Feed(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        *this = MediaAnswer{}; // a new answer (after a redirect) starts afresh
        const auto blank = line.find(' ');
        // The text after the first space goes to ReadInteger; a status line without a space gives
        // status 0.
        status = blank == std::string_view::npos
                     ? 0
                     : static_cast<long>(ReadInteger(line.substr(blank)));
        return false;
    }
    if (Trimmed(line).empty()) {
        // A 1xx or a 3xx with Location returns false, and the next status line starts over; a 3xx
        // without Location is final.
        const bool interim = status >= 100 && status < 200;
        const bool redirect = status >= 300 && status < 400 && hasLocation;
        return !interim && !redirect;
    }
    const auto colon = line.find(':');
    // A line without a colon changes nothing.
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = Trimmed(line.substr(0, colon));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    const auto is = [name](std::string_view wanted) { return EqualsIgnoreAsciiCase(name, wanted); };
    if (is("Content-Length")) {
        const auto size = ReadDigits(value);
        // A non-digit or oversized Content-Length leaves the size unknown; a repeated header
        // replaces the earlier value.
        length = size && *size <= kLargestBelievableSize ? size : std::nullopt;
    } else if (is("Location")) {
        hasLocation = true;
    } else if (is("Accept-Ranges")) {
        // Only the first five characters are compared, in any case; "none" gives false.
        acceptsRanges = value.size() >= 5 && EqualsIgnoreAsciiCase(value.substr(0, 5), "bytes");
    } else if (is("ETag")) {
        etag = std::string(value);
    } else if (is("Last-Modified")) {
        lastModified = std::string(value);
    } else if (is("Content-Range")) {
        range = ReadContentRange(value);
    } else if (is("Retry-After")) {
        // The current time is needed only for the date form.
        retryAfter = ReadRetryAfter(value, std::time(nullptr));
    }
    return false;
}

namespace {
bool IsWeak(std::string_view etag) {
    return etag.starts_with("W/") || etag.starts_with("w/");
}

// An HTTP date names its weekday first ("Tue, 15 Dec 2026 08:00:00 GMT", or
// "Tuesday, ..." and "Tue Dec 15 ..." of the older forms). libcurl's reader
// is lenient and also finds a date inside other text, which no server would
// match in If-Range.
bool IsHttpDate(const std::string& text) {
    static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const bool weekdayFirst = std::any_of(std::begin(kDays), std::end(kDays),
                                          [&](auto day) { return text.starts_with(day); });
    return weekdayFirst && curl_getdate(text.c_str(), nullptr) >= 0;
}
} // namespace

std::string MediaAnswer::Version() const {
    // Example: ETag W/"a" with a Last-Modified gives the date; a weak ETag with no date is
    // returned as it is.
    if (!etag.empty() && !IsWeak(etag))
        return etag;
    return lastModified.empty() ? etag : lastModified;
}

std::string MediaAnswer::RangeValidator() const {
    if (!etag.empty() && !IsWeak(etag))
        return etag;
    // A weak ETag never gets here as a validator; a date only counts when IsHttpDate accepts it.
    if (IsHttpDate(lastModified))
        return lastModified;
    return {};
}

bool MediaAnswer::Empty() const {
    // Every 3xx counts as bodiless whatever its Location; an unknown length is not empty.
    return status == 204 || status == 304 || (status >= 300 && status < 400) ||
           (length && *length == 0);
}

} // namespace tarnix
