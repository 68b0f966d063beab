/*
 * Tests the text half of subtitle handling: WebVTT and TTML readers turn documents into cues of
 * start and end milliseconds and text, a WebVTT header's timestamp map moves cues onto a video's
 * clock, MergeCues sorts and removes repeats, and CuesToSrt writes SRT. Most tests run a table of
 * cases through one call and compare whole results, labelling each failure with its case. The last
 * test chains the calls in the order HLS needs: read each segment, apply that segment's own map,
 * append, merge once, then write.
 */
#include "core/text/srt.hpp"
#include "core/text/subtitle_cues.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace tarnix {

// Kept in tarnix itself, outside the unnamed namespace, so googletest finds it by
// argument-dependent lookup and prints a failing cue as start, end and quoted text.
void PrintTo(const SubtitleCue& cue, std::ostream* out) {
    *out << "{" << cue.startMs << ", " << cue.endMs << ", \"" << cue.text << "\"}";
}

namespace {

using Cues = std::vector<SubtitleCue>;
using namespace std::string_view_literals;

// A whole-document case: input is the full file, and cues is the complete expected list, so a
// missing, extra or reordered cue fails it.
struct ReadingCase {
    const char* name;
    std::string input;
    Cues cues;
};

// ----- WebVTT ---------------------------------------------------------------

TEST(ReadWebVtt, ReadsTheShapesOfCues) {
    // Worked times: 01:02:03.004 is 3600000 + 2*60000 + 3000 + 4 = 3723004 ms, 101 hours is
    // 363600000 ms, and the largest hour, 99999, is 359996400000 ms. The NUL row builds its string
    // from a string_view literal so the zero byte is kept rather than ending the C string.
    const ReadingCase cases[] = {
        {"times with and without hours, hours of more than two digits",
         "WEBVTT\n\n00:01.000 --> 00:02.500\nHello\n\n"
         "01:02:03.004 --> 101:00:00.000\nTwo\nlines\n",
         {{1000, 2500, "Hello"}, {3723004, 363600000, "Two\nlines"}}},
        {"a byte-order mark and text after the signature and a header block",
         "\xEF\xBB\xBFWEBVTT - a title\nKind: captions\nLanguage: en\n\n"
         "00:00.000 --> 00:01.000\nA\n",
         {{0, 1000, "A"}}},
        {"a tab after the signature, no line end at the end",
         "WEBVTT\t x\n\n00:00.000 --> 00:01.000\nA",
         {{0, 1000, "A"}}},
        {"CR LF line ends",
         "WEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nA\r\nB\r\n\r\n",
         {{1000, 2000, "A\nB"}}},
        {"CR line ends",
         "WEBVTT\r\r00:01.000 --> 00:02.000\rA\rB\r\r00:03.000 --> 00:04.000\rC",
         {{1000, 2000, "A\nB"}, {3000, 4000, "C"}}},
        {"NOTE, STYLE and REGION blocks are left out",
         "WEBVTT\n\nREGION\nid:fred\nwidth:40%\n\nSTYLE\n::cue { color: red }\n\n"
         "NOTE a comment\nover two lines\n\nNOTE\n\n00:01.000 --> 00:02.000\nKept\n\n"
         "NOTE after a cue\n\n00:03.000 --> 00:04.000\nAlso\n",
         {{1000, 2000, "Kept"}, {3000, 4000, "Also"}}},
        {"cue ids and cue settings are dropped",
         "WEBVTT\n\nintro\n00:01.000 --> 00:02.000 position:10% align:start line:0\nText\n\n"
         "2\n00:03.000 --> 00:04.000\tsize:50%\nMore\n",
         {{1000, 2000, "Text"}, {3000, 4000, "More"}}},
        {"a cue right after the previous one's text, without an empty line",
         "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n00:03.000 --> 00:04.000\nB\n",
         {{1000, 2000, "A"}, {3000, 4000, "B"}}},
        {"a cue right after the header block",
         "WEBVTT\n00:01.000 --> 00:02.000\nA\n",
         {{1000, 2000, "A"}}},
        {"blanks around times and the arrow",
         "WEBVTT\n\n  00:01.000   -->\t00:02.000  \nA\n",
         {{1000, 2000, "A"}}},
        {"blanks at the ends of lines go, those inside stay",
         "WEBVTT\n\n00:01.000 --> 00:02.000\n   two  spaces\t\n",
         {{1000, 2000, "two  spaces"}}},
        {"the largest hour is read",
         "WEBVTT\n\n99999:00:00.000 --> 99999:00:01.000\nLate\n",
         {{359996400000, 359996401000, "Late"}}},
        {"invalid UTF-8 and NUL become U+FFFD",
         std::string("WEBVTT\n\n00:01.000 --> 00:02.000\na\xFF"
                     "b\0c\n"sv),
         {{1000, 2000,
           "a\xEF\xBF\xBD"
           "b\xEF\xBF\xBD"
           "c"}}},
    };
    for (const auto& c : cases) {
        const CueReading reading = ReadWebVtt(c.input);
        EXPECT_TRUE(reading.Ok()) << c.name << ": " << reading.failure;
        EXPECT_EQ(reading.cues, c.cues) << c.name;
        // None of these headers has an X-TIMESTAMP-MAP line, so the map must stay empty.
        EXPECT_FALSE(reading.timestampMap) << c.name;
    }
}

TEST(ReadWebVtt, KeepsItalicBoldUnderlineAndDropsOtherTags) {
    // Only i, b and u survive, lower-cased and stripped of classes; voice, class, language, ruby
    // and timestamp tags go, along with rt text even when only </ruby> closes it. Output always
    // nests bold outside italic outside underline, so <i>a<b>b</b></i> closes the i after a and
    // then writes <b><i>b</i></b>. Empty pairs vanish, open tags close at the cue's end, stray
    // close tags drop, and a tag missing its closing bracket swallows the rest of the line.
    const std::pair<const char*, const char*> cases[] = {
        {"<i>it</i> <b>bold</b> <u>under</u>", "<i>it</i> <b>bold</b> <u>under</u>"},
        {"<i.loud>classes go</i> <B>upper case</B>", "<i>classes go</i> <b>upper case</b>"},
        {"<v Bob>Hi</v> <c.yellow.bg_blue>there</c> <lang en-GB>you</lang>", "Hi there you"},
        {"<v.loud Mary Ann>named</v>", "named"},
        {"<ruby>\xE6\xBC\xA2<rt>kan</rt>\xE5\xAD\x97<rt>ji</rt></ruby>!",
         "\xE6\xBC\xA2\xE5\xAD\x97!"},
        {"<ruby>a<rt>ruby text closed by the ruby</ruby>b", "ab"},
        {"One <00:01.500>two <01:00:02.000>three", "One two three"},
        {"<b><i>nested</i></b>", "<b><i>nested</i></b>"},
        // Tags always nest bold, italic, underline, and are never left open.
        {"<i>a<b>b</b></i>", "<i>a</i><b><i>b</i></b>"},
        {"<i>never closed", "<i>never closed</i>"},
        {"closed</b> only", "closed only"},
        {"<i>across\nlines</i>", "<i>across\nlines</i>"},
        {"<i>one</i>\n<b>two</b>", "<i>one</i>\n<b>two</b>"},
        {"<i></i>visible", "visible"},
        {"<v Bob></v>\nHello", "Hello"},
        {"a <unclosed tag runs to the end", "a"},
    };
    for (const auto& [text, expected] : cases) {
        const CueReading reading =
            ReadWebVtt(std::string("WEBVTT\n\n00:01.000 --> 00:02.000\n") + text + "\n");
        ASSERT_EQ(reading.cues.size(), 1u) << text;
        EXPECT_EQ(reading.cues[0].text, expected) << text;
    }
}

// Known named references and decimal or x/X hex ones are decoded. Zero, a surrogate such as
// 0xD800, anything above 0x10FFFF or a number too long to hold becomes U+FFFD. Anything that only
// looks like a reference, such as an unknown name, a lone ampersand, &amp with no semicolon or
// &#12 cut short, stays byte for byte.
TEST(ReadWebVtt, DecodesCharacterReferences) {
    const std::pair<const char*, const char*> cases[] = {
        {"&amp; &lt;b&gt; &quot;q&quot; &apos;", "& <b> \"q\" '"},
        {"a&nbsp;b", "a\xC2\xA0"
                     "b"},
        {"&lrm;x&rlm;", "\xE2\x80\x8Ex\xE2\x80\x8F"},
        {"&#65;&#x42;&#X43;&#x20AC;", "ABC\xE2\x82\xAC"},
        {"&#0; &#xD800; &#x110000; &#99999999999;",
         "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
        // What is no reference stays as written.
        {"&bogus; & x &amp &#; &#x; &#12", "&bogus; & x &amp &#; &#x; &#12"},
    };
    for (const auto& [text, expected] : cases) {
        const CueReading reading =
            ReadWebVtt(std::string("WEBVTT\n\n00:01.000 --> 00:02.000\n") + text + "\n");
        ASSERT_EQ(reading.cues.size(), 1u) << text;
        EXPECT_EQ(reading.cues[0].text, expected) << text;
    }
}

TEST(ReadWebVtt, SkipsOnlyTheCuesThatCannotBeRead) {
    // Timing rules, one per row: minutes and seconds take two digits and the fraction three, after
    // a dot; fields stop at 59, and without hours the first field is minutes, so 60:00.000 fails;
    // the arrow is exactly -->; nothing may be glued to the end time; hours stop at 99999; the end
    // must come after the start, so equal times fail. Only the bad cue goes and the read stays Ok.
    // Blocks without a timing line are passed over, and cues left with no text once tags are
    // removed are dropped.
    const ReadingCase cases[] = {
        {"bad timing lines",
         "WEBVTT\n\n"
         "0:01.000 --> 00:02.000\nminutes of one digit\n\n"
         "00:01.00 --> 00:02.000\na fraction of two digits\n\n"
         "00:01,000 --> 00:02.000\na comma\n\n"
         "00:60.000 --> 01:02.000\nsixty seconds\n\n"
         "60:00.000 --> 61:00.000\nsixty minutes without hours\n\n"
         "00:01.000 -> 00:02.000\nno arrow, no cue\n\n"
         "00:01.000 --> 00:02.000x\nsomething glued to the end\n\n"
         "00:01.000 -->\nno end\n\n"
         "100000:00:00.000 --> 100000:00:01.000\nbeyond the largest hour\n\n"
         "00:05.000 --> 00:04.000\nbackwards\n\n"
         "00:05.000 --> 00:05.000\nno time at all\n\n"
         "00:07.000 --> 00:08.000\nGood\n",
         {{7000, 8000, "Good"}}},
        {"cues without text",
         "WEBVTT\n\n00:01.000 --> 00:02.000\n\n00:02.000 --> 00:03.000\n<i></i>\n\n"
         "00:03.000 --> 00:04.000\n   \t\n\n00:04.000 --> 00:05.000\n<rt>only ruby text</rt>\n",
         {}},
        {"a block without a timing line",
         "WEBVTT\n\nsome\nstray\nlines\n\n00:01.000 --> 00:02.000\nA\n",
         {{1000, 2000, "A"}}},
        {"just the signature", "WEBVTT", {}},
    };
    for (const auto& c : cases) {
        const CueReading reading = ReadWebVtt(c.input);
        EXPECT_TRUE(reading.Ok()) << c.name;
        EXPECT_EQ(reading.cues, c.cues) << c.name;
    }
}

// The signature must open the file, after at most one byte-order mark, in exact upper case,
// followed by the end, a blank or a line end; otherwise the read fails with this one message and
// no cues, even for a well-formed SRT file.
TEST(ReadWebVtt, FailsWithoutTheSignature) {
    const char* cases[] = {
        "",
        "WEBVTTX\n\n00:01.000 --> 00:02.000\nA\n",
        "webvtt\n\n00:01.000 --> 00:02.000\nA\n",
        "\nWEBVTT\n",
        " WEBVTT\n",
        "1\r\n00:00:01,000 --> 00:00:02,000\r\nan SRT file\r\n",
        "\xEF\xBB\xBF\xEF\xBB\xBFWEBVTT\n",
    };
    for (const char* input : cases) {
        const CueReading reading = ReadWebVtt(input);
        EXPECT_FALSE(reading.Ok()) << input;
        EXPECT_EQ(reading.failure, "no WEBVTT header") << input;
        EXPECT_TRUE(reading.cues.empty()) << input;
    }
}

// MPEGTS and LOCAL must both appear, in either order, with a blank allowed after the comma. LOCAL
// follows cue-time rules, so 01:00.250 is 60*1000 + 250 = 60250 ms and a one-digit minute fails,
// while MPEGTS must be plain digits that fit. Any bad part leaves no map, yet the cues are still
// read.
TEST(ReadWebVtt, ReadsTheTimestampMapOfTheHeader) {
    struct MapCase {
        const char* header;
        std::optional<std::pair<std::int64_t, std::int64_t>> map; // MPEGTS, LOCAL
    };
    const MapCase cases[] = {
        {"X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000", {{900000, 0}}},
        {"X-TIMESTAMP-MAP=LOCAL:00:00:01.500,MPEGTS:181800", {{181800, 1500}}},
        {"X-TIMESTAMP-MAP=MPEGTS:8589934591, LOCAL:01:00.250", {{8589934591, 60250}}},
        {"Kind: captions\nX-TIMESTAMP-MAP=MPEGTS:90,LOCAL:00:00.000", {{90, 0}}},
        {"X-TIMESTAMP-MAP=MPEGTS:900000", std::nullopt},
        {"X-TIMESTAMP-MAP=LOCAL:00:00:00.000", std::nullopt},
        {"X-TIMESTAMP-MAP=MPEGTS:-5,LOCAL:00:00:00.000", std::nullopt},
        {"X-TIMESTAMP-MAP=MPEGTS:9x,LOCAL:00:00:00.000", std::nullopt},
        {"X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:0:00.000", std::nullopt},
        {"X-TIMESTAMP-MAP=MPEGTS:99999999999999999999,LOCAL:00:00.000", std::nullopt},
    };
    for (const auto& c : cases) {
        const CueReading reading =
            ReadWebVtt(std::string("WEBVTT\n") + c.header + "\n\n00:01.000 --> 00:02.000\nA\n");
        ASSERT_TRUE(reading.Ok()) << c.header;
        EXPECT_EQ(reading.cues, (Cues{{1000, 2000, "A"}})) << c.header;
        // Asserted so the dereferences below run only when both sides hold a map.
        ASSERT_EQ(reading.timestampMap.has_value(), c.map.has_value()) << c.header;
        if (c.map) {
            EXPECT_EQ(reading.timestampMap->mpegTs, c.map->first) << c.header;
            EXPECT_EQ(reading.timestampMap->localMs, c.map->second) << c.header;
        }
    }
    // Only the header block carries the map.
    EXPECT_FALSE(ReadWebVtt("WEBVTT\n\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"
                            "00:01.000 --> 00:02.000\nA\n")
                     .timestampMap);
}

// ----- TTML -----------------------------------------------------------------

// A document with the given <tt> attributes and body content.
std::string Ttml(std::string_view rootAttributes, std::string_view body,
                 std::string_view head = "") {
    // Binds the ttp and tts prefixes on <tt> so attributes like ttp:frameRate and tts:fontStyle
    // parse; head defaults to empty, and body always sits inside one <div>.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<tt xmlns=\"http://www.w3.org/ns/ttml\" "
                       "xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" "
                       "xmlns:tts=\"http://www.w3.org/ns/ttml#styling\" ") +
           std::string(rootAttributes) + "><head>" + std::string(head) + "</head><body><div>" +
           std::string(body) + "</div></body></tt>";
}

// At 25 frames a frame is 40 ms, so 00:00:01:12 is 1000 + 12*40 = 1480. At 30 with multiplier 1000
// 1001, 15 frames are 15*1001/30000 s = 500.5 ms, rounded to 501, while the clock part 00:01:00
// stays 60000. With subFrameRate 2, 01.1 is 1.5 frames, 1.5*40 = 60 ms, and 123:00:00.0005 rounds
// its half millisecond up to 442800001.
TEST(ReadTtml, ReadsEachFormOfTime) {
    struct TimeCase {
        const char* rootAttributes;
        const char* timing;
        std::int64_t startMs;
        std::int64_t endMs;
    };
    // With tickRate 10000000, 25000000.5t is 2.50000005 s, so 2500 ms. Given both end and dur, the
    // earlier end wins: begin 1s with end 5s and dur 2s gives 3000, with end 2s and dur 5s gives
    // 2000. A missing begin counts as 0, and blanks around a value are ignored.
    const TimeCase cases[] = {
        {"", "begin=\"00:00:01.5\" end=\"00:00:02.250\"", 1500, 2250},
        {"", "begin=\"00:00:01\" end=\"01:00:00\"", 1000, 3600000},
        {"", "begin=\"123:00:00.000\" end=\"123:00:00.0005\"", 442800000000 / 1000, 442800001},
        {"ttp:frameRate=\"25\"", "begin=\"00:00:01:12\" end=\"00:00:02:00\"", 1480, 2000},
        {"ttp:frameRate=\"30\" ttp:frameRateMultiplier=\"1000 1001\"",
         "begin=\"00:00:00:15\" end=\"00:01:00:00\"", 501, 60000},
        {"ttp:frameRate=\"25\" ttp:subFrameRate=\"2\"", "begin=\"00:00:00:01.1\" end=\"1s\"", 60,
         1000},
        {"", "begin=\"1.5s\" end=\"2500ms\"", 1500, 2500},
        {"", "begin=\"1m\" end=\"0.5h\"", 60000, 1800000},
        {"ttp:frameRate=\"25\"", "begin=\"25f\" end=\"50f\"", 1000, 2000},
        // Without a frame rate a frame is a thirtieth of a second.
        {"", "begin=\"15f\" end=\"45f\"", 500, 1500},
        {"ttp:tickRate=\"10000000\"", "begin=\"10000000t\" end=\"25000000.5t\"", 1000, 2500},
        // Without a tick rate, a tick is a frame when the frame rate is given.
        {"ttp:frameRate=\"25\"", "begin=\"50t\" end=\"75t\"", 2000, 3000},
        {"", "begin=\"3t\" end=\"4t\"", 3000, 4000},
        {"", "begin=\" 1s \" dur=\"2s\"", 1000, 3000},
        {"", "begin=\"1s\" end=\"5s\" dur=\"2s\"", 1000, 3000},
        {"", "begin=\"1s\" end=\"2s\" dur=\"5s\"", 1000, 2000},
        {"", "end=\"2s\"", 0, 2000},
        // Rates that cannot be read leave the defaults.
        {"ttp:frameRate=\"0\" ttp:tickRate=\"-4\"", "begin=\"30f\" end=\"2t\"", 1000, 2000},
    };
    for (const auto& c : cases) {
        const std::string document =
            Ttml(c.rootAttributes, std::string("<p ") + c.timing + ">Text</p>");
        const CueReading reading = ReadTtml(document);
        ASSERT_TRUE(reading.Ok()) << c.timing << ": " << reading.failure;
        EXPECT_EQ(reading.cues, (Cues{{c.startMs, c.endMs, "Text"}}))
            << c.rootAttributes << " " << c.timing;
    }
}

// Each row drops only its paragraph and leaves the read Ok: an unknown or missing unit, fields
// past 59 or of one digit, a dot without digits, a negative, no end, an end not after the begin,
// or an end too large, such as 100000 hours.
TEST(ReadTtml, LeavesOutParagraphsWithoutReadableTimes) {
    const char* timings[] = {
        "begin=\"1x\" end=\"2s\"",
        "begin=\"1s\" end=\"2\"",
        "begin=\"00:60:00\" end=\"01:00:00\"",
        "begin=\"00:00:61\" end=\"00:01:00\"",
        "begin=\"00:0:01\" end=\"00:00:02\"",
        "begin=\"00:00:01.\" end=\"00:00:02\"",
        "begin=\"1.s\" end=\"2s\"",
        "begin=\"-1s\" end=\"2s\"",
        "begin=\"1s\"",
        "begin=\"2s\" end=\"1s\"",
        "begin=\"2s\" end=\"2s\"",
        "begin=\"0s\" end=\"100000h\"",
        "begin=\"0s\" end=\"1234567890123456t\"",
    };
    for (const char* timing : timings) {
        const CueReading reading = ReadTtml(Ttml("", std::string("<p ") + timing + ">Text</p>"));
        EXPECT_TRUE(reading.Ok()) << timing;
        EXPECT_TRUE(reading.cues.empty()) << timing;
    }
}

// Begins add down the tree, 10 + 5 + 1 + 1 = 17 s, and a paragraph's end shares its parent's
// offset, 16 + 2 = 18 s. A block's end clips its paragraphs, 5 s to 3 s, and drops one starting
// after it; with begin 1s and dur 2s the block ends at 3 s, cutting a paragraph that starts at 2 s
// with dur 5s. An unreadable block time loses that block's paragraphs only.
TEST(ReadTtml, AddsTheTimesOfEnclosingBlocks) {
    // Cues keep document order without sorting, prefixed names such as tt:p match by local name
    // with tt:br giving a break, and a missing body or a paragraph of blanks and a break gives Ok
    // with no cues.
    const ReadingCase cases[] = {
        {"begins add up from the body down",
         "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body begin=\"10s\"><div begin=\"5s\">"
         "<div begin=\"1s\"><p begin=\"1s\" end=\"2s\">A</p></div></div></body></tt>",
         {{17000, 18000, "A"}}},
        {"a block's end cuts its paragraphs",
         "<tt><body><div begin=\"0s\" end=\"3s\"><p begin=\"2s\" end=\"5s\">A</p>"
         "<p begin=\"4s\" end=\"5s\">after the end</p></div></body></tt>",
         {{2000, 3000, "A"}}},
        {"a paragraph without times takes its block's",
         "<tt><body><div begin=\"4s\" end=\"6s\"><p>A</p></div></body></tt>",
         {{4000, 6000, "A"}}},
        {"a block's duration counts from its begin",
         "<tt><body><div begin=\"1s\" dur=\"2s\"><p begin=\"1s\" "
         "dur=\"5s\">A</p></div></body></tt>",
         {{2000, 3000, "A"}}},
        {"a paragraph's end is counted from its parent's begin",
         "<tt><body><div begin=\"10s\"><p begin=\"1s\" end=\"2s\">A</p></div></body></tt>",
         {{11000, 12000, "A"}}},
        {"no end anywhere",
         "<tt><body><div begin=\"4s\"><p begin=\"1s\">A</p></div></body></tt>",
         {}},
        {"a block with an unreadable time",
         "<tt><body><div begin=\"soon\"><p begin=\"1s\" end=\"2s\">A</p></div>"
         "<div><p begin=\"3s\" end=\"4s\">B</p></div></body></tt>",
         {{3000, 4000, "B"}}},
        {"paragraphs directly in the body, in document order",
         "<tt><body><p begin=\"5s\" end=\"6s\">late</p><p begin=\"1s\" end=\"2s\">early</p>"
         "</body></tt>",
         {{5000, 6000, "late"}, {1000, 2000, "early"}}},
        {"namespace prefixes",
         "<tt:tt xmlns:tt=\"http://www.w3.org/ns/ttml\"><tt:body><tt:div>"
         "<tt:p begin=\"1s\" end=\"2s\">A<tt:br/>B</tt:p></tt:div></tt:body></tt:tt>",
         {{1000, 2000, "A\nB"}}},
        {"an empty paragraph", "<tt><body><p begin=\"1s\" end=\"2s\"> <br/> </p></body></tt>", {}},
        {"no body", "<tt><head/></tt>", {}},
    };
    for (const auto& c : cases) {
        const CueReading reading = ReadTtml(c.input);
        EXPECT_TRUE(reading.Ok()) << c.name << ": " << reading.failure;
        EXPECT_EQ(reading.cues, c.cues) << c.name;
    }
}

// Blanks, tabs and newlines collapse to one space and are trimmed around each line; each <br/>
// gives a newline, with repeats giving one and a trailing one none, so a<br/><br/>b<br/> becomes
// a, newline, b. Entities and CDATA become plain text, and metadata content is left out.
TEST(ReadTtml, KeepsLineBreaksAndCollapsesBlanks) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Line  one<br/>\n   line\ttwo  ", "Line one\nline two"},
        {"a<br/><br/>b<br/>", "a\nb"},
        {"<span>a</span>\n    <span>b</span>", "a b"},
        {"Tom &amp; Jerry &lt;3 &#233;", "Tom & Jerry <3 \xC3\xA9"},
        {"<![CDATA[<i>raw</i>]]>", "<i>raw</i>"},
        {"shown<metadata>not shown</metadata> too", "shown too"},
        {"<span><span><span>deep</span></span> text</span>", "deep text"},
    };
    for (const auto& [content, expected] : cases) {
        const CueReading reading =
            ReadTtml(Ttml("", std::string("<p begin=\"1s\" end=\"2s\">") + content + "</p>"));
        ASSERT_EQ(reading.cues.size(), 1u) << content;
        EXPECT_EQ(reading.cues[0].text, expected) << content;
    }
    // xml:space set to preserve keeps inner blanks and newlines, but the newline and blanks at
    // either end still go, leaving a, two spaces, b, newline, c.
    const CueReading preserved =
        ReadTtml(Ttml("", "<p xml:space=\"preserve\" begin=\"1s\" end=\"2s\">\n a  b\nc </p>"));
    EXPECT_EQ(preserved.cues, (Cues{{1000, 2000, "a  b\nc"}}));
}

