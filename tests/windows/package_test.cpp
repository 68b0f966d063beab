// What a Windows user downloads, made by scripts/windows-package: the zip,
// unpacked and run portable, and the setup, installed silently, run from
// Program Files and removed again, all under the run's Wine prefix.
#include "../e2e/clip_fixtures.hpp"
#include "../e2e/harness.hpp"
#include "wine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTop = "Tarnix-" TARNIX_VERSION;
const std::string kUninstallKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnix";

// Whether scripts/windows built the window; the packages hold it then.
bool HaveWindow() {
    return fs::exists(WindowsBuild() + "/bin/tarnix.exe");
}

// What the zip's top folder and the install folder hold, "/" between
// folders and after a folder's own name: the programs built, the samples,
// the read-me, the licences and, with the window, Qt's translations. Never a
// settings.ini.
std::vector<std::string> PackedFiles() {
    std::vector<std::string> files{"LICENSE.txt",
                                   "README.txt",
                                   "languages/",
                                   "languages/English.ini",
                                   "licenses/",
                                   "licenses/curl.txt",
                                   "licenses/gcc-mingw-w64.txt",
                                   "licenses/mingw-w64.txt",
                                   "licenses/nlohmann-json3.txt",
                                   "licenses/pugixml.txt",
                                   "licenses/qt6-base.txt",
                                   "licenses/ruby-nokogiri.txt",
                                   "tarnixget.exe",
                                   "tarnixsubs.exe",
                                   "templates.ini"};
    if (HaveWindow()) {
        // The window's dialogs in its language: Qt's catalogues beside it.
        files.push_back("tarnix.exe");
        files.push_back("licenses/qt6-translations.txt");
        files.push_back("translations/");
        for (const auto& entry : fs::directory_iterator("/usr/share/qt6/translations"))
            if (const std::string name = entry.path().filename().string();
                name.starts_with("qtbase_") && name.ends_with(".qm"))
                files.push_back("translations/" + name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Everything under `root` in the same form; nothing when it is missing.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> files;
    if (!fs::is_directory(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.push_back(entry.path().lexically_relative(root).generic_string() +
                        (entry.is_directory() ? "/" : ""));
    std::sort(files.begin(), files.end());
    return files;
}

// Polls `done` until it holds or `limit` has passed; whether it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(250ms);
    }
    return true;
}

// A value of the uninstall key as `reg query` shows it, in the 64-bit or the
// 32-bit view of the registry; nothing when the key or the value is missing.
std::optional<std::string> UninstallValue(const std::string& name, const std::string& view = "64") {
    const RunResult run =
        RunProgram(Wine().wine, {"reg", "query", kUninstallKey, "/v", name, "/reg:" + view},
                   {"", ChildInput::DevNull, false}, 60s);
    if (run.status != 0)
        return std::nullopt;
    // "    NAME    REG_SZ    VALUE"
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string start = "    " + name + "    REG_";
        if (!line.starts_with(start))
            continue;
        const std::size_t value = line.find("    ", start.size());
        return value == std::string::npos ? "" : line.substr(value + 4);
    }
    return std::nullopt;
}

bool UninstallKeyExists() {
    return RunProgram(Wine().wine, {"reg", "query", kUninstallKey, "/reg:64"},
                      {"", ChildInput::DevNull, false}, 60s)
               .status == 0;
}

// A packed text file for Windows: every line ends in CR LF.
bool EveryLineEndsInCrLf(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return !text.empty() && text.ends_with("\r\n");
}

// --- the zip -----------------------------------------------------------------

TEST(WindowsPackage, TheZipHoldsThePackedFilesAndRunsPortableFromItsFolder) {
    const std::string zip = WindowsBuild() + "/" + kTop + "-windows-x64.zip";
    ASSERT_TRUE(fs::exists(zip)) << zip << " is missing: run scripts/windows";
    TempDir unpacked;
    const RunResult run =
        RunProgram(TARNIX_CMAKE_COMMAND, {"-E", "tar", "xf", zip}, {unpacked.path()});
    ASSERT_EQ(run.status, 0) << run.output;

    // One top folder, the packed files in it and nothing else.
    EXPECT_EQ(ListFolder(unpacked.path()), std::vector<std::string>{kTop});
    const fs::path top = unpacked / kTop;
    ASSERT_EQ(FilesUnder(top), PackedFiles());
    EXPECT_FALSE(fs::exists(top / "settings.ini"));
    for (const char* program : {"tarnixget.exe", "tarnixsubs.exe"})
        EXPECT_TRUE(ReadFileBytes(top / program) ==
                    ReadFileBytes(WindowsBuild() + "/bin/" + program))
            << program << " is not the one just built";
    const std::string readme = ReadFileBytes(top / "README.txt");
    EXPECT_TRUE(EveryLineEndsInCrLf(readme)) << readme;
    EXPECT_EQ(readme.find("tarnix.exe ") != std::string::npos, HaveWindow())
        << "the read-me tells of tarnix.exe exactly when it is packed\n"
        << readme;
    for (const std::string& file : PackedFiles())
        if (file.starts_with("licenses/") && !file.ends_with("/")) {
            const std::string text = ReadFileBytes(top / file);
            EXPECT_TRUE(EveryLineEndsInCrLf(text)) << file;
            EXPECT_NE(text.find("Copyright"), std::string::npos) << file;
        }

    // The user's own settings elsewhere: into another folder, unconverted.
    const fs::path roaming = Profile() / "AppData/Roaming/Tarnix";
    const fs::path local = Profile() / "AppData/Local/Tarnix";
    fs::remove_all(local);
    fs::create_directories(roaming);
    TempDir elsewhere;
    std::string folder = "Z:" + elsewhere.path() + "/";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    WriteFile((roaming / "settings.ini").string(), SettingsText(2, 1, folder, 0));

    // An empty settings.ini beside the programs, started from that folder:
    // the defaults (convert with Xvid through the ffmpeg.exe put beside
    // them, save here), and the work files in this folder too.
    WriteFile(top / "settings.ini", "");
    fs::copy_file(WindowsBuild() + "/test-helpers/ffmpeg.exe", top / "ffmpeg.exe");
    const std::string link = PutVbox7Clip("wzip0001", "Portable clip");
    const RunResult get =
        RunExe((top / "tarnixget.exe").string(), {link}, {top.string(), ChildInput::DevNull, true});
    EXPECT_EQ(get.status, 0) << get.output;
    EXPECT_TRUE(ReadFileBytes(top / "Portable clip.avi") == TestClipFlv()) << get.output;
    std::vector<std::string> expected = PackedFiles();
    for (const char* added : {"Portable clip.avi", "ffmpeg.exe", "settings.ini"})
        expected.push_back(added);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesUnder(top), expected) << "work files were left behind";
    EXPECT_TRUE(ListFolder(elsewhere.path()).empty());
    EXPECT_FALSE(fs::exists(local)) << "a work folder was made in the profile";
    EXPECT_EQ(ReadFileBytes(top / "settings.ini"), "");
    fs::remove_all(roaming);
}

