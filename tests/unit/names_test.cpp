// Names and printed text made from page text: nothing in them may cut a
// path short, steer a terminal or disguise what the name says.
#include "core/extract/sites.hpp"
#include "core/text/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnix {
namespace {

using namespace std::string_literals;

// Drops C0 controls (including tab, CR and LF), DEL, C1 controls (C2 80 to C2 9F), and the bidi
// embeddings, overrides and isolates. Neighbouring code points are kept. An ESC sequence loses
// only the ESC, leaving "[31m". Cut or invalid bytes pass through, except that DEL still goes, so
// "\xC2\x7F" keeps just "\xC2".
TEST(PrintableText, DropsControlsAndDirectionOverridesOnly) {
    struct Case {
        std::string text;
        std::string printable;
    } const cases[] = {
        {"plain Клип ✓ 日本"s, "plain Клип ✓ 日本"s},
        {".bashrc\0zz"s, ".bashrczz"s},
        {"a\tb\rc\nd\x1b[31me\x7f"s, "ab"
                                     "cd[31me"s},
        {"\x01\x1f"s, ""s},
        {"c1 \xC2\x80|\xC2\x9B|\xC2\x9F end"s, "c1 || end"s},
        {"kept \xC2\xA0 nbsp and \xC2\x7F"s, "kept \xC2\xA0 nbsp and \xC2"s},
        {"gpj\xE2\x80\xAE.exe"s, "gpj.exe"s},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAEx"s, "x"s},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9y"s, "y"s},
        {"neighbours \xE2\x80\xA9 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA"s,
         "neighbours \xE2\x80\xA9 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA"s},
        {"cut at the end \xE2\x80"s, "cut at the end \xE2\x80"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintableText(c.text), c.printable) << c.text;
}

// File names also lose surrounding spaces, a leading dot and any '/', so "a/b" becomes "ab". A NUL
// is removed, never kept to end the name early.
TEST(CleanFileName, LeavesNoControlNulOrOverrideInAName) {
    struct Case {
        std::string title;
        std::string name;
    } const cases[] = {
        {".bashrc\0zz"s, "bashrczz"s}, // and no hidden name
        {"\0"s, ""s},
        {" \x1b]0;pwned\x07 clip "s, "]0;pwned clip"s},
        {"line\r\nbreak"s, "linebreak"s},
        {"\xC2\x85title\xE2\x80\xAEvid.exe"s, "titlevid.exe"s},
        {"\xE2\x81\xA6 a/b \xE2\x81\xA9"s, "ab"s},
    };
    for (const Case& c : cases) {
        const std::string name = CleanFileName(c.title);
        EXPECT_EQ(name, c.name) << c.title;
        EXPECT_EQ(name.find('\0'), std::string::npos);
    }
}

// When nothing printable remains in the title, the stem falls back to "video".
TEST(FileStem, ATitleOfControlsOnlyBecomesVideo) {
    for (const std::string& title : {"\0\0"s, "\x1b\x07"s, " \xE2\x80\xAE "s, "\xC2\x90"s})
        EXPECT_EQ(FileStem(title), "video") << title;
}

// The NUL inside the h2 text is dropped rather than ending the title.
TEST(TitleOfPage, ANulInTheTitleNeverCutsTheName) {
    EXPECT_EQ(TitleOfPage("<h2>.bashrc\0zz</h2>"s, false, SiteKind::Vbox), "bashrczz");
    EXPECT_EQ(FileStem(TitleOfPage("<h2>\0</h2>"s, false, SiteKind::Vbox)), "video");
}

} // namespace
} // namespace tarnix
