/*
 * Tests how settings are read from settings.ini and templates.ini, and how settings.ini is written
 * back. Each test writes its files into a fresh temporary folder, calls LoadSettings, and checks
 * two things. One is the Settings values a transfer uses, which are clamped and fall back to
 * defaults. The other is the SettingsFileView's stored values, which stay as written. Template
 * lookup, the tab splitting of a template, the buffer arithmetic and failed saves are also checked
 * on their own.
 */
#include "core/config/settings.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// The default template arguments, expected whenever templates.ini is missing or does not contain
// the chosen name.
const std::string kXvidArgs = "-i $input -y -vcodec libxvid -f avi -acodec libmp3lame $output";

class TempFolder {
  public:
    TempFolder() {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable char array and
        // not a string literal.
        char pattern[] = "/tmp/tarnix-settings-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing inside a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    void Write(const std::string& name, const std::string& bytes) const {
        // Binary mode writes CRLF and BOM bytes exactly as given.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    fs::path path_;
};

// Entries separate arguments and extension with a tab. "NoTab" has no extension and "Three" has an
// extra field that is ignored. "mp4" differs from "MP4" only in case, so it checks that the first
// of two equal names wins.
const char kTemplates[] = "[Templates]\r\n"
                          "Xvid = -i $input -y -vcodec libxvid $output\tavi\r\n"
                          "MP4 = -i $input -c:v libx264 $output\tmp4\r\n"
                          "NoTab = -i $input $output\r\n"
                          "Three = a b\tmkv\tignored\r\n"
                          "mp4 = second entry of the same name\tnone\r\n";

// With no files at all every default appears. The stored buffer of 64 (kilobytes) becomes 65536
// bytes.
TEST(Settings, MissingFilesGiveTheDefaults) {
    TempFolder folder;
    Settings settings;
    const SettingsFileView view = LoadSettings(settings, folder.path());
    EXPECT_EQ(settings.subtitleMode, SubtitleMode::Beside);
    EXPECT_EQ(settings.saveMode, SaveMode::Ask);
    EXPECT_EQ(settings.saveFolder, "");
    EXPECT_EQ(settings.bufferBytes, 65536);
    EXPECT_EQ(settings.conversionEnabled, 1);
    EXPECT_EQ(settings.templateName, "Xvid");
    EXPECT_EQ(settings.templateArgs, kXvidArgs);
    EXPECT_EQ(settings.templateExt, "avi");
    EXPECT_EQ(view.stored.lang, "default");
    EXPECT_EQ(view.stored.skin, 0);
    EXPECT_EQ(view.stored.buffer, 64);
    EXPECT_TRUE(view.templateNames.empty());
    EXPECT_EQ(ReadLanguageSetting(folder.path()), "default");
}

TEST(Settings, ReadsEveryKeyOfTheFile) {
    TempFolder folder;
    // The file starts with a UTF-8 BOM and a blank line, and its keys are written in mixed case
    // with spaces around '='. The trailing space after the saveto value is expected to be trimmed.
    folder.Write("settings.ini", "\xEF\xBB\xBF\r\n[TARNIX]\r\nSubs = 1\r\nsave=1\r\n"
                                 "saveto = /home/ana/Видео/ \r\nbuffer=256\r\noutput=MP4\r\n"
                                 "conversion=0\r\nLANG = English.ini\r\nskin=3\r\n");
    folder.Write("templates.ini", kTemplates);
    Settings settings;
    settings.languageFile = "untouched";
    const SettingsFileView view = LoadSettings(settings, folder.path());
    // subs = 1 maps to Ask and save = 1 maps to IntoFolder. buffer = 256 becomes 256 * 1024 bytes.
    EXPECT_EQ(settings.subtitleMode, SubtitleMode::Ask);
    EXPECT_EQ(settings.saveMode, SaveMode::IntoFolder);
    EXPECT_EQ(settings.saveFolder, "/home/ana/Видео/");
    EXPECT_EQ(settings.bufferBytes, 256 * 1024);
    EXPECT_EQ(settings.conversionEnabled, 0);
    EXPECT_EQ(settings.templateName, "MP4");
    EXPECT_EQ(settings.templateArgs, "-i $input -c:v libx264 $output");
    EXPECT_EQ(settings.templateExt, "mp4");
    // LANG only lands in the stored view. `languageFile` is left as it was.
    EXPECT_EQ(settings.languageFile, "untouched");
    EXPECT_EQ(view.stored.lang, "English.ini");
    EXPECT_EQ(view.stored.skin, 3);
    // Template names come back in file order, and the duplicate "mp4" is included.
    EXPECT_EQ(view.templateNames,
              (std::vector<std::string>{"Xvid", "MP4", "NoTab", "Three", "mp4"}));
    EXPECT_EQ(ReadLanguageSetting(folder.path()), "English.ini");
}

struct NumberCase {
    const char* file;
    SubtitleMode subtitleMode;
    std::int32_t storedSave;
    SaveMode saveMode;
    std::int32_t bufferBytes;
    std::int32_t storedBuffer;
    std::int32_t conversion;
};

TEST(Settings, NumbersAreReadAsTheyStandAndTheBufferIsKeptInRange) {
    constexpr auto B = SubtitleMode::Beside;
    constexpr auto A = SaveMode::Ask;
    // Numbers are taken from their leading digits ("2abc" is 2, "12k" is 12) and anything else
    // reads as 0. The stored value stays as written. Example: buffer=2000 is stored as 2000 but
    // used as 1024 * 1024 bytes, and 99999999999 saturates at INT_MAX. A missing conversion key
    // gives 1, while a key that does not parse gives 0.
    const NumberCase cases[] = {
        {"subs=x\nsave=yes\nbuffer=abc\nconversion=on", B, 0, A, 16 * 1024, 0, 0},
        // A "save" number other than 1 keeps the dialog.
        {"subs=2abc\nsave=-3\nbuffer=12k\nconversion=5", SubtitleMode::None, -3, A, 16 * 1024, 12,
         5},
        {"subs=\nsave=\nbuffer=\nconversion=", B, 0, A, 16 * 1024, 0, 0},
        {"buffer=2000", B, 0, A, 1024 * 1024, 2000, 1},
        {"buffer=99999999999", B, 0, A, 1024 * 1024, INT_MAX, 1},
        {"buffer=-64", B, 0, A, 16 * 1024, -64, 1},
        {"buffer= 1024 ", B, 0, A, 1024 * 1024, 1024, 1},
        {"buffer=16", B, 0, A, 16 * 1024, 16, 1},
    };
    TempFolder folder;
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.file);
        folder.Write("settings.ini", std::string("[tarnix]\n") + c.file);
        Settings settings;
        const SettingsFileView view = LoadSettings(settings, folder.path());
        EXPECT_EQ(settings.subtitleMode, c.subtitleMode);
        EXPECT_EQ(view.stored.save, c.storedSave);
        EXPECT_EQ(settings.saveMode, c.saveMode);
        EXPECT_EQ(settings.bufferBytes, c.bufferBytes);
        EXPECT_EQ(view.stored.buffer, c.storedBuffer);
        EXPECT_EQ(settings.conversionEnabled, c.conversion);
    }
}