// --- the setup ---------------------------------------------------------------

// Installs silently, runs the installed program, then removes it with the
// uninstaller the registry names. The second round leaves a file of the
// user's own in the install folder: the uninstaller removes only its own.
TEST(WindowsPackage, TheSetupInstallsSilentlyAndItsUninstallerRemovesWhatItInstalled) {
    const std::string setup = WindowsBuild() + "/" + kTop + "-setup.exe";
    ASSERT_TRUE(fs::exists(setup)) << setup << " is missing: run scripts/windows";
    const fs::path installed = Wine().folder + "/drive_c/Program Files/Tarnix";
    const fs::path shortcut =
        Wine().folder + "/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarnix.lnk";
    ASSERT_FALSE(fs::exists(installed));
    const fs::path roaming = Profile() / "AppData/Roaming/Tarnix";
    fs::remove_all(roaming);
    std::vector<std::string> everything = PackedFiles();
    everything.push_back("uninstall.exe");
    std::sort(everything.begin(), everything.end());

    struct Round {
        std::string usersFile; // put in the install folder before the uninstaller runs
        std::vector<std::string> left;
    };
    const Round rounds[] = {{"", {}}, {"languages/Mine.ini", {"languages/", "languages/Mine.ini"}}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.usersFile.empty() ? "nothing of the user's" : round.usersFile);
        // The window of the round before keeps its queue there.
        fs::remove_all(roaming);
        // The setup may end before its work under Wine, and a failed one
        // may still end with 0: the files and the key are what count.
        const RunResult install = RunExe(setup, {"/S"}, {"", ChildInput::DevNull, true}, 180s);
        EXPECT_EQ(install.status, 0) << install.output;
        ASSERT_TRUE(WaitFor(
            [&] { return FilesUnder(installed) == everything && UninstallKeyExists(); }, 60s))
            << ::testing::PrintToString(FilesUnder(installed));
        for (const char* program : {"tarnixget.exe", "tarnixsubs.exe"})
            EXPECT_TRUE(ReadFileBytes(installed / program) ==
                        ReadFileBytes(WindowsBuild() + "/bin/" + program))
                << program;
        EXPECT_EQ(fs::exists(shortcut), HaveWindow());
        EXPECT_FALSE(fs::exists(roaming)) << "the setup wrote settings";

        // Registered in the 64-bit view only, with the strings that remove it.
        const std::string uninstaller = "\"C:\\Program Files\\Tarnix\\uninstall.exe\"";
        EXPECT_EQ(UninstallValue("DisplayName"), "Tarnix");
        EXPECT_EQ(UninstallValue("DisplayVersion"), TARNIX_VERSION);
        EXPECT_EQ(UninstallValue("UninstallString"), uninstaller);
        const std::optional<std::string> quiet = UninstallValue("QuietUninstallString");
        EXPECT_EQ(quiet, uninstaller + " /S");
        EXPECT_EQ(UninstallValue("DisplayName", "32"), std::nullopt);

        // The installed program runs from Program Files.
        TempDir dir;
        const RunResult version = RunExe("C:\\Program Files\\Tarnix\\tarnixget.exe", {"--version"},
                                         {dir.path(), ChildInput::DevNull, true});
        EXPECT_EQ(version.status, 0) << version.output;
        EXPECT_EQ(version.output, "tarnixget " TARNIX_VERSION "\r\n");
        // So does the window, on the run's virtual display.
        {
            std::optional<ChildProcess> window =
                ChildProcess::Start({Wine().wine, "C:\\Program Files\\Tarnix\\tarnix.exe"},
                                    {dir.path(), ChildInput::DevNull, true});
            ASSERT_TRUE(window);
            const RunResult found =
                RunProgram(FindProgram("xdotool"),
                           {"search", "--sync", "--onlyvisible", "--name", "^Tarnix 1\\.9\\.0$"},
                           {}, std::chrono::seconds(60));
            EXPECT_EQ(found.status, 0) << "the installed window did not show: " << found.output;
            EXPECT_FALSE(window->TryWait().has_value());
        } // ended here
        // The window keeps its queue in the user's folder, and nothing else:
        // no settings before the settings window's OK.
        for (const std::string& file : FilesUnder(roaming))
            EXPECT_TRUE(file.starts_with("queue/")) << file;

        if (!round.usersFile.empty())
            WriteFile(installed / round.usersFile, "mine\r\n");
        // The quiet string as Windows would start it: the quoted program,
        // then its arguments. The uninstaller copies itself to a temporary
        // folder, starts that copy and ends at once.
        ASSERT_TRUE(quiet && quiet->starts_with("\""));
        const std::size_t close = quiet->find('"', 1);
        ASSERT_NE(close, std::string::npos);
        std::vector<std::string> args;
        std::istringstream words(quiet->substr(close + 1));
        for (std::string word; words >> word;)
            args.push_back(word);
        const RunResult uninstall =
            RunExe(quiet->substr(1, close - 1), args, {"", ChildInput::DevNull, true}, 120s);
        EXPECT_EQ(uninstall.status, 0) << uninstall.output;
        EXPECT_TRUE(WaitFor(
            [&] { return FilesUnder(installed) == round.left && !UninstallKeyExists(); }, 60s))
            << ::testing::PrintToString(FilesUnder(installed));
        EXPECT_EQ(fs::exists(installed), !round.left.empty());
        EXPECT_FALSE(fs::exists(shortcut));
        fs::remove_all(installed);
    }
}

} // namespace
} // namespace tarnix::test
