// A finished file whose save folder lies on another file system than where
// it was made (the work folder on one disk, the clips on another): no rename
// or hard link reaches there, so it is copied, and the file is saved all the
// same. A tmpfs mounted in a test folder is the other file system; mounting
// needs root, so without it these tests are skipped.
#include "core/run/download.hpp"
#include "core/run/save_target.hpp"

#include "support/files.hpp"
#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// Builds `size` bytes from `(i * 131 + i / 4093) % 251`, so values run 0..250 and the pattern
// shifts every 4093 bytes; a copy that drops, repeats or reorders a block will not compare equal.
// Example: i = 0, 1, 2 give 0, 131, 11.
std::string Media(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) % 251);
    return data;
}

// A folder of the test's own with a tmpfs mounted inside it as "disk".
class SaveAcrossFileSystems : public ::testing::Test {
  protected:
    // GTEST_SKIP inside SetUp stops the test body from running. The mount point must exist before
    // mount(), and the 16 MiB size cap still holds the largest test file, which is a little over 2
    // MiB.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        fs::create_directory(disk_);
        if (::mount("tarnix-test", disk_.c_str(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        // This is set only after mount() succeeds, so TearDown unmounts only what this fixture
        // mounted.
        mounted_ = true;
    }
    // TearDown runs before the members are destroyed, so `disk_` is an ordinary directory again by
    // the time `temp_` goes away.
    void TearDown() override {
        if (mounted_)
            ::umount(disk_.c_str());
    }

    // Members initialise in declaration order: `folder_` reads `temp_` and `disk_` reads
    // `folder_`, so these four lines must keep this order.
    test::TempFolder temp_{"tarnix-across"};
    const std::string folder_ = temp_.path();
    const std::string disk_ = folder_ + "/disk";
    bool mounted_ = false;
};

TEST_F(SaveAcrossFileSystems, AFileIsPlacedUnderTheFirstFreeNameThere) {
    struct Case {
        const char* name;
        bool nameTaken;
        std::string placed; // the name it takes on the other disk
    };
    const Case cases[] = {{"a free name", false, "Clip.mp4"},
                          {"a name taken", true, "Clip (2).mp4"}};
    // At 300 KiB the file needs a real copy between the two file systems, not just a rename.
    const std::string media = Media(300 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = folder_ + "/made.mp4";
        // The file is written again in each case because the previous case is expected to have
        // moved it away.
        std::ofstream(from, std::ios::binary) << media;
        if (c.nameTaken)
            std::ofstream(disk_ + "/Clip.mp4") << "another clip";

        EXPECT_EQ(PlaceWithoutReplacing(from, disk_ + "/Clip.mp4", false), disk_ + "/" + c.placed);
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 300 KiB buffers.
        EXPECT_TRUE(test::ReadFile(disk_ + "/" + c.placed) == media);
        EXPECT_FALSE(fs::exists(from)) << "the file stayed where it was made";
        if (c.nameTaken) {
            EXPECT_EQ(test::ReadFile(disk_ + "/Clip.mp4"), "another clip");
        }
        // Emptying the tmpfs lets the next case start with "Clip.mp4" free.
        for (const std::string& name : test::FolderNames(disk_))
            fs::remove(disk_ + "/" + name);
    }
}

// A converter on PATH that copies its input to its output.
class CopyingConverter {
  public:
    // Puts an executable shell script named ffmpeg in `folder/bin` and puts that folder first on
    // PATH. The script takes its last argument as the output and copies `$2` to it. With the
    // arguments "-i $input -y $output", `$2` is the input and the last argument is the output.
    explicit CopyingConverter(const std::string& folder) : folder_(folder + "/bin") {
        fs::create_directory(folder_);
        std::ofstream(folder_ + "/ffmpeg")
            << "#!/bin/sh\nfor a in \"$@\"; do out=\"$a\"; done\ncp \"$2\" \"$out\"\n";
        // owner_all replaces the file's permissions with read, write and execute for the owner,
        // which is what makes the script runnable.
        fs::permissions(folder_ + "/ffmpeg", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        ::setenv("PATH", (folder_ + ":" + saved_).c_str(), 1);
    }
    // Restores the PATH that was saved in the constructor. Copying is deleted so that only one
    // object does this restore.
    ~CopyingConverter() { ::setenv("PATH", saved_.c_str(), 1); }
    CopyingConverter(const CopyingConverter&) = delete;
    CopyingConverter& operator=(const CopyingConverter&) = delete;

  private:
    std::string folder_;
    std::string saved_;
};

// One media file at a fixed address, titled "Clip".
class FileReader final : public LinkReader {
  public:
    // Claims every link and ignores the link it is given. It offers a single mp4 choice at
    // `address_`, titled "Clip", which is the name the cases expect to find saved.
    explicit FileReader(std::string address) : address_(std::move(address)) {}
    std::string_view Name() const override { return "file"; }
    bool Claims(std::string_view, const SiteHosts&) const override { return true; }
    ReadTime When() const override { return ReadTime::InRun; }
    LinkReading Read(std::string_view, const ReadContext&) const override {
        LinkReading reading;
        MediaChoice choice;
        choice.address = address_;
        choice.extension = "mp4";
        reading.info.choices.push_back(choice);
        return reading;
    }
    std::string Title(std::string_view, const ReadContext&) const override { return "Clip"; }

  private:
    std::string address_;
};

// Ignores status, progress and busy calls. AskSavePath returns `answer` whatever arguments it
// gets.
class SavingFrontEnd : public DownloadFrontEnd {
  public:
    void SetStatus(const std::string&) override {}
    void DrawProgress(int, bool) override {}
    void SetBusy(bool) override {}
    std::string AskSavePath(const std::string&, const std::string&, const std::string&) override {
        return answer;
    }
    std::string answer;
};

TEST_F(SaveAcrossFileSystems, AConvertedClipMadeInTheWorkFolderIsSaved) {
    // The 2 MiB plus 17 byte length is odd, so it is not a multiple of any power-of-two buffer
    // size.
    const std::string media = Media(2 * 1024 * 1024 + 17);
    test::LocalServer site;
    // The route has to be registered before Start().
    site.server.Get("/clip.mp4", [&media](const httplib::Request&, httplib::Response& res) {
        res.set_content(media, "video/mp4");
    });
    site.Start();
    const FileReader reader(site.Url("/clip.mp4"));
    const std::string work = folder_ + "/work";
    fs::create_directory(work);
    // The converter lives for the whole test, so PATH points at the script in every case and is
    // restored when the test ends.
    CopyingConverter converter(folder_);

    struct Case {
        const char* name;
        SaveMode mode;
        bool older; // a file of the name stands there already
        std::string saved;
    };
    // In IntoFolder mode an existing name is kept and the new file is numbered. In Ask mode the
    // file the dialog names is replaced.
    const Case cases[] = {
        {"into the save folder", SaveMode::IntoFolder, false, "Clip.mp4"},
        {"into the save folder, the name taken", SaveMode::IntoFolder, true, "Clip (2).mp4"},
        {"over the file the dialog named", SaveMode::Ask, true, "Clip.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.older)
            std::ofstream(disk_ + "/Clip.mp4") << "older";
        Settings settings;
        settings.subtitleMode = SubtitleMode::None;
        // Turning conversion on makes the download pass through the script, so the finished file
        // is first made inside `work`.
        settings.conversionEnabled = 1;
        settings.templateArgs = "-i $input -y $output";
        settings.templateExt = "mp4";
        settings.saveMode = c.mode;
        settings.saveFolder = disk_ + "/";
        SharedState shared;
        SavingFrontEnd frontEnd;
        frontEnd.answer = disk_ + "/Clip.mp4";
        DownloadEnvironment environment;
        // `work` is on the outer file system while the save folder is on the tmpfs, so saving has
        // to cross between them.
        environment.workFolder = work;

        DownloadWorker worker(shared, settings, frontEnd, environment);
        const DownloadOutcome outcome = worker.Run("http://clip.test/1", reader);
        // ASSERT ends the test here, because the checks below read the saved path.
        ASSERT_TRUE(outcome.Succeeded()) << outcome.Describe();
        EXPECT_EQ(outcome.savedPath, disk_ + "/" + c.saved);
        EXPECT_TRUE(test::ReadFile(disk_ + "/" + c.saved) == media);
        if (c.older && c.mode == SaveMode::IntoFolder) {
            EXPECT_EQ(test::ReadFile(disk_ + "/Clip.mp4"), "older");
        }
        // Both the download and the converted file must be gone from `work` once the save is done.
        EXPECT_TRUE(fs::is_empty(work)) << "work files left behind";
        for (const std::string& name : test::FolderNames(disk_))
            fs::remove(disk_ + "/" + name);
    }
}

} // namespace
} // namespace tarnix
