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
        {"converted", 1, "out/film.avi", {"out", "settings.ini"}, "out/film.avi", "mpeg4"},
        // The media's own extension: saved as it comes, not converted.
        {"the media's extension", 1, "out/film.flv", {"out", "settings.ini"}, "out/film.flv", ""},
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

// A path that names neither the conversion's extension nor the clip's own is
// refused before the clip is fetched: no file whose name lies about it.
TEST(OutputPath, AnExtensionThatWouldLieIsRefusedBeforeFetching) {
    const std::string link = PutVbox7Clip("liar1", "Liar clip");
    struct Case {
        const char* output;
        const char* template_; // the settings' template
        const char* says;
    };
    const std::vector<Case> cases = {
        {"clip.mp4", "Xvid",
         "tarnixget: -o names a .mp4 file, but the conversion makes .avi; name a .avi file, or a "
         ".flv one for the clip as it comes\n"},
        {"clip.MKV", "Copy",
         "tarnixget: -o names a .MKV file, but the conversion makes .webm; name a .webm file, or "
         "a .flv one for the clip as it comes\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 1, c.template_));
        WriteFile(dir / "templates.ini", "[Templates]\nCopy = -i $input -c copy $output\twebm\n");
        Sites().ClearRequestLog();
        const RunResult run =
            RunProgram("tarnixget", {"-q", "-o", c.output, link},
                       {dir.path(), ChildInput::DevNull, true}, std::chrono::seconds(60));
        EXPECT_EQ(run.status, 2) << c.output << "\n" << run.output;
        EXPECT_EQ(run.output, c.says) << c.output;
        EXPECT_EQ(ListFolder(dir.path()),
                  (std::vector<std::string>{"settings.ini", "templates.ini"}))
            << c.output;
        EXPECT_EQ(Sites().RequestLog().find("media.vbox7.com"), std::string::npos)
            << c.output << "\n"
            << Sites().RequestLog();
    }
}

// A save folder of settings.ini is a folder with or without its final slash:
// the clip goes inside it, the folder made when missing.
TEST(OutputPath, ASettingsFolderWithoutItsSlashIsStillAFolder) {
    const std::string link = PutVbox7Clip("slash1", "Folder clip");
    struct Case {
        const char* saveto;
        int conversion;
        bool exists;
        const char* saved;
    };
    const std::vector<Case> cases = {
        {"clips", 0, false, "clips/Folder clip.flv"},
        {"clips", 1, true, "clips/Folder clip.avi"},
        {"made/deeper", 1, false, "made/deeper/Folder clip.avi"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.exists)
            std::filesystem::create_directory(dir / c.saveto);
        WriteFile(dir / "settings.ini", SettingsText(2, 1, dir / c.saveto, c.conversion));
        const RunResult run = RunProgram(
            "tarnixget", {link}, {dir.path(), ChildInput::DevNull, true}, std::chrono::seconds(60));
        EXPECT_EQ(run.status, 0) << c.saveto << "\n" << run.output;
        EXPECT_TRUE(FileExists(dir / c.saved)) << c.saveto << "\n" << run.output;
        EXPECT_TRUE(run.output.ends_with(dir / c.saved + "\n")) << run.output;
        const std::string top = std::string(c.saveto).substr(0, std::string(c.saveto).find('/'));
        EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{top, "settings.ini"}))
            << c.saveto;
        EXPECT_EQ(ListFolder(dir / c.saveto).size(), 1u) << c.saveto;
    }
}

} // namespace
} // namespace tarnix::test