TEST(Settings, UnknownSubtitleModeLeavesTheFieldAsItWas) {
    TempFolder folder;
    // 7, -1 and 3 fall outside the known modes, so the field keeps None. The stored `subs` still
    // holds the parsed number.
    for (const char* subs : {"7", "-1", "3"}) {
        SCOPED_TRACE(subs);
        folder.Write("settings.ini", std::string("[tarnix]\nsubs=") + subs);
        Settings settings;
        settings.subtitleMode = SubtitleMode::None;
        const SettingsFileView view = LoadSettings(settings, folder.path());
        EXPECT_EQ(settings.subtitleMode, SubtitleMode::None);
        EXPECT_EQ(view.stored.subs, std::atoi(subs));
    }
}

TEST(Settings, BufferKilobytesBecomeABufferWithinRange) {
    // Kilobytes are held to the range 16..1024 and then multiplied by 1024. Example: 100 gives
    // 102400, and both INT_MIN and INT_MAX land on a bound.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {64, 65536},     {16, 16384},     {15, 16384},        {0, 16384},       {-5, 16384},
        {1024, 1048576}, {1025, 1048576}, {INT_MAX, 1048576}, {INT_MIN, 16384}, {100, 102400},
    };
    for (const auto& [kilobytes, bytes] : cases) {
        SCOPED_TRACE(kilobytes);
        EXPECT_EQ(BufferBytesFromKilobytes(kilobytes), bytes);
    }
}

