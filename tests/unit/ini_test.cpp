/*
 * Exercises IniFile: how Open reads the file's syntax, letter case and encodings, and what the Get
 * calls, SelectGroup and KeysOfGroup then return. It also covers how Create, the Set calls and
 * Close write the file back. Each case writes bytes into a fresh temporary folder, opens them, and
 * compares the values read or the bytes written. The written form is the mark, CRLF line ends and
 * "key = value" lines, with existing lines kept in place and new keys added at the end of their
 * group. Failure cases check that Close reports false and that the old file and the folder's
 * entries stay as they were.
 */
#include "core/config/ini.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// The three bytes every written file starts with. As the read cases show, a file starting with
// them is read as UTF-8, and one without them as ISO 8859-1.
const std::string kMark = "\xEF\xBB\xBF";

class TempFolder {
  public:
    TempFolder() {
        // mkdtemp replaces the Xs in place and creates the folder, so the pattern must be a
        // writable array, not a string literal.
        char pattern[] = "/tmp/tarnix-ini-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing inside a destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

void WriteBytes(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // bytes are on disk before the next line opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const fs::path& path) {
    // Binary mode keeps CR bytes, which the checks of the written form compare exactly.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    // The lists show that no temporary file was left beside the settings.
    std::sort(names.begin(), names.end());
    return names;
}

struct ReadCase {
    const char* what;
    std::string file;
    const char* group;
    const char* key;
    const char* expected; // nullptr: the key is missing and the default comes back
};

TEST(IniFileRead, FollowsTheFileSyntax) {
    // Read rules shown by these cases: a key and its value lose the blanks and tabs around them
    // but keep the inner ones, and only the first '=' splits a line. A ';' after blanks starts a
    // comment, while '#' does not. The group name ends at the first ']' and is not trimmed. ASCII
    // letters in group and key names match in any case, Cyrillic ones only in the same case. Among
    // duplicate keys or groups, the first wins.
    const ReadCase cases[] = {
        {"no blanks", "[g]\r\nk=v\r\n", "g", "k", "v"},
        {"one space each side", "[g]\r\nk = v\r\n", "g", "k", "v"},
        {"tabs around, blanks after", "[g]\r\nk\t=\tv \t \r\n", "g", "k", "v"},
        {"LF line ends", "[g]\nk=v\n", "g", "k", "v"},
        {"CR line ends", "[g]\rk=v\r", "g", "k", "v"},
        {"empty and indented lines", "\r\n\r\n  \t[g]\n\n\r\r   \tk=v", "g", "k", "v"},
        {"blanks inside a key", "[g]\nmy key \t= v", "g", "my key", "v"},
        {"second equals sign in the value", "[g]\nk=a=b = c", "g", "k", "a=b = c"},
        {"semicolon inside a value", "[g]\nk=a ; b", "g", "k", "a ; b"},
        {"tab inside a value", "[g]\nk=a\tb", "g", "k", "a\tb"},
        {"line without equals sign", "[g]\nflag\nk=v", "g", "flag", ""},
        {"empty value", "[g]\nk=", "g", "k", ""},
        {"value of blanks only", "[g]\nk= \t ", "g", "k", ""},
        {"empty key", "[g]\n=v", "g", "", "v"},
        {"hash has no meaning", "[g]\n#k=v", "g", "#k", "v"},
        {"comment line is no key", "[g]\n;k=1\n; k=2\n  ;k=3\nk=4", "g", "k", "4"},
        {"only a comment", "[g]\n;k=1", "g", "k", nullptr},
        {"text after the bracket", "[g] more ] text\nk=v", "g", "k", "v"},
        {"group named by the brackets only", "[g] more\nk=v", "g] more", "k", nullptr},
        {"missing bracket", "[g\nk=v", "g", "k", "v"},
        {"no trimming inside brackets", "[ g ]\nk=v", "g", "k", nullptr},
        {"blanks kept inside brackets", "[ g ]\nk=v", " g ", "k", "v"},
        {"group in capitals", "[MAIN]\nk=v", "Main", "k", "v"},
        {"key in capitals", "[g]\nSTOP=v", "g", "stop", "v"},
        {"Cyrillic key in another case", "\xEF\xBB\xBF[g]\nКлюч=v", "g", "ключ", nullptr},
        {"Cyrillic key in the same case", "\xEF\xBB\xBF[g]\nКлюч=v", "g", "Ключ", "v"},
        {"first key wins", "[g]\nk=1\nK=2", "g", "k", "1"},
        {"first group wins", "[g]\nk=1\n[G]\nk=2\nj=3", "g", "j", nullptr},
        {"key of another group", "[a]\nk=1\n[b]\nj=2", "a", "j", nullptr},
        {"key of a later group", "[a]\nk=1\n[b]\nj=2", "b", "j", "2"},
        {"lines before the first group", "k=top\n[g]\nk=in", "", "k", "top"},
        {"group lines end the first part", "[g]\nk=in", "", "k", nullptr},
        {"missing group", "[g]\nk=v", "h", "k", nullptr},
        {"empty file", "", "g", "k", nullptr},
        {"ISO 8859-1 without mark", "[g]\nk=caf\xE9 \xA0", "g", "k", "caf\xC3\xA9 \xC2\xA0"},
        {"UTF-8 after the mark", "\xEF\xBB\xBF[g]\nk=Стоп", "g", "k", "Стоп"},
        {"mark then a group at once", "\xEF\xBB\xBF\r\n[g]\r\nk = v\r\n", "g", "k", "v"},
        {"invalid UTF-8 after the mark",
         "\xEF\xBB\xBF[g]\nk=a\xFF"
         "b",
         "g", "k",
         "a\xEF\xBF\xBD"
         "b"},
        {"UTF-8 without mark is ISO 8859-1", "[g]\nk=\xD0\x96", "g", "k", "\xC3\x90\xC2\x96"},
        {"short file is ISO 8859-1", "k\xEF", "", "k\xC3\xAF", ""},
    };
    TempFolder folder;
    const fs::path path = folder / "case.ini";
    // Keys above the first group line belong to the group named by the empty string. The same path
    // is rewritten for each case and opened by a fresh IniFile, so nothing carries over between
    // cases.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.file);
        IniFile ini;
        ini.Open(path);
        ini.SelectGroup(c.group);
        // "<default>" is in no case's file, so a missing key can never pass for a present one.
        EXPECT_EQ(ini.GetString(c.key, "<default>"), c.expected ? c.expected : "<default>");
    }
}

TEST(IniFileRead, ReadsIntegersFromTheStartOfTheValue) {
    // GetInt takes an optional sign and the leading digits and stops at the first other character,
    // so "12abc" gives 12 and "1 000" gives 1. No digits give 0, numbers beyond 32 bits clamp to
    // INT_MAX or INT_MIN, and only a missing key gives the default -1.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"k=12abc", 12},
        {"k= -5", -5},
        {"k=+7", 7},
        {"k=abc", 0},
        {"k=", 0},
        {"k", 0},
        {"k=1 000", 1},
        {"k=99999999999", INT_MAX},
        {"k=-99999999999", INT_MIN},
        {"j=3", -1},
    };
    TempFolder folder;
    const fs::path path = folder / "int.ini";
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        WriteBytes(path, std::string("[g]\n") + line);
        IniFile ini;
        ini.Open(path);
        ini.SelectGroup("g");
        EXPECT_EQ(ini.GetInt("k", -1), expected);
    }
}

