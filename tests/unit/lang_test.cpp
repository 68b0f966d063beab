/*
 * Checks how interface texts are looked up: a built-in table of group/key texts, and LangString,
 * which reads a language file from a given folder on each call and falls back to that table. The
 * LanguageFolder helper gives each test a temporary folder with a languages subfolder, into which
 * tests write ini files and which it deletes afterwards. The last test changes the process's
 * current directory and the process-wide chosen language file, and restores the directory before
 * its checks.
 */
#include "core/config/lang.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// Creates a temporary folder holding an empty languages subfolder and removes the whole tree when
// it goes out of scope.
class LanguageFolder {
  public:
    LanguageFolder() {
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array rather than
        // a string literal.
        char pattern[] = "/tmp/tarnix-lang-test-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directory(root_ / "languages");
    }
    ~LanguageFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    fs::path folder() const { return root_ / "languages"; }
    LanguageSource Source(const std::string& file) const { return {folder(), file}; }
    void Write(const std::string& file, const std::string& bytes) const {
        // Binary mode writes the bytes exactly as given, including any \r\n and leading mark; the
        // stream truncates on opening, so a second Write replaces the file.
        std::ofstream(folder() / file, std::ios::binary) << bytes;
    }

  private:
    fs::path root_;
};

// The table may hold only Main and Settings entries, with each group/key pair listed once and each
// text nonempty.
TEST(LangTable, EveryKeyIsListedOnceWithAText) {
    std::set<std::pair<std::string_view, std::string_view>> seen;
    for (const LangEntry& entry : LangTable()) {
        SCOPED_TRACE(std::string(entry.group) + "/" + std::string(entry.key));
        EXPECT_TRUE(entry.group == "Main" || entry.group == "Settings");
        EXPECT_FALSE(entry.text.empty());
        EXPECT_TRUE(seen.emplace(entry.group, entry.key).second) << "listed twice";
        // A value loses its blanks when read, so no text may carry them.
        EXPECT_NE(entry.text.front(), ' ');
        EXPECT_NE(entry.text.back(), ' ');
    }
}

// Under Relabelling, the Main/Download text differs from its plain lookup, and the
// Settings/Download text equals that plain Main text. A key absent from the table gives an empty
// string.
TEST(LangTable, HoldsTheTextsOfTheFrontEnds) {
    EXPECT_EQ(BuiltInText("Main", "Failed"), "Статус: Грешка при свалянето");
    EXPECT_EQ(BuiltInText("Main", "Idle"), "Статус: Свободен");
    EXPECT_EQ(BuiltInText("Main", "Help Menu"), "Помощ\tF1");
    EXPECT_EQ(BuiltInText("Main", "Download"), "Сваляне");
    EXPECT_EQ(BuiltInText("Main", "Download", LangMoment::Relabelling), "Свали");
    EXPECT_EQ(BuiltInText("Settings", "Download", LangMoment::Relabelling), "Сваляне");
    EXPECT_EQ(BuiltInText("Main", "Title"), "");
}

// A file named default, a file that does not exist and a folder that does not exist all fall back
// to the built-in table, under both moments.
TEST(LangString, MissingFileGivesEveryBuiltInText) {
    LanguageFolder languages;
    for (const LanguageSource& source :
         {languages.Source("default"), languages.Source("Deleted.ini"),
          LanguageSource{languages.root() / "no-folder", "English.ini"}}) {
        SCOPED_TRACE(source.folder / source.file);
        for (const LangEntry& entry : LangTable())
            EXPECT_EQ(LangString(entry.group, entry.key, source), entry.text);
        EXPECT_EQ(LangString("Main", "Download", source, LangMoment::Relabelling), "Свали");
    }
}

// The file begins with a byte order mark and uses \r\n endings; neither may reach the key or the
// value, and every other entry keeps its built-in text.
TEST(LangString, FileReplacesOnlyTheKeysItHolds) {
    LanguageFolder languages;
    languages.Write("English.ini", "\xEF\xBB\xBF\r\n[Main]\r\nStop = Stop it\r\n");
    const LanguageSource english = languages.Source("English.ini");
    for (const LangEntry& entry : LangTable()) {
        SCOPED_TRACE(std::string(entry.group) + "/" + std::string(entry.key));
        const bool replaced = entry.group == "Main" && entry.key == "Stop";
        EXPECT_EQ(LangString(entry.group, entry.key, english),
                  replaced ? std::string("Stop it") : std::string(entry.text));
    }
}

