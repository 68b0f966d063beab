#include "core/text/srt.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnix {
namespace {

TEST(ClipId, TakesEightBytesAfterPlay) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.vbox7.com/play:abcdefgh", "abcdefgh"},
        {"http://www.vbox7.com/play:abcdefgh12?x=play:zzzzzzzz", "abcdefgh"},
        {"http://www.vbox7.com/play:abc", "abc"},
        {"http://www.vbox7.com/play:", ""},
        // Without "play:", the eight bytes from the fifth on.
        {"http://www.vbox7.com/x", "://www.v"},
        {"/o", ""},
        {"", ""},
    };
    for (const auto& [link, id] : cases)
        EXPECT_EQ(ClipIdFromLink(link), id) << link;
}

TEST(ClipId, BecomesASafeFileStemAndAnEscapedQuery) {
    EXPECT_EQ(SafeClipFileStem("ab-_09XZ"), "ab-_09XZ");
    EXPECT_EQ(SafeClipFileStem("../../x"), "______x");
    EXPECT_EQ(SafeClipFileStem("a b\xD0\x90"), "a_b__");
    EXPECT_EQ(SubtitleServiceAddress("abcdefgh", "www.vbox7.com"),
              "http://www.vbox7.com/etc/ext.do?key=abcdefgh");
    EXPECT_EQ(SubtitleServiceAddress("a&b=c#d", "127.0.0.1:8080"),
              "http://127.0.0.1:8080/etc/ext.do?key=a%26b%3Dc%23d");
}

TEST(SubtitleData, IsCutBetweenTheMarkersAndDecoded) {
    const std::pair<const char*, const char*> cases[] = {
        {"a=1&subsEnabled=true&subsData=%5B%7B%22s%22%7D&related=x", "[{\"s\"}"},
        // A bad escape drops the rest.
        {"&subsEnabled=true&subsData=ab%Gcd&related", "ab"},
        // "+" stays through the decoding.
        {"&subsEnabled=true&subsData=a+b%2Bc&related", "a+b+c"},
        // Without "&related" after the data there is nothing.
        {"&related&subsEnabled=true&subsData=abc", ""},
        // Without the subtitle marker there are no subtitles at all.
        {"this answer is long enough to be cut&related", ""},
        {"", ""},
    };
    for (const auto& [answer, data] : cases)
        EXPECT_EQ(SubtitleDataFromAnswer(answer), data) << answer;
}

