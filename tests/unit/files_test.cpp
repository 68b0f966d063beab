#include "core/platform/files.hpp"
#include "core/platform/process.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The files in a folder, but for an ext4 image's lost+found.
long FilesIn(const fs::path& folder) {
    return std::count_if(
        fs::directory_iterator(folder), fs::directory_iterator(),
        [](const fs::directory_entry& e) { return e.path().filename() != "lost+found"; });
}

// Runs a program to its end; true when it exits with 0.
bool Runs(const std::vector<std::string>& argv) {
    auto child = ChildProcess::Start(argv);
    if (!child)
        return false;
    child->ReadAll();
    return child->Wait() == 0;
}

// A folder with a small file system mounted in it: another file system than
// the temporary folder's, so that a rename into it fails with EXDEV. A tmpfs
// refuses a write that does not fit at once; an ext4 image (mounted through
// a loop device) accepts writes that the copy's own size check must catch.
class OtherFileSystem {
  public:
    OtherFileSystem(const fs::path& folder, const std::string& size, bool ext4 = false)
        : folder_(folder) {
        fs::create_directory(folder_);
        if (!ext4) {
            mounted_ =
                ::mount("tarnix-test", folder_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
            return;
        }
        const std::string image = folder_.string() + ".img";
        mounted_ = Runs({"truncate", "-s", size, image}) && Runs({"mkfs.ext4", "-q", image}) &&
                   Runs({"mount", "-o", "loop", image, folder_.string()});
        fs::remove(image); // the loop device holds it while mounted
    }
    ~OtherFileSystem() {
        if (mounted_)
            ::umount(folder_.c_str());
    }
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;

    bool mounted() const { return mounted_; }

  private:
    fs::path folder_;
    bool mounted_ = false;
};

class MoveAcrossFileSystems : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        char pattern[] = "/tmp/tarnix-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        if (!folder_.empty())
            fs::remove_all(folder_);
    }

    fs::path folder_;
};

TEST_F(MoveAcrossFileSystems, CopiesThenReplacesAndRemovesTheSource) {
    OtherFileSystem disk(folder_ / "disk", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string media(300 * 1024, 'm');
    Write(folder_ / "clip.flv", media);
    Write(folder_ / "disk/clip.flv", "older");

    EXPECT_TRUE(MoveFileReplacing(folder_ / "clip.flv", folder_ / "disk/clip.flv"));
    EXPECT_TRUE(Read(folder_ / "disk/clip.flv") == media) << "the target is not the source's copy";
    EXPECT_FALSE(fs::exists(folder_ / "clip.flv")) << "the source stayed";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "disk"), fs::directory_iterator()), 1)
        << "a work file stayed beside the target";
}

TEST_F(MoveAcrossFileSystems, AFailedCopyKeepsTheSourceAndTheOlderTarget) {
    // A disk far too small, and disks that fill up part of the way through.
    struct Case {
        const char* name;
        const char* diskSize;
        bool ext4;
        std::size_t fileSize;
    };
    const Case cases[] = {{"tmpfs of 64k", "64k", false, 512 * 1024},
                          {"tmpfs of 6m", "6m", false, 8 * 1024 * 1024},
                          {"ext4 of 8m", "8m", true, 8 * 1024 * 1024}};
    for (const Case& c : cases) {
        OtherFileSystem disk(folder_ / "disk", c.diskSize, c.ext4);
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount " << c.name << " here";
        std::string media(c.fileSize, 'm');
        for (std::size_t i = 0; i < media.size(); i += 4099)
            media[i] = static_cast<char>(i % 251);
        Write(folder_ / "clip.flv", media);
        Write(folder_ / "disk/clip.flv", "older");

        EXPECT_FALSE(MoveFileReplacing(folder_ / "clip.flv", folder_ / "disk/clip.flv")) << c.name;
        EXPECT_TRUE(Read(folder_ / "clip.flv") == media) << "the source changed, " << c.name;
        EXPECT_EQ(Read(folder_ / "disk/clip.flv"), "older") << c.name;
        EXPECT_EQ(FilesIn(folder_ / "disk"), 1)
            << "a work file stayed beside the target, " << c.name;
    }
}

} // namespace
} // namespace tarnix