struct TemplateCase {
    const char* output;
    const char* args;
    const char* ext;
};

TEST(Settings, ChosenTemplateIsLookedUpIgnoringAsciiCase) {
    const TemplateCase cases[] = {
        {"MP4", "-i $input -c:v libx264 $output", "mp4"},
        {"mp4", "-i $input -c:v libx264 $output", "mp4"}, // the first of equal names wins
        {"xVID", "-i $input -y -vcodec libxvid $output", "avi"},
        {"NoTab", "-i $input $output", ""},
        {"Three", "a b", "mkv"},
        {"Missing", kXvidArgs.c_str(), "avi"},
        {"", kXvidArgs.c_str(), "avi"},
    };
    TempFolder folder;
    folder.Write("templates.ini", kTemplates);
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.output);
        folder.Write("settings.ini", std::string("[tarnix]\noutput=") + c.output);
        Settings settings;
        LoadSettings(settings, folder.path());
        EXPECT_EQ(settings.templateName, c.output);
        EXPECT_EQ(settings.templateArgs, c.args);
        EXPECT_EQ(settings.templateExt, c.ext);

        // The lookup alone, as after the window is confirmed.
        Settings chosen;
        // Starting from "stale" values shows that LoadTemplate overwrites both fields, including
        // with an empty extension.
        chosen.templateName = c.output;
        chosen.templateArgs = chosen.templateExt = "stale";
        LoadTemplate(chosen, folder.path());
        EXPECT_EQ(chosen.templateArgs, c.args);
        EXPECT_EQ(chosen.templateExt, c.ext);
    }
}

TEST(Settings, TemplatesOutsideTheirGroupAreNotFound) {
    TempFolder folder;
    // Only entries under [Templates] count. A line before any group, or one in another group, is
    // neither found nor listed.
    folder.Write("templates.ini", "MP4 = top\tx\n[Other]\nMP4 = other\ty\n");
    folder.Write("settings.ini", "[tarnix]\noutput=MP4\n");
    Settings settings;
    const SettingsFileView view = LoadSettings(settings, folder.path());
    EXPECT_EQ(settings.templateArgs, kXvidArgs);
    EXPECT_EQ(settings.templateExt, "avi");
    EXPECT_TRUE(view.templateNames.empty());
}

TEST(Settings, SplitTemplateCutsAtTheFirstTwoTabs) {
    const TemplateCase cases[] = {
        {"args\text", "args", "ext"}, {"args", "args", ""}, {"\text", "", "ext"},
        {"a\tb\tc\td", "a", "b"},     {"a\t\tc", "a", ""},  {"", "", ""},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.output);
        const ConversionTemplate split = SplitTemplate(c.output);
        EXPECT_EQ(split.args, c.args);
        EXPECT_EQ(split.ext, c.ext);
    }
}

