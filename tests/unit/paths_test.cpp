/*
 * Checks how LocateFiles turns a PathInputs value into the places for settings, templates,
 * languages, work and data. Sandbox stands for a whole machine in a temporary folder, and
 * UserInputs points home, prefix and working folder into it with no XDG variables set. Each test
 * writes some files, then checks the FileLocations. A settings.ini in the current folder makes
 * everything portable and kept there; otherwise the XDG base directories, or their defaults under
 * home, are used. Tests that change the process's current folder, environment or language state
 * restore them, because later tests and PortableMode read the real ones.
 */
#include "core/config/paths.hpp"

#include "core/config/lang.hpp"
#include "core/config/settings.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// A temporary folder that stands for a whole machine: a home, a prefix, a
// working folder.
class Sandbox {
  public:
    // mkdtemp swaps the trailing XXXXXX for a unique suffix and creates the folder, writing into
    // pattern, so pattern has to be a writable array and not a string literal.
    Sandbox() {
        char pattern[] = "/tmp/tarnix-paths-test-XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor;
    // remove_all takes the whole tree with it.
    ~Sandbox() {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    // Only builds a path inside the sandbox and creates nothing, unlike Write and Folder.
    fs::path operator/(const std::string& relative) const { return root_ / relative; }
    // Writes a file, creating its folders.
    fs::path Write(const std::string& relative, const std::string& bytes = "") const {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file
        // exists with its bytes before Write returns; the default writes an empty file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Creates the folder and any missing parents, then returns the same path operator/ would give.
    fs::path Folder(const std::string& relative) const {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

// Inputs as a user with a home in the sandbox and no XDG variables would
// have them; the program sits in prefix/bin.
PathInputs UserInputs(const Sandbox& box) {
    PathInputs inputs;
    // Only "work" is created here, so a fresh sandbox holds exactly that one entry, which the Tree
    // check relies on.
    inputs.currentFolder = box.Folder("work");
    inputs.executable = box / "prefix/bin/tarnixget";
    inputs.home = (box / "home").string();
    // A folder that is never created, so no system data folder can be found and results stay
    // inside the sandbox.
    inputs.dataDirs = (box / "nowhere").string();
    return inputs;
}

// Lists every entry under root as a path relative to it, sorted, so whole trees compare equal
// whatever order the iterator walks them in.
std::vector<fs::path> Tree(const fs::path& root) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.push_back(fs::relative(entry.path(), root));
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(Paths, SettingsInTheCurrentFolderKeepEverythingThere) {
    Sandbox box;
    PathInputs inputs = UserInputs(box);
    box.Write("work/settings.ini", "[tarnix]\n");
    // Files of the XDG places must not draw anything away from the folder.
    box.Write("home/.config/tarnix/settings.ini", "[tarnix]\n");
    box.Write("home/.config/tarnix/templates.ini", "[Templates]\n");
    box.Write("prefix/share/tarnix/templates.ini", "[Templates]\n");

    const FileLocations at = LocateFiles(inputs);
    EXPECT_TRUE(at.portable);
    EXPECT_EQ(at.settingsFile, box / "work/settings.ini");
    // templates.ini was never written in work, yet it is expected there: in portable mode nothing
    // is looked up elsewhere.
    EXPECT_EQ(at.templatesFile, box / "work/templates.ini");
    EXPECT_EQ(at.languageFolders, std::vector<fs::path>{box / "work/languages"});
    EXPECT_EQ(at.workFolder, box / "work");
    EXPECT_EQ(at.dataFolder, box / "work");
}

TEST(Paths, TheCurrentDirectoryIsNamedAsToday) {
    // The process's own inputs leave the current folder unnamed, so the
    // portable paths are the relative ones the program always used.
    Sandbox box;
    PathInputs inputs = UserInputs(box);
    // The current folder is restored before any check. That way a failure does not leave later
    // tests running inside a folder the Sandbox destructor is about to delete.
    const fs::path before = fs::current_path();
    fs::current_path(box.Folder("work"));
    box.Write("work/settings.ini", "[tarnix]\n");
    // With currentFolder empty, the process's real current folder is looked at, and the paths come
    // back relative.
    inputs.currentFolder.clear();
    const FileLocations at = LocateFiles(inputs);
    // PortableMode is read while the process still stands in the sandbox's work folder.
    const bool portable = PortableMode();
    fs::current_path(before);

    EXPECT_TRUE(portable);
    EXPECT_TRUE(at.portable);
    EXPECT_EQ(at.settingsFile, fs::path("settings.ini"));
    EXPECT_EQ(at.templatesFile, fs::path("templates.ini"));
    EXPECT_EQ(at.languageFolders, std::vector<fs::path>{fs::path("languages")});
    EXPECT_TRUE(at.workFolder.empty());
    EXPECT_FALSE(PortableMode()); // the test's own folder holds no settings.ini
}

TEST(Paths, WithoutSettingsInTheFolderTheBaseDirectoriesAreUsed) {
    // Values are paths inside the sandbox; an empty one leaves the variable unset, and one
    // starting with '@' is passed as a relative path.
    struct Case {
        const char* name;
        const char* configHome;
        const char* dataHome;
        const char* cacheHome;
        const char* settings;
        const char* userLanguages;
        const char* work;
    };
    const Case cases[] = {
        {"defaults", "", "", "", "home/.config/tarnix/settings.ini",
         "home/.local/share/tarnix/languages", "home/.cache/tarnix"},
        {"variables", "cfg", "data", "cache", "cfg/tarnix/settings.ini", "data/tarnix/languages",
         "cache/tarnix"},
        // Relative values are not base directories: the defaults apply.
        {"relative", "@cfg", "@data", "@cache", "home/.config/tarnix/settings.ini",
         "home/.local/share/tarnix/languages", "home/.cache/tarnix"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        PathInputs inputs = UserInputs(box);
        // "" stays empty, "@cfg" becomes the relative "cfg", and "cfg" becomes the sandbox's
        // absolute cfg folder.
        auto variable = [&box](std::string value) {
            if (value.empty())
                return value;
            if (value.front() == '@')
                return value.substr(1);
            return (box / value).string();
        };
        inputs.configHome = variable(c.configHome);
        inputs.dataHome = variable(c.dataHome);
        inputs.cacheHome = variable(c.cacheHome);

        const FileLocations at = LocateFiles(inputs);
        EXPECT_FALSE(at.portable) << c.name;
        EXPECT_EQ(at.settingsFile, box / c.settings) << c.name;
        ASSERT_FALSE(at.languageFolders.empty()) << c.name;
        EXPECT_EQ(at.languageFolders.front(), box / c.userLanguages) << c.name;
        EXPECT_EQ(at.workFolder, box / c.work) << c.name;
        // Working out the places creates none of them.
        EXPECT_EQ(Tree(box.root()), std::vector<fs::path>{"work"}) << c.name;
    }
}

TEST(Paths, UserTemplatesWinOverInstalledOnes) {
    Sandbox box;
    PathInputs inputs = UserInputs(box);
    // A colon-separated list like XDG_DATA_DIRS, with usr/local/share before usr/share. The checks
    // below add files one by one, in order of rising rank: later XDG folder, earlier XDG folder,
    // the prefix, then the user's config.
    inputs.dataDirs = (box / "usr/local/share").string() + ":" + (box / "usr/share").string();

    // Nothing anywhere: the user's path, which does not exist (built-in template).
    EXPECT_EQ(LocateFiles(inputs).templatesFile, box / "home/.config/tarnix/templates.ini");

    box.Write("usr/share/tarnix/templates.ini");
    EXPECT_EQ(LocateFiles(inputs).templatesFile, box / "usr/share/tarnix/templates.ini");

    // An earlier folder of XDG_DATA_DIRS wins over a later one.
    box.Write("usr/local/share/tarnix/templates.ini");
    EXPECT_EQ(LocateFiles(inputs).templatesFile, box / "usr/local/share/tarnix/templates.ini");

    // The program's own prefix wins over XDG_DATA_DIRS.
    box.Write("prefix/share/tarnix/templates.ini");
    EXPECT_EQ(LocateFiles(inputs).templatesFile, box / "prefix/share/tarnix/templates.ini");

    box.Write("home/.config/tarnix/templates.ini");
    EXPECT_EQ(LocateFiles(inputs).templatesFile, box / "home/.config/tarnix/templates.ini");
}

TEST(Paths, DataBesideTheProgramIsFoundWithoutAnyVariable) {
    Sandbox box;
    PathInputs inputs = UserInputs(box);
    // With dataDirs empty the real system folders are searched, which is why the loop below also
    // accepts them.
    inputs.dataDirs.clear(); // the defaults: /usr/local/share:/usr/share
    box.Write("prefix/share/tarnix/templates.ini");
    box.Folder("prefix/share/tarnix/languages");

    const FileLocations at = LocateFiles(inputs);
    EXPECT_EQ(at.templatesFile, box / "prefix/share/tarnix/templates.ini");
    ASSERT_FALSE(at.installedDataFolders.empty());
    EXPECT_EQ(at.installedDataFolders.front(), box / "prefix/share/tarnix");
    // The user's language folder comes first and the prefix's second, so a user file shadows an
    // installed one of the same name.
    ASSERT_GE(at.languageFolders.size(), 2u);
    EXPECT_EQ(at.languageFolders[0], box / "home/.local/share/tarnix/languages");
    EXPECT_EQ(at.languageFolders[1], box / "prefix/share/tarnix/languages");
    // Only the prefix and the default system folders can be installed data.
    for (const fs::path& folder : at.installedDataFolders)
        EXPECT_TRUE(folder == box / "prefix/share/tarnix" ||
                    folder == fs::path("/usr/local/share/tarnix") ||
                    folder == fs::path("/usr/share/tarnix"))
            << folder;
}

// FindLanguageFolder is expected to return the first folder in the list that holds the named file.
// For "default", which no folder holds as a file, the expected result is the first folder of the
// list; an empty list gives an empty path.
TEST(Paths, TheUsersLanguageFileWinsOnEqualNames) {
    Sandbox box;
    PathInputs inputs = UserInputs(box);
    box.Write("home/.local/share/tarnix/languages/English.ini", "[Main]\nStop=Halt\n");
    box.Write("prefix/share/tarnix/languages/English.ini", "[Main]\nStop=Stop\n");
    box.Write("prefix/share/tarnix/languages/Deutsch.ini", "[Main]\nStop=Anhalten\n");
    const FileLocations at = LocateFiles(inputs);

    EXPECT_EQ(FindLanguageFolder(at.languageFolders, "English.ini"),
              box / "home/.local/share/tarnix/languages");
    EXPECT_EQ(FindLanguageFolder(at.languageFolders, "Deutsch.ini"),
              box / "prefix/share/tarnix/languages");
    EXPECT_EQ(FindLanguageFolder(at.languageFolders, "default"),
              box / "home/.local/share/tarnix/languages");
    EXPECT_TRUE(FindLanguageFolder({}, "English.ini").empty());

    // The texts the program shows follow the same rule.
    const std::vector<fs::path> before = LanguageFolders();
    const std::string file = CurrentLanguageFile();
    SetLanguageFolders(at.languageFolders);
    SetLanguageFile("English.ini");
    const std::string english = LangString("Main", "Stop");
    SetLanguageFile("Deutsch.ini");
    const std::string deutsch = LangString("Main", "Stop");
    SetLanguageFolders(before);
    SetLanguageFile(file);
    EXPECT_EQ(english, "Halt");
    EXPECT_EQ(deutsch, "Anhalten");
}

TEST(Paths, SettingsAndTemplatesAreReadWhereTheyLive) {
    Sandbox box;
    PathInputs inputs = UserInputs(box);
    box.Write("home/.config/tarnix/settings.ini", "[tarnix]\noutput=MP4\nlang=English.ini\n");
    // Each template line holds the arguments, a tab, then the file extension; output=MP4 picks the
    // MP4 line, so templateExt becomes "mp4", and the names keep the file's order.
    box.Write("prefix/share/tarnix/templates.ini",
              "[Templates]\nXvid=-i $input x $output\tavi\nMP4=-i $input -c:v libx264 "
              "$output\tmp4\n");
    const SettingsFiles files = SettingsFilesOf(LocateFiles(inputs));

    Settings settings;
    const SettingsFileView view = LoadSettings(settings, files);
    EXPECT_EQ(settings.templateExt, "mp4");
    EXPECT_EQ(view.templateNames, (std::vector<std::string>{"Xvid", "MP4"}));
    EXPECT_EQ(ReadLanguageSetting(files), "English.ini");
}

// Locating creates nothing. Each Ensure call creates only its own folder: the work folder under
// .cache, and the settings folder only when asked before saving.
TEST(Paths, FoldersAreCreatedOnlyWhenAsked) {
    Sandbox box;
    const FileLocations at = LocateFiles(UserInputs(box));
    EXPECT_FALSE(fs::exists(box / "home"));

    std::string why;
    ASSERT_TRUE(EnsureWorkFolder(at, &why)) << why;
    EXPECT_TRUE(fs::is_directory(box / "home/.cache/tarnix"));
    EXPECT_FALSE(fs::exists(box / "home/.config"));

    ASSERT_TRUE(EnsureSettingsFolder(at));
    ASSERT_TRUE(SaveSettingsFile(StoredSettings{}, SettingsFilesOf(at)));
    EXPECT_TRUE(fs::is_regular_file(box / "home/.config/tarnix/settings.ini"));

    // A file where the folder should be: the reason is told.
    FileLocations blocked = at;
    // A regular file named "file" stands where a folder is needed, so creating "file/tarnix" fails
    // and a reason is written into why.
    box.Write("file");
    blocked.workFolder = box / "file/tarnix";
    why.clear();
    EXPECT_FALSE(EnsureWorkFolder(blocked, &why));
    EXPECT_FALSE(why.empty());
}

// The process's own inputs come from its environment.
class ProcessInputs : public ::testing::Test {
  protected:
    // Records each variable, with nullopt for one that is unset, so TearDown can tell unset apart
    // from set-to-empty.
    void SetUp() override {
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS"}) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    // Puts back every recorded variable, overwriting the test's value or unsetting it if it was
    // unset before, so the test may change them freely.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(ProcessInputs, ComeFromTheEnvironmentAndTheRunningProgram) {
    Sandbox box;
    ::setenv("HOME", (box / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (box / "cfg").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CACHE_HOME", (box / "cache").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (box / "share").c_str(), 1);
    box.Write("share/tarnix/templates.ini");

    // The executable is the running test binary, and currentFolder is left empty, so the real
    // current folder is consulted.
    const PathInputs inputs = ProcessPathInputs();
    EXPECT_EQ(inputs.executable.filename(), "tarnix_unit_tests");
    EXPECT_TRUE(inputs.currentFolder.empty());

    const fs::path before = fs::current_path();
    fs::current_path(box.Folder("empty"));
    // Run in an empty folder so no settings.ini makes the result portable; XDG_DATA_HOME is unset,
    // so languages and data fall back to home/.local/share.
    const FileLocations at = CurrentLocations();
    fs::current_path(before);
    EXPECT_FALSE(at.portable);
    EXPECT_EQ(at.settingsFile, box / "cfg/tarnix/settings.ini");
    EXPECT_EQ(at.templatesFile, box / "share/tarnix/templates.ini");
    EXPECT_EQ(at.languageFolders.front(), box / "home/.local/share/tarnix/languages");
    EXPECT_EQ(at.workFolder, box / "cache/tarnix");
    EXPECT_EQ(at.dataFolder, box / "home/.local/share/tarnix");
}

} // namespace
} // namespace tarnix
