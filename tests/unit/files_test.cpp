#include "core/platform/files.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

// A folder with a small tmpfs mounted in it: another file system than the
// temporary folder's, so that a rename into it fails with EXDEV.
class OtherFileSystem {
  public:
    OtherFileSystem(const fs::path& folder, const std::string& size) : folder_(folder) {
        fs::create_directory(folder_);
        mounted_ =
            ::mount("tarnix-test", folder_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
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
    OtherFileSystem disk(folder_ / "disk", "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string media(512 * 1024, 'm');
    Write(folder_ / "clip.flv", media);
    Write(folder_ / "disk/clip.flv", "older");

    EXPECT_FALSE(MoveFileReplacing(folder_ / "clip.flv", folder_ / "disk/clip.flv"));
    EXPECT_TRUE(Read(folder_ / "clip.flv") == media) << "the source changed";
    EXPECT_EQ(Read(folder_ / "disk/clip.flv"), "older");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "disk"), fs::directory_iterator()), 1)
        << "a work file stayed beside the target";
}

} // namespace
} // namespace tarnix