// Styles are found by xml:id, and a style's own style attribute pulls others in: both adds bold to
// it, and loop, naming itself, still yields the italic of it. Only italic or oblique, bold, and
// underline among the decorations become tags; a colour-only style or an unknown id adds nothing.
TEST(ReadTtml, KeepsItalicBoldAndUnderlineStyles) {
    const std::string head = "<styling>"
                             "<style xml:id=\"it\" tts:fontStyle=\"italic\"/>"
                             "<style xml:id=\"bd\" tts:fontWeight=\"bold\"/>"
                             "<style xml:id=\"un\" tts:textDecoration=\"underline\"/>"
                             "<style xml:id=\"both\" style=\"it\" tts:fontWeight=\"bold\"/>"
                             "<style xml:id=\"loop\" style=\"loop it\"/>"
                             "<style xml:id=\"plain\" tts:color=\"white\"/>"
                             "</styling>";
    // Output nests bold outside italic outside underline. fontStyle normal inside italic closes
    // and reopens the tag around b, an element's own attribute beats its referenced style, and a
    // tag over a break stays open across the newline.
    const std::pair<const char*, const char*> cases[] = {
        {"<p style=\"it\">whole</p>", "<i>whole</i>"},
        {"<p>a <span style=\"bd\">b</span></p>", "a <b>b</b>"},
        {"<p><span tts:fontStyle=\"italic\">inline</span></p>", "<i>inline</i>"},
        {"<p><span tts:fontStyle=\"oblique\">oblique</span></p>", "<i>oblique</i>"},
        {"<p tts:fontWeight=\"bold\">x <span tts:fontStyle=\"italic\">y</span></p>",
         "<b>x <i>y</i></b>"},
        {"<p style=\"it\">a <span tts:fontStyle=\"normal\">b</span> c</p>", "<i>a </i>b<i> c</i>"},
        {"<p style=\"both\">chained</p>", "<b><i>chained</i></b>"},
        {"<p style=\"it bd\">two ids</p>", "<b><i>two ids</i></b>"},
        {"<p style=\"bd\" tts:fontWeight=\"normal\">inline wins</p>", "inline wins"},
        {"<p><span style=\"un\">under</span></p>", "<u>under</u>"},
        {"<p><span tts:textDecoration=\"lineThrough underline\">both</span></p>", "<u>both</u>"},
        {"<p style=\"loop\">refers to itself</p>", "<i>refers to itself</i>"},
        {"<p style=\"plain missing\">no style of ours</p>", "no style of ours"},
        {"<p style=\"it\">a<br/>b</p>", "<i>a\nb</i>"},
        {"<p><span style=\"it\">a</span><br/><span style=\"bd\">b</span></p>",
         "<i>a</i>\n<b>b</b>"},
    };
    for (const auto& [paragraph, expected] : cases) {
        std::string p = paragraph;
        // Offset 2 is just past the <p that opens every row, so the timing lands in the
        // paragraph's own start tag.
        p.insert(2, " begin=\"1s\" end=\"2s\"");
        const CueReading reading = ReadTtml(Ttml("", p, head));
        ASSERT_EQ(reading.cues.size(), 1u) << paragraph;
        EXPECT_EQ(reading.cues[0].text, expected) << paragraph;
    }
    // A block's style reaches its paragraphs.
    const CueReading inherited = ReadTtml(
        "<tt><head><styling><style xml:id=\"it\" tts:fontStyle=\"italic\"/></styling></head>"
        "<body><div style=\"it\"><p begin=\"1s\" end=\"2s\">from the div</p></div></body></tt>");
    EXPECT_EQ(inherited.cues, (Cues{{1000, 2000, "<i>from the div</i>"}}));
}

