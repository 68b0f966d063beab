/*
 * Table-driven tests of the text helpers: cutting text between markers by characters or bytes,
 * reading a leading integer, percent decoding and encoding, size text, file-name cleaning under a
 * byte limit, UTF-8-aware truncation, ASCII case folding and replace-all. Each test runs rows of
 * input and expected output through one function, and names the failing row with SCOPED_TRACE or a
 * streamed message. The tests share no state. Only the locale test changes the process, and it
 * restores the locale before it ends.
 */
#include "core/text/text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace tarnix {
namespace {

// One row for TextBetween: the text, the start and end markers, whether the end marker is kept in
// the result, and the expected cut.
struct BetweenCase {
    const char* text;
    const char* start;
    const char* end;
    bool includeEnd;
    const char* expected;
};

TEST(TextBetween, CutsByTheRulesOfMarkers) {
    // A found start marker starts the cut right after itself. A missing one counts its length as a
    // 1-based position. For example, "key=" is missing from "KEY=1;", so the cut starts at the 4th
    // character, giving "=1;", and then ";" ends it at "=1".
    const BetweenCase cases[] = {
        {"key=42;rest", "key=", ";", false, "42"},
        {"key=42;rest", "key=", ";", true, "42;"},
        {"key=42", "key=", ";", false, ""},
        // A missing start marker cuts from the position equal to its length.
        {"abcdef", "XY", "e", false, "bcd"},
        // The end marker is searched only after the start marker.
        {"a;key=1;", "key=", ";", false, "1"},
        // Case-sensitive markers.
        {"KEY=1;", "key=", ";", false, "=1"},
        // Adjacent markers give the empty text.
        {"key=;", "key=", ";", false, ""},
        // The text ends before the missing start's position.
        {"ab", "XYZW", "b", false, ""},
        // An empty end marker is never found.
        {"key=42", "key=", "", false, ""},
        // Only the first start marker counts.
        {"<a>1</a><a>2</a>", "<a>", "</a>", false, "1"},
        // A missing end marker with includeEnd: n = end length - s.
        {"abcdef", "X", "zz", true, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.start + " / " + c.end);
        EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.includeEnd), c.expected);
    }
}

TEST(TextBetween, CountsCharactersNotBytes) {
    // "Ключ" is 4 letters but 8 bytes: the missing start marker cuts from
    // the 4th character.
    EXPECT_EQ(TextBetween("абвгдеж", "Ключ", "е"), "гд");
    // With TextUnit::Bytes the same marker counts as 8 bytes, so the cut starts at a byte offset
    // that falls inside a two-byte letter. The result therefore begins with part of a character.
    EXPECT_EQ(TextBetween("абвгдеж", "Ключ", "е", false, TextUnit::Bytes), "\xB3\xD0\xB4");
    // When the start marker is found, Cyrillic markers and text are cut at the same places as
    // ASCII ones would be.
    EXPECT_EQ(TextBetween("Заглавие: Клип;", "Заглавие: ", ";"), "Клип");
    EXPECT_EQ(TextBetween("Заглавие: Клип;", "Заглавие: ", ";", true), "Клип;");
}

TEST(ReadInteger, ReadsTheLeadingNumber) {
    // Leading spaces and tabs are skipped, then one sign is read, then digits up to the first
    // non-digit. So "12.5" gives 12, and " - 5" gives 0 because a space follows the sign. Values
    // past the int64 range clamp to its max or min, and text with no number gives 0.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"42", 42},
        {"  \t42abc", 42},
        {"+7", 7},
        {"-13 ", -13},
        {"12.5", 12},
        {"abc", 0},
        {"", 0},
        {" - 5", 0},
        {"00017", 17},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
        {"1048576\r\n", 1048576},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadInteger(text), value) << text;
}