TEST(IniFileRead, MissingFileAndPendingGroupGiveDefaults) {
    TempFolder folder;
    IniFile ini;
    ini.Open(folder / "missing.ini");
    // A missing file reads as empty: a named group is reported missing, while the empty name, the
    // part above any group line, always exists.
    EXPECT_FALSE(ini.SelectGroup("g"));
    EXPECT_EQ(ini.GetString("k", "d"), "d");
    EXPECT_EQ(ini.GetInt("k", 5), 5);
    EXPECT_TRUE(ini.KeysOfGroup().empty());
    EXPECT_TRUE(ini.SelectGroup(""));

    // Something that exists but cannot be read (here a folder) reads as an
    // empty file, and is never replaced by the few keys written to it.
    IniFile onFolder;
    onFolder.Open(folder.path());
    EXPECT_EQ(onFolder.GetString("k", "d"), "d");
    onFolder.SelectGroup("g");
    onFolder.SetString("k", "v");
    // Close fails because a folder cannot be replaced by the written file.
    EXPECT_FALSE(onFolder.Close());
    EXPECT_TRUE(fs::is_directory(folder.path()));
}

TEST(IniFileRead, SelectGroupReportsWhetherTheGroupExists) {
    TempFolder folder;
    WriteBytes(folder / "g.ini", "k=0\n[one]\nk=1\n[Two]\nk=2\n");
    IniFile ini;
    ini.Open(folder / "g.ini");
    // TWO finds [Two] because group names match in any case. After a missing group is selected,
    // every Get gives its default until another group is chosen.
    EXPECT_TRUE(ini.SelectGroup("TWO"));
    EXPECT_EQ(ini.GetInt("k", -1), 2);
    EXPECT_FALSE(ini.SelectGroup("three"));
    EXPECT_EQ(ini.GetInt("k", -1), -1);
    EXPECT_TRUE(ini.SelectGroup(""));
    EXPECT_EQ(ini.GetInt("k", -1), 0);
}

