// Saving beside, never over, a file in the save folder.
#include "core/run/save_target.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <vector>

namespace tarnix {
namespace {

using test::TempFolder;

TEST(SaveTarget, NumberedNamesKeepFolderAndExtension) {
    const struct {
        const char* path;
        int number;
        const char* numbered;
    } cases[] = {
        {"dir/Clip.mp4", 1, "dir/Clip.mp4"},   {"dir/Clip.mp4", 2, "dir/Clip (2).mp4"},
        {"a.b/Clip", 3, "a.b/Clip (3)"},       {"Clip.part.flv", 2, "Clip.part (2).flv"},
        {"dir/.hidden", 2, "dir/.hidden (2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberedPath(c.path, c.number), c.numbered) << c.path;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SaveTarget, PlacesBesideExistingFilesAndSubtitles) {
    TempFolder folder("save-target");
    const std::string dir = folder.path() + "/";
    std::ofstream(dir + "Clip.flv") << "old";
    std::ofstream(dir + "Clip (2).srt") << "subtitles of another clip";
    std::ofstream(dir + "new") << "new";
    // "Clip (2)" is taken by its subtitles when subtitles go beside.
    EXPECT_EQ(PlaceWithoutReplacing(dir + "new", dir + "Clip.flv", true), dir + "Clip (3).flv");
    EXPECT_EQ(Read(dir + "Clip.flv"), "old");
    EXPECT_EQ(Read(dir + "Clip (3).flv"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir + "new"));
}

// The name a run broken off under took is taken again when its ".part" was
// kept to be continued (its validator beside it); any other ".part", or a
// kept one whose file or subtitles stand there, makes the name taken.
TEST(SaveTarget, AKeptPartsNameCountsAsFree) {
    const struct {
        const char* name;
        std::vector<std::string> files; // in the folder
        bool withSubtitles;
        const char* chosen;
    } cases[] = {
        {"nothing there", {}, false, "Clip.flv"},
        {"a kept part", {"Clip.flv.part", "Clip.flv.part.validator"}, false, "Clip.flv"},
        {"a part of another run", {"Clip.flv.part"}, false, "Clip (2).flv"},
        {"a validator without its part", {"Clip.flv.part.validator"}, false, "Clip.flv"},
        {"the file itself",
         {"Clip.flv", "Clip.flv.part", "Clip.flv.part.validator"},
         false,
         "Clip (2).flv"},
        {"subtitles of another clip",
         {"Clip.flv.part", "Clip.flv.part.validator", "Clip.srt"},
         true,
         "Clip (2).flv"},
        {"the second name kept",
         {"Clip.flv", "Clip (2).flv.part", "Clip (2).flv.part.validator"},
         false,
         "Clip (2).flv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("save-kept");
        const std::string dir = folder.path() + "/";
        for (const std::string& file : c.files)
            std::ofstream(dir + file) << "x";
        EXPECT_EQ(FirstFreeOrKeptName(dir + "Clip.flv", c.withSubtitles), dir + c.chosen);
    }
}

// Many runs at once placing the same name: each gets a name of its own and
// no file is lost.
TEST(SaveTarget, RunsAtOnceNeverShareAName) {
    TempFolder folder("save-race");
    const std::string dir = folder.path() + "/";
    constexpr int kRuns = 16;
    for (int i = 0; i < kRuns; ++i)
        std::ofstream(dir + "work" + std::to_string(i)) << i;
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(std::async(std::launch::async, [&dir, i] {
            return PlaceWithoutReplacing(dir + "work" + std::to_string(i), dir + "Clip.flv", false);
        }));
    std::set<std::string> names;
    std::set<std::string> contents;
    for (auto& run : runs) {
        const std::string name = run.get();
        ASSERT_FALSE(name.empty());
        names.insert(name);
        contents.insert(Read(name));
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kRuns));
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(kRuns));
}

TEST(SaveTarget, FoldersAreMadeOrRefusedWithTheirReason) {
    TempFolder folder("save-folder");
    std::string why;
    EXPECT_TRUE(PrepareSaveFolder(folder.path() + "/a/b/c/", &why)) << why;
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/a/b/c"));
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path() + "/a/b/c"),
              std::filesystem::directory_iterator())
        << "the probe file is gone";
    std::ofstream(folder.path() + "/file") << "x";
    for (const std::string& bad : {folder.path() + "/file", folder.path() + "/file/sub/"}) {
        why.clear();
        EXPECT_FALSE(PrepareSaveFolder(bad, &why)) << bad;
        EXPECT_EQ(why, "Not a directory") << bad;
    }
}

} // namespace
} // namespace tarnix
