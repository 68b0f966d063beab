// What the media transfer does with an answer, from its status and headers
// alone: the first answer to the request for the whole file, and the later
// ones to ranges of a file already known.
#include "core/transfer/answer_rules.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnix {
namespace {

// An answer read from its status line and header lines.
MediaAnswer Answer(int status, std::initializer_list<std::string_view> headers = {}) {
    // Lines go in the order an HTTP head arrives: the status line, each header line, then the
    // empty line that ends the head. The reason phrase is "X" in every case, so only the status
    // code differs between rows.
    MediaAnswer answer;
    answer.Feed("HTTP/1.1 " + std::to_string(status) + " X");
    for (const std::string_view line : headers)
        answer.Feed(line);
    answer.Feed("");
    return answer;
}

// Verdicts are compared as names so that a failing EXPECT_STREQ prints the verdict's name rather
// than its underlying number. The "?" after the switch answers a value outside the listed ones.
const char* Name(Verdict verdict) {
    switch (verdict) {
    case Verdict::Accept:
        return "Accept";
    case Verdict::ChangedWhole:
        return "ChangedWhole";
    case Verdict::ChangedPart:
        return "ChangedPart";
    case Verdict::RangesIgnored:
        return "RangesIgnored";
    case Verdict::NotTheRange:
        return "NotTheRange";
    case Verdict::Busy:
        return "Busy";
    case Verdict::TryAgain:
        return "TryAgain";
    case Verdict::Refused:
        return "Refused";
    case Verdict::Empty:
        return "Empty";
    }
    return "?";
}

// A 200 or 206 is accepted only when it starts at byte 0 of a file of known total, or, for a plain
// 200, when it carries no Content-Range at all. A range elsewhere, a total of "*" or a 206 without
// Content-Range is NotTheRange. Busy covers 429 and 503, TryAgain the other 5xx shown, Refused the
// 4xx shown. Empty covers a 204, a Content-Length of 0, a 304 or a bare 302.
TEST(AnswerRules, TheFirstAnswerIsTheFileOnlyFromItsFirstByte) {
    struct Case {
        const char* name;
        MediaAnswer answer;
        Verdict verdict;
        // Expected size on Accept is the total after the slash of Content-Range when there is one,
        // so "bytes 0-499/1000" with Content-Length 500 gives 1000. Otherwise it is
        // Content-Length, and 0 when the answer names neither.
        std::int64_t size; // told on Accept
    };
    const Case cases[] = {
        {"the whole file with its size", Answer(200, {"Content-Length: 1000"}), Verdict::Accept,
         1000},
        {"the whole file without a size", Answer(200), Verdict::Accept, 0},
        {"its beginning as a part, with the whole size",
         Answer(206, {"Content-Range: bytes 0-499/1000", "Content-Length: 500"}), Verdict::Accept,
         1000},
        {"a 200 that says it carries the beginning",
         Answer(200, {"Content-Range: bytes 0-499/1000", "Content-Length: 500"}), Verdict::Accept,
         1000},
        {"a part from the middle",
         Answer(206, {"Content-Range: bytes 500-999/1000", "Content-Length: 500"}),
         Verdict::NotTheRange, 0},
        {"a 200 that says it carries a part from the middle",
         Answer(200, {"Content-Range: bytes 500-999/1000", "Content-Length: 500"}),
         Verdict::NotTheRange, 0},
        {"the beginning of a file of no known size",
         Answer(206, {"Content-Range: bytes 0-499/*", "Content-Length: 500"}), Verdict::NotTheRange,
         0},
        {"a part that says not which", Answer(206, {"Content-Length: 500"}), Verdict::NotTheRange,
         0},
        {"too many requests", Answer(429, {"Retry-After: 5"}), Verdict::Busy, 0},
        {"unavailable", Answer(503), Verdict::Busy, 0},
        {"a server error", Answer(500), Verdict::TryAgain, 0},
        {"a bad gateway", Answer(502), Verdict::TryAgain, 0},
        {"not found", Answer(404), Verdict::Refused, 0},
        {"forbidden", Answer(403), Verdict::Refused, 0},
        {"a range not satisfiable", Answer(416), Verdict::Refused, 0},
        {"no content", Answer(204), Verdict::Empty, 0},
        {"a size of nothing", Answer(200, {"Content-Length: 0"}), Verdict::Empty, 0},
        {"not modified", Answer(304), Verdict::Empty, 0},
        {"a redirect that leads nowhere", Answer(302), Verdict::Empty, 0},
    };
    for (const Case& c : cases) {
        // Starting from -7 makes a JudgeFirstAnswer that never writes size fail every Accept row,
        // even the one expecting 0.
        std::int64_t size = -7;
        const Verdict verdict = JudgeFirstAnswer(c.answer, size);
        EXPECT_STREQ(Name(verdict), Name(c.verdict)) << c.name;
        // On other verdicts, what lands in size is left unchecked.
        if (c.verdict == Verdict::Accept) {
            EXPECT_EQ(size, c.size) << c.name;
        }
    }
}

TEST(AnswerRules, ALaterAnswerIsTakenOnlyWhenItIsTheRangeOfTheSameFile) {
    // A file first seen with a strong ETag and a total of 1000; dated below is the same file known
    // only by its Last-Modified.
    const KnownFile tagged{"\"v\"", 1000};
    const std::string date = "Tue, 15 Nov 1994 08:12:31 GMT";
    const KnownFile dated{date, 1000};
    const KnownFile unknown{"", 0}; // a first answer that told nothing
    struct Case {
        const char* name;
        MediaAnswer answer;
        // The first byte the request asked for, with -1 meaning a request for the whole file. A
        // 200 of the same file is Accept at -1 but RangesIgnored at 500, and a 206 from byte 0 is
        // Accept at -1.
        std::int64_t askedFrom;
        KnownFile file;
        Verdict verdict;
    };
    // A range must start at askedFrom and name the known total, or it is NotTheRange. A differing
    // ETag, date or total makes it ChangedPart, or ChangedWhole for a 200. A file known by nothing
    // still accepts the range asked for.
    const Case cases[] = {
        {"the range asked for", Answer(206, {"ETag: \"v\"", "Content-Range: bytes 500-999/1000"}),
         500, tagged, Verdict::Accept},
        {"the range asked for, dated alike",
         Answer(206, {"Last-Modified: " + date, "Content-Range: bytes 500-999/1000"}), 500, dated,
         Verdict::Accept},
        {"the first bytes for the whole file",
         Answer(206, {"ETag: \"v\"", "Content-Range: bytes 0-999/1000"}), -1, tagged,
         Verdict::Accept},
        {"a range of a file that told nothing", Answer(206, {"Content-Range: bytes 500-999/1000"}),
         500, unknown, Verdict::Accept},
        {"a range from elsewhere",
         Answer(206, {"ETag: \"v\"", "Content-Range: bytes 400-999/1000"}), 500, tagged,
         Verdict::NotTheRange},
        {"a range that names no size of a file that had one",
         Answer(206, {"ETag: \"v\"", "Content-Range: bytes 500-999/*"}), 500, tagged,
         Verdict::NotTheRange},
        {"a part that says not which", Answer(206, {"ETag: \"v\"", "Content-Length: 500"}), 500,
         tagged, Verdict::NotTheRange},
        {"a range of another version",
         Answer(206, {"ETag: \"w\"", "Content-Range: bytes 500-999/1000"}), 500, tagged,
         Verdict::ChangedPart},
        {"a range of another date",
         Answer(206, {"Last-Modified: Wed, 16 Nov 1994 08:12:31 GMT",
                      "Content-Range: bytes 500-999/1000"}),
         500, dated, Verdict::ChangedPart},
        {"a range of another size",
         Answer(206, {"ETag: \"v\"", "Content-Range: bytes 500-999/2000"}), 500, tagged,
         Verdict::ChangedPart},
        {"the same whole file for a range", Answer(200, {"ETag: \"v\"", "Content-Length: 1000"}),
         500, tagged, Verdict::RangesIgnored},
        {"the same whole file asked for whole",
         Answer(200, {"ETag: \"v\"", "Content-Length: 1000"}), -1, tagged, Verdict::Accept},
        {"another version, whole", Answer(200, {"ETag: \"w\"", "Content-Length: 1000"}), 500,
         tagged, Verdict::ChangedWhole},
        {"another size, whole", Answer(200, {"ETag: \"v\"", "Content-Length: 1200"}), -1, tagged,
         Verdict::ChangedWhole},
        {"too many requests", Answer(429), 500, tagged, Verdict::Busy},
        {"unavailable", Answer(503), 500, tagged, Verdict::Busy},
        {"a server error", Answer(500), 500, tagged, Verdict::TryAgain},
        {"no content, after the file had some", Answer(204), 500, tagged, Verdict::TryAgain},
        {"not found", Answer(404), 500, tagged, Verdict::Refused},
    };
    // Unlike the first answer, a 204 here is TryAgain, since the known file had bytes to send.
    for (const Case& c : cases)
        EXPECT_STREQ(Name(JudgeLaterAnswer(c.answer, c.askedFrom, c.file)), Name(c.verdict))
            << c.name;
}

} // namespace
} // namespace tarnix
