// The header lines of the answers to a media request, redirects included, as
// libcurl hands them over one line at a time; and the two values read from
// them with rules of their own, Content-Range and Retry-After. The first
// input byte chooses which.
#include "core/net/media_answer.hpp"
#include "fuzz_check.hpp"

#include <string>

namespace {

using tarnix::ContentRange;

void CheckRange(const ContentRange& range) {
    FUZZ_CHECK(range.first >= 0);
    FUZZ_CHECK(range.first <= range.last);
    FUZZ_CHECK(range.total == -1 || (range.total >= 0 && range.last < range.total));
    FUZZ_CHECK(range.total <= tarnix::kLargestBelievableSize);
    // Written out again, it reads back the same.
    const std::string written = "bytes " + std::to_string(range.first) + "-" +
                                std::to_string(range.last) + "/" +
                                (range.total < 0 ? std::string("*") : std::to_string(range.total));
    const auto again = tarnix::ReadContentRange(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->first == range.first && again->last == range.last &&
               again->total == range.total);
}

void FeedLines(std::string_view input) {
    tarnix::MediaAnswer answer;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t newline = input.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? input.size() : newline + 1;
        const std::string_view line = input.substr(at, end - at);
        at = end;

        const bool complete = answer.Feed(line);
        // Only a blank line ends an answer's headers.
        if (complete)
            FUZZ_CHECK(line.find_first_not_of(" \t\r\n") == std::string_view::npos);
        if (answer.length)
            FUZZ_CHECK(*answer.length >= 0 && *answer.length <= tarnix::kLargestBelievableSize);
        if (answer.range)
            CheckRange(*answer.range);
        if (answer.retryAfter)
            FUZZ_CHECK(answer.retryAfter->count() >= 0);
        // A status line starts a new answer from scratch.
        if (line.starts_with("HTTP/"))
            FUZZ_CHECK(!answer.length && !answer.hasLocation && !answer.range &&
                       answer.etag.empty() && answer.lastModified.empty());
        // A range guard is never a weak ETag.
        const std::string guard = answer.RangeValidator();
        FUZZ_CHECK(!guard.starts_with("W/") && !guard.starts_with("w/"));
        (void)answer.Version();
        (void)answer.Empty();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    tarnix::fuzz::InputReader reader(tarnix::fuzz::AsText(bytes, size));
    const std::uint8_t choice = reader.Byte();
    const std::string_view text = reader.Rest();
    switch (choice % 3) {
    case 0:
        FeedLines(text);
        break;
    case 1:
        if (const auto range = tarnix::ReadContentRange(text))
            CheckRange(*range);
        break;
    default:
        if (const auto wait = tarnix::ReadRetryAfter(text, 1'700'000'000))
            FUZZ_CHECK(wait->count() >= 0);
        break;
    }
    return 0;
}
