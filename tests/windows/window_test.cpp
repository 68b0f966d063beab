// The window program for Windows under Wine: the window's own tests built for
// Windows (on Qt's offscreen platform), and the real tarnix.exe on a virtual
// X server, where xdotool types a link and clicks Download as a user does.
#include "../e2e/clip_fixtures.hpp"
#include "../e2e/harness.hpp"
#include "window/window_fixtures.hpp"
#include "wine.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace tarnix::test {
namespace {

using namespace std::chrono_literals;

// The clips the window tests under Wine download (window_fixtures.hpp).
void PutWindowClips() {
    Sites().Put("www.vbox7.com", std::string("/play:") + window::kSiteClipId,
                std::string("<html><title>") + window::kSiteClipTitle + " / VBOX7</title></html>");
    Sites().Put("www.vbox7.com", std::string("/etc/ext.do?key=") + window::kSiteClipId,
                std::string("&flv_addr=media.vbox7.com/") + window::kSiteClipId +
                    ".flv&jpg_addr=x.jpg&related=1");
    Sites().Put("media.vbox7.com", std::string("/") + window::kSiteClipId + ".flv",
                window::SiteClipBytes());

    Sites().Put(window::kPageHost, window::kPageTarget, window::PageHtml(),
                "type text/html; charset=utf-8");
    Sites().Put(window::kPageHost, window::kPageMediaTarget, window::PageClipBytes(),
                "type video/mp4");

    Sites().Put("www.vbox7.com", std::string("/play:") + window::kSlowClipId,
                "<html><title>Slow clip / VBOX7</title></html>");
    Sites().Put("www.vbox7.com", std::string("/etc/ext.do?key=") + window::kSlowClipId,
                std::string("&flv_addr=media.vbox7.com/") + window::kSlowClipId +
                    ".flv&jpg_addr=x.jpg&related=1");
    Sites().Put("media.vbox7.com", std::string("/") + window::kSlowClipId + ".flv",
                window::SlowClipBytes(), "rate " + std::to_string(window::kSlowClipRate));
}

std::string WindowTestsProgram() {
    return WindowsBuild() + "/test-helpers/tarnix_window_tests.exe";
}

// Every window test built for Windows passes under Wine, on a virtual X
// server. Its own output names the failures.
TEST(WindowsWindow, WindowTestsPassUnderWine) {
    ASSERT_TRUE(FileExists(WindowTestsProgram())) << "missing: run scripts/windows";
    PutWindowClips();
    TempDir dir;
    const RunResult run = RunProgram(
        "/usr/bin/env",
        {"DISPLAY=" + Wine().display, Wine().wine, WindowTestsProgram(), "--gtest_brief=1"},
        {dir.path(), ChildInput::DevNull, true}, 600s);
    EXPECT_EQ(run.status, 0) << Lines(run.output);
    EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << Lines(run.output);
    EXPECT_EQ(run.output.find("[  FAILED  ]"), std::string::npos) << Lines(run.output);
}

RunResult Xdotool(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"DISPLAY=" + display, FindProgram("xdotool")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/env", argv, {}, 30s);
}

// The window's id, once it is shown under its title.
std::string FindWindow(const std::string& display, const std::string& title) {
    const RunResult found =
        Xdotool(display, {"search", "--sync", "--onlyvisible", "--name", title});
    std::string window;
    std::istringstream(found.output) >> window;
    return window;
}

// "Position: 312,244 (screen: 0)" of xdotool's getwindowgeometry.
std::string Position(const std::string& geometry) {
    const auto at = geometry.find("Position: ");
    return at == std::string::npos ? "" : geometry.substr(at, geometry.find(' ', at + 10) - at);
}

class RealWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(FileExists(WindowsBuild() + "/bin/tarnix.exe")) << "run scripts/windows";
        ASSERT_FALSE(FindProgram("xdotool").empty()) << "xdotool is not installed";
    }

    // tarnix.exe in `folder` on the virtual display.
    std::optional<ChildProcess> Start(const std::string& folder) {
        return ChildProcess::Start({"/usr/bin/env", "DISPLAY=" + Wine().display, Wine().wine,
                                    WindowsBuild() + "/bin/tarnix.exe"},
                                   {folder, ChildInput::DevNull, true});
    }
};

const std::string kSubsData = "%5B%7B%22s%22%3A%22Hi%22%2C%22t%22%3A2%2C%22f%22%3A1%7D%5D";
const std::string kSubsSrt = "\xEF\xBB\xBF"
                             "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n";