TEST(Settings, SavedFileHoldsEveryKeyInOrderAndReadsBack) {
    TempFolder folder;
    // Whatever the file held before is replaced.
    folder.Write("settings.ini", "; hand-made\n[tarnix]\nskin=5\nextra=1\n[other]\nk=v\n");
    StoredSettings values;
    values.subs = 2;
    values.save = 1;
    values.saveto = "/home/ana/Видео/";
    values.buffer = 2000;
    values.output = "MP4";
    values.conversion = 0;
    values.lang = "English.ini";
    values.skin = 6;
    values.connections = 9;
    ASSERT_TRUE(SaveSettingsFile(values, folder.path()));
    // The file is written as a BOM, CRLF line endings and "key = value" lines in a fixed order.
    EXPECT_EQ(folder.Read("settings.ini"), "\xEF\xBB\xBF\r\n"
                                           "[tarnix]\r\n"
                                           "subs = 2\r\n"
                                           "save = 1\r\n"
                                           "saveto = /home/ana/Видео/\r\n"
                                           "buffer = 2000\r\n"
                                           "output = MP4\r\n"
                                           "conversion = 0\r\n"
                                           "lang = English.ini\r\n"
                                           "skin = 6\r\n"
                                           "connections = 9\r\n");

    Settings settings;
    const SettingsFileView view = LoadSettings(settings, folder.path());
    const StoredSettings& read = view.stored;
    EXPECT_EQ(read.subs, values.subs);
    EXPECT_EQ(read.save, values.save);
    EXPECT_EQ(read.saveto, values.saveto);
    EXPECT_EQ(read.buffer, values.buffer);
    EXPECT_EQ(read.output, values.output);
    EXPECT_EQ(read.conversion, values.conversion);
    EXPECT_EQ(read.lang, values.lang);
    EXPECT_EQ(read.skin, values.skin);
    EXPECT_EQ(read.connections, values.connections);
    // The stored buffer of 2000 reads back unchanged, but the buffer actually used is clamped to 1
    // MiB.
    EXPECT_EQ(settings.bufferBytes, 1024 * 1024);
    EXPECT_EQ(ReadLanguageSetting(folder.path()), "English.ini");
}

TEST(Settings, DefaultsWrittenAsTheyAreReadBack) {
    TempFolder folder;
    ASSERT_TRUE(SaveSettingsFile(StoredSettings{}, folder.path()));
    // StoredSettings{} writes subs 0, buffer 64, output Xvid, conversion 1 and connections 4,
    // which are the same values a missing file reads as.
    EXPECT_EQ(folder.Read("settings.ini"), "\xEF\xBB\xBF\r\n[tarnix]\r\nsubs = 0\r\nsave = 0\r\n"
                                           "saveto = \r\nbuffer = 64\r\noutput = Xvid\r\n"
                                           "conversion = 1\r\nlang = default\r\nskin = 0\r\n"
                                           "connections = 4\r\n");
}

TEST(Settings, ConnectionsAreClampedForTheTransferButStoredAsWritten) {
    struct Case {
        const char* file;
        std::int32_t stored;
        std::int32_t used;
    };
    // The number of connections used is held to 1..16, while the stored value keeps what was
    // written. A file with no connections key gives 4.
    const Case cases[] = {
        {"[tarnix]\nskin=1\n", 4, 4}, // a file from before the key existed
        {"[tarnix]\nconnections=1\n", 1, 1},    {"[tarnix]\nconnections=16\n", 16, 16},
        {"[tarnix]\nconnections=0\n", 0, 1},    {"[tarnix]\nconnections=-3\n", -3, 1},
        {"[tarnix]\nconnections=99\n", 99, 16},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.Write("settings.ini", c.file);
        Settings settings;
        const SettingsFileView view = LoadSettings(settings, folder.path());
        EXPECT_EQ(view.stored.connections, c.stored) << c.file;
        EXPECT_EQ(settings.connections, c.used) << c.file;
    }
}

TEST(Settings, SaveThatCannotWriteReportsIt) {
    TempFolder folder;
    // The folder is a plain file: nothing can be created inside it.
    folder.Write("not-a-folder", "data");
    // The target is a regular file, so saving inside it fails. The save returns false and leaves
    // the file's bytes unchanged.
    EXPECT_FALSE(SaveSettingsFile(StoredSettings{}, folder.path() / "not-a-folder"));
    EXPECT_EQ(folder.Read("not-a-folder"), "data");
}

} // namespace
} // namespace tarnix