TEST(FormatSrtTime, PadsEachField) {
    const std::pair<int, const char*> cases[] = {
        {0, "00:00:00,000"},       {65, "00:01:05,000"},   {400, "00:06:40,000"},
        {3600, "01:00:00,000"},    {3725, "01:02:05,000"}, {36000, "10:00:00,000"},
        {360000, "100:00:00,000"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatSrtTime(seconds), text) << seconds;
}

struct SrtCase {
    const char* name;
    const char* data;
    const char* srt;
};

TEST(ConvertToSrt, BuildsNumberedEntries) {
    const SrtCase cases[] = {
        {"one record with a line break", R"([{"s":"Hello<br>world","t":5,"f":2}])",
         "1\r\n00:00:02,000 --> 00:00:05,000\r\nHello\r\nworld\r\n\r\n"},
        {"an empty text keeps its number", R"([{"s":"","t":1,"f":0},{"s":"Second","t":9,"f":4}])",
         "2\r\n00:00:04,000 --> 00:00:09,000\r\nSecond\r\n\r\n"},
        {"plus becomes a space", R"([{"s":"a+b","t":2,"f":1}])",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\na b\r\n\r\n"},
        {"fractions and blanks", R"([{"s":"x","t": 12.5 ,"f": 3 }])",
         "1\r\n00:00:03,000 --> 00:00:12,000\r\nx\r\n\r\n"},
        {"times above an hour", R"({"s":"late","t":3725,"f":3600})",
         "1\r\n01:00:00,000 --> 01:02:05,000\r\nlate\r\n\r\n"},
        {"no records", "nothing here", ""},
        {"a record missing its brace swallows the next one",
         R"([{"s":"a","t":2,"f":1 {"s":"b","t":4,"f":3}])",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\na\r\n\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertToSrt(c.data), c.srt) << c.name;
}

TEST(ConvertToSrt, MalformedRecordsNeverHang) {
    // Records missing their time keys: the scan must end, whatever it keeps.
    const char* cases[] = {
        R"(}{"s":"x","f":1})",
        R"(}{"s":"x","t":1})",
        R"(}}}"s":"x")",
        R"("s":")",
    };
    for (const char* data : cases)
        EXPECT_LE(ParseSubtitleRecords(data).size(), 1u) << data;
}

TEST(ConvertToSrt, ClosingMarkersBeyondTheRecordStopAtItsBrace) {
    const SrtCase cases[] = {
        // The text's closing marker only comes after the next record began:
        // the text ends at its own record's "}" and the next record stays.
        {"text closed after the brace", R"([{"s":"a"t":2,"f":1}{"s":"b","t":4,"f":3}])",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\na\"t\":2,\"f\":1\r\n\r\n"
         "2\r\n00:00:03,000 --> 00:00:04,000\r\nb\r\n\r\n"},
        // An end time closed only in the next record reads as before.
        {"end time closed after the brace", R"([{"s":"a","t": 7 "f":1}{"s":"b","t":9,"f":8}])",
         "1\r\n00:00:01,000 --> 00:00:07,000\r\na\r\n\r\n"
         "2\r\n00:00:08,000 --> 00:00:09,000\r\nb\r\n\r\n"},
        // Without any closing marker after it the end time is 0, as ever.
        {"end time never closed", R"([{"s":"a","t":5 "f":1}])",
         "1\r\n00:00:01,000 --> 00:00:00,000\r\na\r\n\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertToSrt(c.data), c.srt) << c.name;
}

// Shapes an attacker can send: each record's closing markers far away or
// missing, so that a search from every record to the end of the data makes
// the work grow with the square of its size (seconds at this size).
TEST(ConvertToSrt, HostileShapesTakeLinearTime) {
    struct Shape {
        const char* name;
        const char* record;
        std::size_t spaces; // a run of spaces after the records
        const char* tail;
        const char* firstText;
        int firstEnd;
    };
    constexpr std::size_t kSize = 128 * 1024;
    const Shape shapes[] = {
        {"no commas: text and end time never closed", R"({"s":"x""t":1"f":0})", 0, "", "", 0},
        {"text never closed", R"({"s":"x"t":2,"f":0})", 0, "", "", 2},
        {"text closed only at the very end", R"({"s":"x"t":1 "f":0})", 0, R"(",")",
         R"(x"t":1 "f":0)", 1},
        {"end time closed only after a run of spaces", R"({"s":"x""t":3"f":0})", kSize, ",\"", "",
         3},
    };
    for (const auto& shape : shapes) {
        std::string data;
        std::size_t count = 0;
        for (; data.size() < kSize; ++count)
            data += shape.record;
        data += std::string(shape.spaces, ' ') + shape.tail;

        const auto start = std::chrono::steady_clock::now();
        const auto records = ParseSubtitleRecords(data);
        const std::string srt = ConvertToSrt(data);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

        EXPECT_LT(took.count(), 1.0) << shape.name;
        ASSERT_EQ(records.size(), count) << shape.name;
        EXPECT_EQ(records.front().text, shape.firstText) << shape.name;
        EXPECT_EQ(records.front().endSeconds, shape.firstEnd) << shape.name;
        EXPECT_EQ(records.front().startSeconds, 0) << shape.name;
        EXPECT_LE(srt.size(), 8 * data.size()) << shape.name;
    }
}

TEST(ConvertToSrt, ManyRecordsKeepTheirOrder) {
    std::string data;
    for (int i = 0; i < 2000; ++i)
        data += R"({"s":"line)" + std::to_string(i) + R"(","t":)" + std::to_string(i + 1) +
                R"(,"f":)" + std::to_string(i) + "}";
    const auto records = ParseSubtitleRecords(data);
    ASSERT_EQ(records.size(), 2000u);
    EXPECT_EQ(records[1999].text, "line1999");
    EXPECT_EQ(records[1999].startSeconds, 1999);
    EXPECT_EQ(records[1999].endSeconds, 2000);
}

} // namespace
} // namespace tarnix
