// The installed programs as a new user meets them: `cmake --install` into a
// fresh prefix, then tarnixget from an empty folder with settings only in
// ~/.config/tarnix, which choose the installed MP4 template and English.
#include "clip_fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;

// The build installed once per test run.
const std::string& InstalledPrefix() {
    static TempDir prefix;
    static const bool installed = [] {
        const RunResult run = RunProgram(TARNIX_CMAKE_COMMAND,
                                         {"--install", TARNIX_BUILD_DIR, "--prefix", prefix.path()},
                                         {}, std::chrono::seconds(120));
        if (run.status != 0)
            ADD_FAILURE() << "cmake --install failed:\n" << run.output;
        return run.status == 0;
    }();
    if (!installed)
        throw std::runtime_error("the build could not be installed");
    return prefix.path();
}

// Runs an installed program with HOME at `home`, no XDG variable set and the
// locale `lang` (LANG; the other locale variables unset).
RunResult RunInstalled(const std::string& program, const std::string& home,
                       const std::string& folder, const std::vector<std::string>& args,
                       const std::string& lang = "C") {
    std::vector<std::string> argv{"-u",
                                  "XDG_CONFIG_HOME",
                                  "-u",
                                  "XDG_DATA_HOME",
                                  "-u",
                                  "XDG_CACHE_HOME",
                                  "-u",
                                  "XDG_DATA_DIRS",
                                  "-u",
                                  "LANGUAGE",
                                  "-u",
                                  "LC_ALL",
                                  "-u",
                                  "LC_MESSAGES",
                                  "LANG=" + lang,
                                  "HOME=" + home,
                                  InstalledPrefix() + "/bin/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/env", argv, {folder, ChildInput::DevNull, true},
                      std::chrono::seconds(120));
}

TEST(Install, NewUserDownloadsAndConvertsFromAnEmptyFolder) {
    const std::string prefix = InstalledPrefix();
    ASSERT_TRUE(FileExists(prefix + "/share/tarnix/templates.ini"));
    ASSERT_TRUE(FileExists(prefix + "/share/tarnix/languages/English.ini"));

    TempDir home;
    TempDir folder;
    const std::string config = home / ".config/tarnix";
    fs::create_directories(config);
    WriteFile(config + "/settings.ini", SettingsText(2, 0, "", 1, "MP4 (H.264)", "English.ini"));
    const std::string link = PutVbox7Clip("newuser", "New user clip");

    const RunResult run = RunInstalled("tarnixget", home.path(), folder.path(), {link});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* line : {"Status: Preparing\n", "Status: Converting\n", "Status: Idle\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // Every status comes from the language file.
    EXPECT_NE(run.output.find("Status: Downloading\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Статус"), std::string::npos) << run.output;

    EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"New user clip.mp4"});
    EXPECT_NE(Probe(folder / "New user clip.mp4").find("codec_name=h264"), std::string::npos)
        << Probe(folder / "New user clip.mp4");
    // A download writes no settings; its work folder is left empty.
    EXPECT_EQ(ListFolder(config), std::vector<std::string>{"settings.ini"});
    ASSERT_TRUE(fs::is_directory(home / ".cache/tarnix"));
    EXPECT_TRUE(ListFolder(home / ".cache/tarnix").empty());
}

TEST(Install, WithoutSettingsTheBuiltInTextsAndNoFilesInHome) {
    TempDir home;
    TempDir folder;
    const std::string link = PutVbox7Clip("newuser2", "Plain clip");
    // The built-in defaults: Bulgarian, Xvid, save under the clip's name.
    const RunResult run = RunInstalled("tarnixget", home.path(), folder.path(), {link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Статус: Конвертиране\n"), std::string::npos) << run.output;
    EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"Plain clip.avi"});
    EXPECT_FALSE(fs::exists(home / ".config"));
}

// A first run speaks the locale's language when its file is installed; a
// "lang" key, even "default", always wins.
TEST(Install, FirstRunFollowsTheLocaleUntilALanguageIsChosen) {
    const std::string link = PutVbox7Clip("locale1", "Locale clip");
    struct Case {
        const char* name;
        std::string lang;     // LANG
        std::string settings; // ~/.config/tarnix/settings.ini; empty: none
        const char* says;
    };
    const std::vector<Case> cases = {
        {"English locale", "en_GB.UTF-8", "", "Status: Preparing\n"},
        {"other locale", "de_DE.UTF-8", "", "Статус: Подготовка\n"},
        {"C locale", "C", "", "Статус: Подготовка\n"},
        {"chosen default", "en_US.UTF-8", SettingsText(2, 0, "", 0, "Xvid", "default"),
         "Статус: Подготовка\n"},
        {"settings without lang", "en_US.UTF-8", "[tarnix]\nconversion = 0\n",
         "Status: Preparing\n"},
    };
    for (const Case& c : cases) {
        TempDir home;
        TempDir folder;
        if (!c.settings.empty()) {
            fs::create_directories(home / ".config/tarnix");
            WriteFile(home / ".config/tarnix/settings.ini", c.settings);
        }
        const RunResult run =
            RunInstalled("tarnixget", home.path(), folder.path(), {"--no-convert", link}, c.lang);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.name << "\n" << run.output;
    }
}

// The options each program's help lists, e.g. "-o", "--quality", "/stdout".
std::vector<std::string> OptionsOfHelp(const std::string& help) {
    std::vector<std::string> options;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || start == 0 || (line[start] != '-' && line[start] != '/'))
            continue;
        // The names before the description: "/?, /help", "-o PATH".
        const std::string names = line.substr(start, line.find("  ", start) - start);
        std::istringstream words(names);
        std::string word;
        while (words >> word) {
            if (word.back() == ',')
                word.pop_back();
            // A column heading such as "-arguments-" names no option.
            if ((word.front() == '-' || word.front() == '/') && word.back() != '-')
                options.push_back(word);
        }
    }
    return options;
}

TEST(Install, ManualPagesDescribeEveryOptionOfTheHelp) {
    const std::string prefix = InstalledPrefix();
    TempDir home;
    const struct {
        const char* program;
        std::vector<std::string> helpArgs;
    } programs[] = {{"tarnixget", {"--help"}}, {"tarnixsubs", {"/?"}}};
    for (const auto& p : programs) {
        const RunResult help = RunInstalled(p.program, home.path(), home.path(), p.helpArgs);
        const std::vector<std::string> options = OptionsOfHelp(help.output);
        EXPECT_GE(options.size(), 2u) << help.output;
        std::string page = ReadFileBytes(prefix + "/share/man/man1/" + p.program + ".1");
        ASSERT_FALSE(page.empty()) << p.program;
        std::erase(page, '\\'); // roff's "\-" is a plain "-"
        for (const std::string& option : options)
            EXPECT_NE(page.find(option), std::string::npos) << p.program << ": " << option;
    }
    EXPECT_TRUE(FileExists(prefix + "/share/man/man1/tarnix.1"));
}

} // namespace
} // namespace tarnix::test
