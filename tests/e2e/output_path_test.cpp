// tarnixget -o PATH: the file lands at exactly PATH, converted or not.
#include "clip_fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarnix::test {
namespace {

TEST(OutputPath, SavesToExactlyThePathGiven) {
    const std::string link = PutVbox7Clip("exact1", "Exact clip");
    struct Case {
        const char* name;
        int conversion;
        std::string output;            // -o, relative to the run's folder
        std::vector<std::string> left; // the run's folder afterwards
        std::string saved;             // the file at PATH
        std::string codec;             // its video codec when converted
    };
    const std::vector<Case> cases = {
        {"other extension", 0, "clip.mp4", {"clip.mp4", "out", "settings.ini"}, "clip.mp4", ""},
        {"no extension", 0, "clip", {"clip", "out", "settings.ini"}, "clip", ""},
        {"converted", 1, "out/film.mkv", {"out", "settings.ini"}, "out/film.mkv", "mpeg4"},
        {"folder", 0, "out", {"out", "settings.ini"}, "out/Exact clip.flv", ""},
        {"folder with slash", 1, "out/", {"out", "settings.ini"}, "out/Exact clip.avi", "mpeg4"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", c.conversion));
        std::filesystem::create_directory(dir / "out");
        const RunResult run =
            RunProgram("tarnixget", {"-o", c.output, link}, {dir.path(), ChildInput::DevNull, true},
                       std::chrono::seconds(60));
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(ListFolder(dir.path()), c.left) << c.name;
        ASSERT_TRUE(FileExists(dir / c.saved)) << c.name << "\n" << run.output;
        if (c.codec.empty())
            EXPECT_EQ(ReadFileBytes(dir / c.saved), TestClipFlv()) << c.name;
        else
            EXPECT_NE(Probe(dir / c.saved).find("codec_name=" + c.codec), std::string::npos)
                << c.name << "\n"
                << Probe(dir / c.saved);
        // Only the saved file in the output folder.
        const std::size_t inOut = c.saved.starts_with("out/") ? 1 : 0;
        EXPECT_EQ(ListFolder(dir / "out").size(), inOut) << c.name;
    }
}

} // namespace
} // namespace tarnix::test