TEST(PercentDecode, DecodesAndStopsAtABadEscape) {
    // "+" stays a plus rather than becoming a space, and hex digits of either case decode. A bad
    // or cut-short escape ends decoding and keeps only what came before it, so "ab%4" gives "ab".
    const std::pair<const char*, const char*> cases[] = {
        {"a%2Bb", "a+b"},  {"a+b", "a+b"}, {"%22s%22", "\"s\""}, {"%e2%82%ac", "\xE2\x82\xAC"},
        {"ab%zzcd", "ab"}, {"ab%4", "ab"}, {"ab%", "ab"},        {"%41%42", "AB"},
        {"", ""},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(PercentDecode(text), decoded) << text;
}

TEST(PercentEncode, EscapesEverythingOutsideTheUnreservedSet) {
    // Only letters, digits and - _ . ~ pass through. Every other byte, including each byte of a
    // UTF-8 letter, becomes % and two upper-case hex digits.
    EXPECT_EQ(PercentEncode("abc-_.~09"), "abc-_.~09");
    EXPECT_EQ(PercentEncode("../x&y=1 z"), "..%2Fx%26y%3D1%20z");
    EXPECT_EQ(PercentEncode("\xD0\x90"), "%D0%90");
}

TEST(SizeText, ThresholdsAndRounding) {
    const std::int64_t k = 1024;
    // Below 1024 the size is whole bytes; above that it is divided by 1024 per unit and shown with
    // two decimals. k*k − 1 rounds to "1024.00 KB" without moving up to MB, from k^5 the result is
    // empty, and negatives stay in bytes.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {k * k - 1, "1024.00 KB"},
        {k * k, "1.00 MB"},
        {k * k * 3 / 2, "1.50 MB"},
        {k * k * k, "1.00 GB"},
        {k * k * k * k, "1.00 TB"},
        {k * k * k * k * k - 1, "1024.00 TB"},
        {k * k * k * k * k, ""},
        {-5, "-5 B"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(SizeText(bytes), text) << bytes;
}

TEST(SizeText, IgnoresTheProcessLocale) {
    // A locale with a decimal comma, where one is installed.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The current locale name is copied into a string, because the next setlocale call may
    // overwrite what the returned pointer points to.
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    for (const char* name : {"bg_BG.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    // This check runs even when no locale could be switched, so the C locale is checked before the
    // test is skipped.
    EXPECT_EQ(SizeText(1536), "1.50 KB");
    // The locale is restored before the skip, so later tests run in the locale they started with.
    std::setlocale(LC_ALL, saved.c_str());
    if (!switched)
        GTEST_SKIP() << "no locale to switch to";
}

TEST(CleanFileName, RemovesAndReplaces) {
    const std::pair<const char*, const char*> cases[] = {
        {"  What: a/b? clip  ", "What ab clip"},
        {"say \"hi\"", "say 'hi'"},
        {"say &quot;hi&quot;", "say 'hi'"},
        {"a<b>c|d*e\\f", "abcdef"},
        {"Tom &amp; Jerry", "Tom &amp; Jerry"},
        {"Клип: първи", "Клип първи"},
        {"   ", ""},
        {"\t tab", "tab"},
        {"a / b", "a b"},
        {"Rock | Live: 2024", "Rock Live 2024"},
        {"../../.bashrc", "bashrc"},
        {" . .profile", "profile"},
        {"..", ""},
        {"v1.2 ...", "v1.2 ..."},
    };
    for (const auto& [title, cleaned] : cases)
        EXPECT_EQ(CleanFileName(title), cleaned) << title;
}

TEST(CleanFileName, KeepsWithinTheByteLimitAtACharacterBoundary) {
    // 150 two-byte letters make 300 bytes, which is more than kMaxFileStemBytes, so the name must
    // be cut.
    std::string cyrillic;
    for (int i = 0; i < 150; ++i)
        cyrillic += "Я"; // 300 bytes
    const std::string cut = CleanFileName(cyrillic);
    EXPECT_EQ(cut.size(), kMaxFileStemBytes);
    EXPECT_EQ(CodePointCount(cut), kMaxFileStemBytes / 2);

    // One ASCII letter first shifts every boundary by one byte.
    const std::string odd = CleanFileName("a" + cyrillic);
    // After one leading byte, a cut exactly at the limit would split a letter, so one byte less is
    // kept.
    EXPECT_EQ(odd.size(), kMaxFileStemBytes - 1);
    EXPECT_EQ(odd.substr(0, 1), "a");

    // A cut that ends on a space leaves no trailing space.
    const std::string spaced = CleanFileName(std::string(199, 'x') + "  tail");
    // The cut keeps the 199 x's and part of the spaces, and the trailing spaces are then trimmed;
    // the 200-byte ASCII name below is kept whole.
    EXPECT_EQ(spaced, std::string(199, 'x'));

    const std::string ascii(200, 'x');
    EXPECT_EQ(CleanFileName(ascii), ascii);
}

TEST(CutAtCharacter, NeverEndsInsideACharacter) {
    struct Case {
        std::string text;
        std::size_t most;
        std::string cut;
    };
    // most is a byte count. The result is the longest prefix no longer than most that does not end
    // inside a UTF-8 sequence, so a four-byte character with most 3 gives "".
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"a\u00e9", 2, "a"}, // é is two bytes
        {"a\u00e9", 3, "a\u00e9"},
        {"\ufffd\ufffd", 4, "\ufffd"}, // three bytes each
        {"\ufffd\ufffd", 5, "\ufffd"},
        {"\ufffd\ufffd", 6, "\ufffd\ufffd"},
        {"\U0001F600x", 3, ""}, // four bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutAtCharacter(c.text, c.most), c.cut) << c.text << " " << c.most;
}

TEST(Ascii, CaseFoldingLeavesOtherBytesAlone) {
    // Only ASCII letters fold: Cyrillic upper and lower case stay different, and strings of
    // different lengths never match.
    EXPECT_TRUE(EqualsIgnoreAsciiCase("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("Я", "я"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("abc", "abcd"));
    EXPECT_EQ(AsciiLower("TarNIX Я"), "tarnix Я");
}

TEST(ReplaceAll, ReplacesEveryOccurrence) {
    EXPECT_EQ(ReplaceAll("a<br>b<br>", "<br>", "\r\n"), "a\r\nb\r\n");
    // The inserted text is not searched again, so "aaa" becomes six a's instead of growing
    // forever. An empty pattern leaves the text unchanged.
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

} // namespace
} // namespace tarnix