TEST(IniFileRead, KeysOfGroupListsOnlyTheCurrentGroup) {
    TempFolder folder;
    WriteBytes(folder / "keys.ini",
               "top=1\n[Templates]\nXvid=a\n; MP3=commented\nMP4 = b\n\nflag\nxvid=dup\n"
               "[Other]\nOgg=c\n");
    IniFile ini;
    ini.Open(folder / "keys.ini");
    ini.SelectGroup("templates");
    // Keys are listed in file order. The comment line is left out, a line without '=' counts as a
    // key, and xvid is listed beside Xvid, so the list holds every key line, not only the distinct
    // keys.
    EXPECT_EQ(ini.KeysOfGroup(), (std::vector<std::string>{"Xvid", "MP4", "flag", "xvid"}));
    ini.SelectGroup("");
    EXPECT_EQ(ini.KeysOfGroup(), (std::vector<std::string>{"top"}));
    ini.SelectGroup("Other");
    EXPECT_EQ(ini.KeysOfGroup(), (std::vector<std::string>{"Ogg"}));
    ini.SelectGroup("none");
    EXPECT_TRUE(ini.KeysOfGroup().empty());
}

TEST(IniFileWrite, CreatedFileHoldsTheMarkGroupAndKeysInOrder) {
    TempFolder folder;
    const fs::path path = folder / "settings.ini";
    IniFile ini;
    ini.Create(path);
    // A created file starts out empty, so the group does not exist yet. Its group line is written
    // with the first key put into it.
    EXPECT_FALSE(ini.SelectGroup("tarnix"));
    ini.SetInt("subs", 0);
    ini.SetString("saveto", "D:\\Video\\");
    ini.SetInt("buffer", -64);
    EXPECT_TRUE(ini.Close());
    // Each line ends in CRLF, and the keys follow in the order they were set.
    EXPECT_EQ(ReadBytes(path), kMark + "\r\n[tarnix]\r\nsubs = 0\r\nsaveto = D:\\Video\\\r\n"
                                       "buffer = -64\r\n");
    // Only settings.ini remains, so any file used for the writing is gone after Close.
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

TEST(IniFileWrite, ChangedFileIsWrittenBackInTheWrittenForm) {
    TempFolder folder;
    const fs::path path = folder / "edit.ini";
    WriteBytes(path, "top=1\n\n  ;note\n[a] old text\n;  two spaces\nk=v  \nx=caf\xE9\n[b]\nj=2\n");
    IniFile ini;
    ini.Open(path);
    ini.SelectGroup("A");
    ini.SetString("K", "new");  // replaces, the key takes the case given here
    ini.SetString("added", ""); // goes to the end of group a, before [b]
    ini.SelectGroup("");
    ini.SetInt("first", 7); // goes before the first group line
    ini.SelectGroup("c");
    ini.SetString("z", "Стоп"); // the pending group is appended at the end
    ini.SetString("z2", "x");
    EXPECT_TRUE(ini.Close());
    // Close rewrites every line in the written form, not only the changed ones. Blanks around '='
    // become one space on each side and trailing blanks go. The indented comment becomes "; note",
    // and empty lines and text after a group's ']' disappear. The ISO 8859-1 value is written as
    // UTF-8 after the mark.
    EXPECT_EQ(ReadBytes(path), kMark + "\r\n"
                                       "top = 1\r\n"
                                       "; note\r\n"
                                       "first = 7\r\n"
                                       "[a]\r\n"
                                       ";  two spaces\r\n"
                                       "K = new\r\n"
                                       "x = caf\xC3\xA9\r\n"
                                       "added = \r\n"
                                       "[b]\r\n"
                                       "j = 2\r\n"
                                       "[c]\r\n"
                                       "z = Стоп\r\n"
                                       "z2 = x\r\n");
}

TEST(IniFileWrite, WrittenFileReadsBackTheSameValues) {
    TempFolder folder;
    const fs::path path = folder / "round.ini";
    {
        // The IniFile leaves its block without Close, so its destructor must write the file for
        // the reads below to see the values.
        IniFile ini;
        ini.Create(path);
        ini.SelectGroup("Main");
        ini.SetString("Stop", "Стоп; = [x]");
        ini.SetString("Break", "one\r\ntwo\nthree");
        ini.SetString("Tab", "a\tb");
    }
    IniFile ini;
    ini.Open(path);
    ini.SelectGroup("main");
    // The value keeps its ';', '=' and brackets, because only the first '=' splits a line and ';'
    // starts a comment only at the beginning of a line.
    EXPECT_EQ(ini.GetString("stop", ""), "Стоп; = [x]");
    // A line break cannot split the value into lines of its own.
    EXPECT_EQ(ini.GetString("Break", ""), "one  two three");
    EXPECT_EQ(ini.GetString("Tab", ""), "a\tb");
    EXPECT_EQ(ini.KeysOfGroup(), (std::vector<std::string>{"Stop", "Break", "Tab"}));
}

TEST(IniFileWrite, FileOnlyReadIsLeftUntouched) {
    TempFolder folder;
    const fs::path path = folder / "read.ini";
    const std::string original = "k=v\n;c\n\n[g]\nj = 1";
    WriteBytes(path, original);
    {
        IniFile ini;
        ini.Open(path);
        ini.SelectGroup("g");
        ini.GetString("j", "");
        ini.SelectGroup("pending");
        EXPECT_TRUE(ini.Close());
    }
    // Reading, and selecting a group that stays empty, write nothing. The file keeps its LF ends
    // and gets no mark.
    EXPECT_EQ(ReadBytes(path), original);
}

TEST(IniFileWrite, CreateLeavesTheOldFileUntilClose) {
    TempFolder folder;
    const fs::path path = folder / "settings.ini";
    WriteBytes(path, "[tarnix]\nsubs=1\n");
    IniFile ini;
    ini.Create(path);
    ini.SelectGroup("tarnix");
    ini.SetInt("subs", 2);
    // Create does not touch the disk, so the old content stays until Close replaces it.
    EXPECT_EQ(ReadBytes(path), "[tarnix]\nsubs=1\n");
    ini.Close();
    EXPECT_EQ(ReadBytes(path), kMark + "\r\n[tarnix]\r\nsubs = 2\r\n");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"settings.ini"});

    // Created anew and closed without writes: the file is empty.
    ini.Create(path);
    ini.Close();
    // With no keys written, not even the mark is written.
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