// Input the parser rejects fails with not XML plus the parser's message; well-formed XML whose
// root is not tt fails with not TTML and the root name, which must match exactly, as <ttx/> shows.
// Failed reads hold no cues.
TEST(ReadTtml, FailsForWhatIsNotTtml) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "not XML: No document element found"},
        {"WEBVTT\n\n00:01.000 --> 00:02.000\nA\n", "not XML: No document element found"},
        {"<tt><body><p begin=\"1s\" end=\"2s\">open", "not XML: Start-end tags mismatch"},
        {"<html><body><p>A</p></body></html>", "not TTML: <html>"},
        {"<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\"/>",
         "not TTML: <MPD>"},
        {"<ttx/>", "not TTML: <ttx>"},
    };
    for (const auto& [input, failure] : cases) {
        const CueReading reading = ReadTtml(input);
        EXPECT_EQ(reading.failure, failure) << input;
        EXPECT_TRUE(reading.cues.empty()) << input;
    }
}

// ----- Times onto the clip's clock, repeats, SRT ------------------------------

TEST(ApplyTimestampMap, MovesCuesOntoTheVideosClock) {
    struct MapCase {
        const char* name;
        TimestampMap map;
        std::int64_t firstMediaMs;
        SubtitleCue cue;
        std::int64_t startMs;
        std::int64_t endMs;
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const MapCase cases[] = {
        {"the map's start is the video's first frame", {900000, 0}, 10000, {0, 1000, ""}, 0, 1000},
        {"ten seconds of stream before the cue", {900000, 0}, 0, {0, 1000, ""}, 10000, 11000},
        {"local time that is not zero", {900000, 1500}, 10000, {1500, 2500, ""}, 0, 1000},
        {"a stream that starts later than its subtitles",
         {0, 0},
         4000,
         {5000, 6000, ""},
         1000,
         2000},
        {"ticks below a millisecond are dropped", {90089, 0}, 0, {0, 1, ""}, 1000, 1001},
        {"times before the video stay before it", {0, 1000}, 0, {0, 500, ""}, -1000, -500},
        {"sums saturate", {0, 0}, -10, {kMax - 5, kMax, ""}, kMax, kMax},
    };
    for (const auto& c : cases) {
        Cues cues = {c.cue};
        ApplyTimestampMap(cues, c.map, c.firstMediaMs);
        EXPECT_EQ(cues[0].startMs, c.startMs) << c.name;
        EXPECT_EQ(cues[0].endMs, c.endMs) << c.name;
    }
}

// A stable sort by start, after which a cue equal in start, end and text to one kept earlier goes,
// even when not adjacent, while a different end or start keeps it. Within one start input order
// holds, so z with the earlier end stays last. An end before the start drops a cue; an end equal
// to it does not.
TEST(MergeCues, SortsAndLeavesOutRepeats) {
    struct MergeCase {
        const char* name;
        Cues cues;
        Cues merged;
    };
    const MergeCase cases[] = {
        {"a cue that two segments carry",
         {{0, 1000, "A"}, {1000, 2000, "B"}, {1000, 2000, "B"}, {2000, 3000, "C"}},
         {{0, 1000, "A"}, {1000, 2000, "B"}, {2000, 3000, "C"}}},
        {"start order",
         {{5000, 6000, "late"}, {1000, 2000, "early"}},
         {{1000, 2000, "early"}, {5000, 6000, "late"}}},
        {"cues of one start keep their order, a repeat that is not next to its first too",
         {{5000, 6000, "top"}, {5000, 6000, "bottom"}, {5000, 6000, "top"}, {5000, 5500, "z"}},
         {{5000, 6000, "top"}, {5000, 6000, "bottom"}, {5000, 5500, "z"}}},
        {"same text at other times stays",
         {{1000, 2000, "A"}, {1000, 2500, "A"}, {0, 2000, "A"}},
         {{0, 2000, "A"}, {1000, 2000, "A"}, {1000, 2500, "A"}}},
        {"cues that end before they start",
         {{2000, 1000, "back"}, {3000, 3000, "zero"}},
         {{3000, 3000, "zero"}}},
        {"nothing", {}, {}},
    };
    // A copy, as MergeCues changes the vector in place and the table is const.
    for (auto c : cases) {
        MergeCues(c.cues);
        EXPECT_EQ(c.cues, c.merged) << c.name;
    }
}

// Entries count from 1 with CR LF ends, two or more hour digits and a comma before milliseconds:
// 3723004 ms is 01:02:03,004 and 360000000 ms is 100:00:00,000. Negative times print as zero.
// Blank texts are skipped with no gap in numbering, and every CR, LF or CR LF in text becomes one
// CR LF with empty lines removed, so no blank line ends an entry early.
TEST(CuesToSrt, WritesTheSubtitleToolsSrt) {
    struct SrtCase {
        const char* name;
        Cues cues;
        std::string srt;
    };
    const SrtCase cases[] = {
        {"numbered entries with milliseconds",
         {{1000, 2500, "Hello"}, {3723004, 3725000, "<i>Two</i>\nlines"}},
         "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n"
         "2\r\n01:02:03,004 --> 01:02:05,000\r\n<i>Two</i>\r\nlines\r\n\r\n"},
        {"times before zero", {{-500, 40, "x"}}, "1\r\n00:00:00,000 --> 00:00:00,040\r\nx\r\n\r\n"},
        {"a hundred hours and more",
         {{360000000, 360000001, "x"}},
         "1\r\n100:00:00,000 --> 100:00:00,001\r\nx\r\n\r\n"},
        {"entries without text are left out and the numbers stay in a row",
         {{0, 1, ""}, {1, 2, "a"}, {2, 3, " \n\t"}, {3, 4, "b"}},
         "1\r\n00:00:00,001 --> 00:00:00,002\r\na\r\n\r\n"
         "2\r\n00:00:00,003 --> 00:00:00,004\r\nb\r\n\r\n"},
        {"other line ends and empty lines",
         {{0, 1, "a\r\n\nb\rc\n"}},
         "1\r\n00:00:00,000 --> 00:00:00,001\r\na\r\nb\r\nc\r\n\r\n"},
        {"no cues", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CuesToSrt(c.cues), c.srt) << c.name;

    // The same entry as the subtitle tool writes for the service's data.
    EXPECT_EQ(CuesToSrt({{2000, 5000, "Hello\nworld"}, {7000, 3725000, "late"}}),
              ConvertToSrt(R"([{"s":"Hello<br>world","t":5,"f":2},{"s":"late","t":3725,"f":7}])"));
}

// Segment one maps 900000, which is 10000 ms, to LOCAL 0; with the first frame at 10000 the shift
// is 10000 - 0 - 10000 = 0. Segment two maps 1440000/90 = 16000 ms to 6000, a shift of 16000 -
// 6000 - 10000 = 0, so the shared cue matches exactly and MergeCues keeps one copy. Each map must
// be applied to its own segment's cues before they are combined.
TEST(SubtitleCues, HlsSegmentsBecomeOneSrt) {
    // Two segments of a stream whose first frame stands at 10 s of its
    // clock; the cue at the segment boundary is in both.
    const std::string segments[] = {
        "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"
        "00:00.000 --> 00:01.000\nFirst\n\n00:05.500 --> 00:06.500\n<i>Across</i>\n",
        "WEBVTT\nX-TIMESTAMP-MAP=LOCAL:00:00:06.000,MPEGTS:1440000\n\n"
        "00:05.500 --> 00:06.500\n<i>Across</i>\n\n00:07.000 --> 00:08.000\nLast\n",
    };
    Cues cues;
    for (const std::string& segment : segments) {
        CueReading reading = ReadWebVtt(segment);
        ASSERT_TRUE(reading.Ok() && reading.timestampMap);
        ApplyTimestampMap(reading.cues, *reading.timestampMap, 10000);
        cues.insert(cues.end(), reading.cues.begin(), reading.cues.end());
    }
    MergeCues(cues);
    EXPECT_EQ(CuesToSrt(cues), "1\r\n00:00:00,000 --> 00:00:01,000\r\nFirst\r\n\r\n"
                               "2\r\n00:00:05,500 --> 00:00:06,500\r\n<i>Across</i>\r\n\r\n"
                               "3\r\n00:00:07,000 --> 00:00:08,000\r\nLast\r\n\r\n");
}

} // namespace
} // namespace tarnix