// A link typed into the real window and Download clicked: the clip and its
// subtitles (made by tarnixsubs.exe beside it) land in the settings' folder.
// A second start of the program hands over to the first window (bringing it
// forward) and ends.
TEST_F(RealWindow, TypedLinkIsSavedWithItsSubtitles) {
    Sites().Put("www.vbox7.com", "/play:wreal001",
                "<html><title>Real window / VBOX7</title></html>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=wreal001",
                "&flv_addr=media.vbox7.com/wreal001.flv&jpg_addr=x.jpg&subsEnabled=true&subsData=" +
                    kSubsData + "&related=1");
    Sites().Put("media.vbox7.com", "/wreal001.flv", TestClipFlv());

    TempDir dir;
    const std::string folder = dir / "videos";
    ::mkdir(folder.c_str(), 0755);
    WriteFile(dir / "settings.ini",
              "[tarnix]\r\nsubs = 0\r\nsave = 1\r\nsaveto = " + WindowsPath(folder) +
                  "\\\r\nbuffer = 64\r\noutput = Xvid\r\nconversion = "
                  "0\r\nlang = default\r\nskin = 0\r\n");
    std::optional<ChildProcess> tarnix = Start(dir.path());
    ASSERT_TRUE(tarnix) << "wine did not start";
    const std::string window = FindWindow(Wine().display, "^Tarnix 1\\.9\\.0$");
    ASSERT_FALSE(window.empty()) << "no window";

    // A second start finds the first and ends at once.
    std::optional<ChildProcess> second = Start(dir.path());
    ASSERT_TRUE(second);
    std::string secondSaid;
    const auto secondUntil = std::chrono::steady_clock::now() + 30s;
    while (!second->TryWait() && std::chrono::steady_clock::now() < secondUntil)
        second->ReadSome(secondSaid, 100);
    ASSERT_TRUE(second->TryWait().has_value()) << "a second window stayed: " << secondSaid;
    EXPECT_EQ(*second->TryWait(), 0);

    Xdotool(Wine().display, {"windowfocus", "--sync", window});
    // Into the link field (10, 35, 340 x 20), then onto Download (240, 74,
    // 110 x 30).
    EXPECT_EQ(Xdotool(Wine().display,
                      {"mousemove", "--sync", "--window", window, "180", "45", "click", "1"})
                  .status,
              0);
    EXPECT_EQ(
        Xdotool(Wine().display, {"type", "--delay", "20", "http://www.vbox7.com/play:wreal001"})
            .status,
        0);
    EXPECT_EQ(Xdotool(Wine().display,
                      {"mousemove", "--sync", "--window", window, "295", "89", "click", "1"})
                  .status,
              0);

    const std::vector<std::string> expected{"Real window.flv", "Real window.srt"};
    std::string said;
    const auto until = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < until &&
           !(ListFolder(folder) == expected &&
             ReadFileBytes(folder + "/Real window.srt") == kSubsSrt)) {
        tarnix->ReadSome(said, 0);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(ListFolder(folder), expected) << "tarnix said: " << said;
    EXPECT_EQ(ReadFileBytes(folder + "/Real window.flv"), TestClipFlv());
    EXPECT_EQ(ReadFileBytes(folder + "/Real window.srt"), kSubsSrt);
    EXPECT_FALSE(tarnix->TryWait().has_value()) << "tarnix ended by itself: " << said;
    // Beside the settings only the queue's own folder.
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"queue", "settings.ini", "videos"}));

    // The window moves when its top rows are dragged, as on Linux.
    const RunResult before = Xdotool(Wine().display, {"getwindowgeometry", window});
    // In steps, as a hand moves: the system's move loop follows each one.
    Xdotool(Wine().display, {"mousemove", "--sync", "--window", window, "100", "5"});
    Xdotool(Wine().display, {"mousedown", "1"});
    std::this_thread::sleep_for(300ms);
    for (int step = 0; step < 6; ++step) {
        Xdotool(Wine().display, {"mousemove_relative", "10", "8"});
        std::this_thread::sleep_for(100ms);
    }
    Xdotool(Wine().display, {"mouseup", "1"});
    std::this_thread::sleep_for(500ms);
    const RunResult after = Xdotool(Wine().display, {"getwindowgeometry", window});
    EXPECT_NE(Position(after.output), Position(before.output))
        << before.output << " then " << after.output;
}

} // namespace
} // namespace tarnix::test