TEST(IniFileWrite, OpeningAnotherFileWritesTheFirst) {
    TempFolder folder;
    IniFile ini;
    ini.Create(folder / "one.ini");
    ini.SelectGroup("g");
    ini.SetString("k", "1");
    // Open first writes the pending changes of the file open until then. Reopening the same path
    // and reading the value back shows that this write happened before the read.
    ini.Open(folder / "one.ini");
    ini.SelectGroup("g");
    EXPECT_EQ(ini.GetString("k", ""), "1");
}

TEST(IniFileWrite, KeepsPermissionsAndSymbolicLinks) {
    TempFolder folder;
    const fs::path real = folder / "real.ini";
    const fs::path link = folder / "settings.ini";
    WriteBytes(real, "[g]\nk=1\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // The link's target is relative, so it resolves against the link's own folder.
    fs::create_symlink("real.ini", link);

    IniFile ini;
    ini.Open(link);
    ini.SelectGroup("g");
    ini.SetString("k", "2");
    EXPECT_TRUE(ini.Close());

    EXPECT_TRUE(fs::is_symlink(link));
    // The write went through the link into the file it names, and the link itself was not replaced
    // by a regular file.
    EXPECT_EQ(ReadBytes(real), kMark + "\r\n[g]\r\nk = 2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The rewritten file keeps the mode it had before.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFileWrite, WritesWithoutAFileAreIgnored) {
    TempFolder folder;
    {
        IniFile never;
        never.SelectGroup("g");
        never.SetString("k", "v");
        // An IniFile that never had a file ignores writes, and its Close reports success because
        // there is nothing to save.
        EXPECT_TRUE(never.Close());
    }
    // The folder does not exist, so nothing can be created.
    IniFile ini;
    ini.Create(folder / "no-such-folder" / "settings.ini");
    ini.SelectGroup("g");
    ini.SetString("k", "v");
    // The value is not even kept in memory: reading it right after the write gives the default.
    EXPECT_EQ(ini.GetString("k", "d"), "d");
    EXPECT_FALSE(ini.Close());
    EXPECT_TRUE(FolderEntries(folder.path()).empty());
}

TEST(IniFileWrite, MissingFileIsCreatedOnCloseAfterWrites) {
    TempFolder folder;
    IniFile ini;
    // Open remembers a missing path, so writes made afterwards create the file on Close.
    ini.Open(folder / "new.ini");
    ini.SelectGroup("g");
    ini.SetString("k", "v");
    EXPECT_TRUE(ini.Close());
    EXPECT_EQ(ReadBytes(folder / "new.ini"), kMark + "\r\n[g]\r\nk = v\r\n");
}

// Restores a resource limit and the SIGXFSZ disposition when it goes.
class FileSizeLimit {
  public:
    // Only the soft limit is lowered and the hard one is kept, so the destructor can raise it back
    // without privilege. SIGXFSZ is ignored so that a write past the limit fails with an error
    // instead of ending the test process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    // The limit and the SIGXFSZ handler as they were before construction; the destructor puts both
    // back.
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// A write that fails half-way (the file size limit stops it, for root as
// well) leaves the old file as it was and no temporary file behind.
TEST(IniFileWrite, FailedWriteKeepsTheOldFile) {
    TempFolder folder;
    const fs::path path = folder / "settings.ini";
    const std::string original = "[tarnix]\nsubs=1\nbuffer=64\n";
    WriteBytes(path, original);
    // Both ways of starting are tried. A created file's write replaces the whole old file, and an
    // opened one's write carries the old keys along.
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "Create" : "Open");
        IniFile ini;
        create ? ini.Create(path) : ini.Open(path);
        ini.SelectGroup("tarnix");
        // With a 4096-byte value the new file is well over the 1024-byte limit, while the 26-byte
        // original is well under it.
        ini.SetString("saveto", std::string(4096, 'x'));
        bool closed = true;
        {
            // The limit holds only around Close, so the test's own writes and the reads afterwards
            // are not limited.
            const FileSizeLimit limit(1024);
            closed = ini.Close();
        }
        EXPECT_FALSE(closed);
        EXPECT_EQ(ReadBytes(path), original);
        EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
    }
}

// The same with a really full disk: a tiny tmpfs, filled up. Mounting needs
// root; elsewhere the test is skipped.
TEST(IniFileWrite, FullDiskKeepsTheOldFile) {
    TempFolder folder;
    const fs::path mountPoint = folder / "disk";
    fs::create_directory(mountPoint);
    if (::mount("tarnix-test", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Declared after the folder, so it is destroyed first and the tmpfs is unmounted before
    // TempFolder removes the folder.
    struct Unmount {
        const fs::path& at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mountPoint};
    const fs::path path = mountPoint / "settings.ini";
    const std::string original = "[tarnix]\nsubs=1\n";
    WriteBytes(path, original);
    {
        // Fill every free block.
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // The loop writes at most sixteen 4096-byte blocks and stops at the first failed write. A
        // 16k tmpfs that already holds the settings file fills up before the sixteenth block.
        for (int i = 0; i < 16 && filler; ++i)
            filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
    }
    IniFile ini;
    ini.Open(path);
    ini.SelectGroup("tarnix");
    // An 8192-byte value cannot fit into the full disk, so Close fails during the write.
    ini.SetString("saveto", std::string(8192, 'x'));
    EXPECT_FALSE(ini.Close());
    EXPECT_EQ(ReadBytes(path), original);
    // Only the filler and the old file remain: the failed write left no temporary file.
    EXPECT_EQ(FolderEntries(mountPoint), (std::vector<std::string>{"filler", "settings.ini"}));
}

} // namespace
} // namespace tarnix