struct LookupCase {
    const char* what;
    std::string file;
    const char* group;
    const char* key;
    LangMoment moment;
    std::string expected;
};

// Group and key match regardless of case, and values lose their surrounding spaces and tabs but
// keep inner ones. UTF-8 text is read only after a byte order mark, and ISO 8859-1 otherwise; a
// key that is not in the table is still read from the file, and a key found in neither gives an
// empty string.
TEST(LangString, LooksUpByTheRulesOfTheFile) {
    const auto B = LangMoment::Building;
    const auto R = LangMoment::Relabelling;
    const LookupCase cases[] = {
        {"group in lower case", "[main]\nStop=Halt", "Main", "Stop", B, "Halt"},
        {"key in capitals", "[Main]\nSTOP=Halt", "Main", "Stop", B, "Halt"},
        {"surrounding spaces and tabs", "[Main]\nStop =  \t Halt \t ", "Main", "Stop", B, "Halt"},
        {"empty value", "[Main]\nStop =", "Main", "Stop", B, ""},
        {"value of blanks only", "[Main]\nStop = \t ", "Main", "Stop", B, ""},
        {"tab inside the value", "[Main]\nHelp Menu = Help\tF1", "Main", "Help Menu", B,
         "Help\tF1"},
        {"key of the other group", "[Settings]\nStop=Halt", "Main", "Stop", B, "Стоп"},
        {"Cyrillic text needs the mark", "\xEF\xBB\xBF[Main]\nStop=Спри", "Main", "Stop", B,
         "Спри"},
        {"no mark: ISO 8859-1", "[Main]\nStop=Arr\xEAt", "Main", "Stop", B, "Arrêt"},
        {"relabelled text from the file", "[Main]\nDownload=Get", "Main", "Download", R, "Get"},
        {"relabelled text built in", "[Main]\nStop=Halt", "Main", "Download", R, "Свали"},
        {"key not in the table", "[Main]\nExtra=x", "Main", "Extra", B, "x"},
        {"key neither here nor there", "[Main]\n", "Main", "Extra", B, ""},
    };
    LanguageFolder languages;
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites case.ini, so no case sees the text of another.
        languages.Write("case.ini", c.file);
        EXPECT_EQ(LangString(c.group, c.key, languages.Source("case.ini"), c.moment), c.expected);
    }
}

// Nothing is cached between calls: a rewritten file shows at once, and a deleted one brings back
// the built-in text.
TEST(LangString, ReadsTheFileAfreshAtEveryCall) {
    LanguageFolder languages;
    const LanguageSource source = languages.Source("English.ini");
    languages.Write("English.ini", "[Main]\nIdle=Idle");
    EXPECT_EQ(LangString("Main", "Idle", source), "Idle");
    languages.Write("English.ini", "[Main]\nIdle=Waiting");
    EXPECT_EQ(LangString("Main", "Idle", source), "Waiting");
    fs::remove(languages.folder() / "English.ini");
    EXPECT_EQ(LangString("Main", "Idle", source), "Статус: Свободен");
}

// The short form reads the chosen file from "languages" in the current
// directory.
TEST(LangString, ShortFormUsesTheChosenLanguageInTheCurrentDirectory) {
    LanguageFolder languages;
    languages.Write("English.ini", "[Main]\nStop=Stop");
    const fs::path before = fs::current_path();
    fs::current_path(languages.root());

    // The two-argument LangString reads the process-wide choice set here, from "languages"
    // relative to the current directory.
    SetLanguageFile("English.ini");
    EXPECT_EQ(CurrentLanguageFile(), "English.ini");
    const std::string chosen = LangString("Main", "Stop");
    SetLanguageFile("default");
    const std::string builtIn = LangString("Main", "Stop");

    // The texts were captured first, so the directory is restored before any check runs, and the
    // choice is left at default for later tests.
    fs::current_path(before);
    EXPECT_EQ(chosen, "Stop");
    EXPECT_EQ(builtIn, "Стоп");
}

} // namespace
} // namespace tarnix
