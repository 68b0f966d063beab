// The window program end to end: on a virtual X server, xdotool types a
// Vbox7 link (and the links of the other sites, and a page with a subtitle
// track) into the window and clicks Download, as a user does; the clip and
// its subtitles land in the folder of the settings. A page that never
// answers leaves the window as responsive as a download does.
#include "harness.hpp"
#include "support/raw_server.hpp"

#include "core/transfer/piece_record.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

namespace tarnix::test {
namespace {

// Sets (or, with no value, removes) an environment variable for the life of
// the object; children started meanwhile inherit it.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

const std::string kSubsData = "%5B%7B%22s%22%3A%22Hi%22%2C%22t%22%3A2%2C%22f%22%3A1%7D%5D";
const std::string kSubsSrt = "\xEF\xBB\xBF"
                             "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n";

RunResult Xdotool(const std::vector<std::string>& args) {
    return RunProgram(FindProgram("xdotool"), args, {}, std::chrono::seconds(20));
}

// What the user downloads, and what the folder holds afterwards.
struct WindowClip {
    std::string link;
    std::vector<std::string> files; // the new files, sorted
    std::string qualityButton;      // empty: no quality window
};

// Every site's clip on the fake sites; the Vbox7 one has subtitles, the
// YouTube one offers three qualities.
std::vector<WindowClip> PutClips() {
    const std::string& media = TestClipFlv();
    std::vector<WindowClip> clips;

    Sites().Put("www.vbox7.com", "/play:guiwin01",
                "<html><title>Window clip / VBOX7</title></html>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=guiwin01",
                "&flv_addr=media.vbox7.com/guiwin01.flv&jpg_addr=x.jpg&subsEnabled=true&subsData=" +
                    kSubsData + "&related=1");
    Sites().Put("media.vbox7.com", "/guiwin01.flv", media);
    clips.push_back(
        {"http://www.vbox7.com/play:guiwin01", {"Window clip.flv", "Window clip.srt"}, ""});

    Sites().Put("www.zazz.bg", "/play:guiwin02", "<title>Zazz window / VBOX7</title>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=guiwin02",
                "&flv_addr=media.vbox7.com/guiwin02.flv&jpg_addr=x.jpg&related=1");
    Sites().Put("media.vbox7.com", "/guiwin02.flv", media);
    clips.push_back({"http://www.zazz.bg/play:guiwin02", {"Zazz window.flv"}, ""});

    Sites().Put("www.mnogozle.com", "/video/w1",
                "<div class=\"Title\">Mnogozle window</div><script>xml_url = "
                "\"http://www.mnogozle.com/xml/w1.xml\";</script>");
    Sites().Put("www.mnogozle.com", "/xml/w1.xml",
                "<video><playVideo>http://media.mnogozle.com/w1.flv</playVideo></video>");
    Sites().Put("media.mnogozle.com", "/w1.flv", media);
    clips.push_back({"http://www.mnogozle.com/video/w1", {"Mnogozle window.flv"}, ""});

    Sites().Put("www.vbox.bg", "/video/w2",
                "<h2>Vbox window</h2><embed flashvars=\"a=1&amp;videoID=w2&amp;b=2\">");
    Sites().Put("www.vbox.bg", "/extras/player/play.php?id=w2",
                "<player><clip url=\"http://media.vbox.bg/w2.flv\" /></player>");
    Sites().Put("media.vbox.bg", "/w2.flv", media);
    clips.push_back({"http://www.vbox.bg/video/w2", {"Vbox window.flv"}, ""});

    Sites().Put("www.sportal.bg", "/video/w3",
                "flashvars=\"video_file_0=http://media.sportal.bg/w3.flv&video_title_0=Sportal "
                "window&image=x.jpg\"");
    Sites().Put("media.sportal.bg", "/w3.flv", media);
    clips.push_back({"http://www.sportal.bg/video/w3", {"Sportal window.flv"}, ""});

    Sites().Put("www.mqsto.com", "/v/w4",
                "<h1>Видео :Mqsto window: нещо</h1><embed src=\"pl.swf?file=w4.flv&image=4.jpg\">");
    Sites().Put("www.mqsto.com", "/video/w4.flv", media);
    clips.push_back({"http://www.mqsto.com/v/w4", {"Mqsto window.flv"}, ""});

    const std::string list = "34%7Chttp%3A%2F%2Fmedia.youtube.com%2Fw360.flv%2C"
                             "22%7Chttp%3A%2F%2Fmedia.youtube.com%2Fw720.mp4%2C"
                             "5%7Chttp%3A%2F%2Fmedia.youtube.com%2Fw240.flv";
    Sites().Put("www.youtube.com", "/watch?v=win",
                "<meta name=\"title\" content=\"YouTube window\">var swf=\"fmt_url_map=" + list +
                    "&amp;x=1\"");
    for (const char* name : {"/w360.flv", "/w720.mp4", "/w240.flv"})
        Sites().Put("media.youtube.com", name, media);
    // A page of any site whose video has a WebVTT track: the same SRT beside
    // the clip as the Vbox7 service's.
    Sites().Put("www.example.test", "/watch/window",
                "<html><title>Page window</title><video src=\"/v/window.flv\" "
                "type=\"video/x-flv\"><track kind=\"subtitles\" srclang=\"bg\" "
                "src=\"/subs/window.vtt\"></video></html>",
                "type text/html; charset=utf-8");
    Sites().Put("www.example.test", "/v/window.flv", media, "type video/x-flv");
    Sites().Put("www.example.test", "/subs/window.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n",
                "type text/vtt");
    clips.push_back(
        {"http://www.example.test/watch/window", {"Page window.flv", "Page window.srt"}, ""});

    // OK of the quality window (110, 100, 70 x 25): 240p, the preselected.
    clips.push_back({"http://www.youtube.com/watch?v=win", {"YouTube window.flv"}, "145 112"});
    return clips;
}

// A virtual X server on a display it picks, with DISPLAY naming it (and the
// program on Qt's X11 platform) while the object lives.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        server_ = ChildProcess::Start({FindProgram("Xvfb"), "-displayfd", "1", "-screen", "0",
                                       "800x600x24", "-nolisten", "tcp"},
                                      {"", ChildInput::DevNull, false});
        if (!server_)
            return;
        // The X server picks a free display and names it on its standard
        // output.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            if (!server_->ReadSome(number, 100))
                break;
        if (number.find('\n') == std::string::npos)
            return;
        display_.emplace("DISPLAY", ":" + number.substr(0, number.find('\n')));
    }
    // Whether the server runs and named its display.
    bool Ready() const { return display_.has_value(); }

  private:
    // The X server is ended as it goes out of scope, after the variables.
    std::optional<ChildProcess> server_;
    std::optional<ScopedVariable> display_;
    ScopedVariable platform_{"QT_QPA_PLATFORM", "xcb"};
    ScopedVariable wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

// Starts the window program in `folder` and finds its main window.
std::optional<ChildProcess> StartWindow(const std::string& folder, std::string& window) {
    std::optional<ChildProcess> tarnix =
        ChildProcess::Start({ProgramPath("tarnix")}, {folder, ChildInput::DevNull, true});
    if (!tarnix)
        return tarnix;
    const RunResult found =
        Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Tarnix 1\\.9\\.0$"});
    std::istringstream(found.output) >> window;
    if (!window.empty())
        Xdotool({"windowfocus", "--sync", window});
    return tarnix;
}

// A click at (x, y) of `window`.
int ClickAt(const std::string& window, int x, int y) {
    return Xdotool({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y),
                    "click", "1"})
        .status;
}

// The places of the main window's controls: the link field (10, 35, 340 x
// 20), Download (240, 74, 110 x 30), Stop (275, 124, 70 x 30), the close box
// (321, 0, 24 x 21).
constexpr int kLinkX = 180;
constexpr int kLinkY = 45;
constexpr int kDownloadX = 295;
constexpr int kDownloadY = 89;
constexpr int kStopX = 310;
constexpr int kStopY = 139;
constexpr int kCloseX = 333;
constexpr int kCloseY = 10;

// Why the window cannot be shown here; empty when it can.
std::string WhyNoWindow() {
    if (FindProgram("Xvfb").empty() || FindProgram("xdotool").empty())
        return "Xvfb and xdotool are needed (Debian packages xvfb, xdotool)";
    if (!FileExists(ProgramPath("tarnix")))
        return "built without the window";
    return {};
}

std::string SettingsIni(const std::string& folder) {
    return "[tarnix]\r\nsubs = 0\r\nsave = 1\r\nsaveto = " + folder +
           "/\r\nbuffer = 64\r\noutput = Xvid\r\nconversion = 0\r\nlang = default\r\nskin = "
           "0\r\n";
}

TEST(Window, TypedLinksOfEverySiteDownloadTheirClips) {
    if (const std::string why = WhyNoWindow(); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<WindowClip> clips = PutClips();

    TempDir dir;
    const std::string folder = dir / "videos";
    ::mkdir(folder.c_str(), 0755);
    WriteFile(dir / "settings.ini", SettingsIni(folder));
    const VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start or named no display";

    std::vector<std::string> saved;
    for (const WindowClip& clip : clips) {
        SCOPED_TRACE(clip.link);
        // A program of its own for every clip, as a user starts it.
        std::string window;
        std::optional<ChildProcess> tarnix = StartWindow(dir.path(), window);
        ASSERT_TRUE(tarnix) << "tarnix did not start";
        ASSERT_FALSE(window.empty()) << "no window";
        std::string said;

        // Into the link field, then onto Download.
        EXPECT_EQ(ClickAt(window, kLinkX, kLinkY), 0);
        EXPECT_EQ(Xdotool({"type", "--delay", "10", clip.link}).status, 0);
        EXPECT_EQ(ClickAt(window, kDownloadX, kDownloadY), 0);
        if (!clip.qualityButton.empty()) {
            const RunResult quality =
                Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Select Quality$"});
            std::string qualityWindow;
            std::istringstream(quality.output) >> qualityWindow;
            ASSERT_FALSE(qualityWindow.empty()) << "no quality window: " << quality.output;
            std::istringstream at(clip.qualityButton);
            std::string x;
            std::string y;
            at >> x >> y;
            EXPECT_EQ(
                Xdotool({"mousemove", "--sync", "--window", qualityWindow, x, y, "click", "1"})
                    .status,
                0);
        }

        saved.insert(saved.end(), clip.files.begin(), clip.files.end());
        std::sort(saved.begin(), saved.end());
        // Done when every file is there and the subtitles are complete.
        auto done = [&] {
            return ListFolder(folder) == saved &&
                   (clip.files.size() < 2 ||
                    ReadFileBytes(folder + "/" + clip.files[1]) == kSubsSrt);
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < until) {
            tarnix->ReadSome(said, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(ListFolder(folder), saved) << "tarnix said: " << said;
        EXPECT_EQ(ReadFileBytes(folder + "/" + clip.files[0]), TestClipFlv());
        if (clip.files.size() > 1) {
            EXPECT_EQ(ReadFileBytes(folder + "/" + clip.files[1]), kSubsSrt);
        }
        EXPECT_FALSE(tarnix->TryWait().has_value()) << "tarnix ended by itself: " << said;
        // Ended here, as it goes out of scope.
    }
    // Beside the settings only the queue's own folder (its file, the lock of
    // the window and the inbox of later starts).
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"queue", "settings.ini", "videos"}));
    EXPECT_EQ(ListFolder(dir / "queue"),
              (std::vector<std::string>{"inbox", "queue.ini", "window.lock"}));
}

// A page that never answers: Stop ends its reading and the window takes the
// next link at once, which downloads; the close box during a reading ends
// the program within two seconds.
TEST(Window, APageThatNeverAnswersKeepsTheWindowResponsive) {
    if (const std::string why = WhyNoWindow(); !why.empty())
        GTEST_SKIP() << why;
    const std::string& media = TestClipFlv();
    Sites().Put("www.vbox7.com", "/play:guiwin09", "<title>After the stop / VBOX7</title>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=guiwin09",
                "&flv_addr=media.vbox7.com/guiwin09.flv&jpg_addr=x.jpg&related=1");
    Sites().Put("media.vbox7.com", "/guiwin09.flv", media);
    const RawServer silent("", true);

    TempDir dir;
    const std::string folder = dir / "videos";
    ::mkdir(folder.c_str(), 0755);
    WriteFile(dir / "settings.ini", SettingsIni(folder));
    const VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start or named no display";

    {
        std::string window;
        std::optional<ChildProcess> tarnix = StartWindow(dir.path(), window);
        ASSERT_TRUE(tarnix) << "tarnix did not start";
        ASSERT_FALSE(window.empty()) << "no window";
        EXPECT_EQ(ClickAt(window, kLinkX, kLinkY), 0);
        EXPECT_EQ(Xdotool({"type", "--delay", "10", silent.Url("/never.html")}).status, 0);
        EXPECT_EQ(ClickAt(window, kDownloadX, kDownloadY), 0);
        std::this_thread::sleep_for(std::chrono::seconds(1));

        // Stop, then at once the next link: the field takes it (all of it
        // selected first, so that the typing replaces the old link).
        EXPECT_EQ(ClickAt(window, kStopX, kStopY), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(ClickAt(window, kLinkX, kLinkY), 0);
        EXPECT_EQ(Xdotool({"key", "ctrl+a"}).status, 0);
        EXPECT_EQ(Xdotool({"type", "--delay", "10", "http://www.vbox7.com/play:guiwin09"}).status,
                  0);
        EXPECT_EQ(ClickAt(window, kDownloadX, kDownloadY), 0);
        const std::vector<std::string> saved = {"After the stop.flv"};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string said;
        while (ListFolder(folder) != saved && std::chrono::steady_clock::now() < until) {
            tarnix->ReadSome(said, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(ListFolder(folder), saved) << "tarnix said: " << said;
    }

    std::string window;
    std::optional<ChildProcess> tarnix = StartWindow(dir.path(), window);
    ASSERT_TRUE(tarnix) << "tarnix did not start";
    ASSERT_FALSE(window.empty()) << "no window";
    EXPECT_EQ(ClickAt(window, kLinkX, kLinkY), 0);
    EXPECT_EQ(Xdotool({"key", "ctrl+a"}).status, 0);
    EXPECT_EQ(Xdotool({"type", "--delay", "10", silent.Url("/never.html")}).status, 0);
    EXPECT_EQ(ClickAt(window, kDownloadX, kDownloadY), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(tarnix->TryWait().has_value()) << "tarnix ended before the close";
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(ClickAt(window, kCloseX, kCloseY), 0);
    std::optional<int> ended;
    while (!ended && std::chrono::steady_clock::now() - closing < std::chrono::seconds(10)) {
        ended = tarnix->TryWait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(ended.has_value()) << "tarnix did not end on the close box";
    EXPECT_EQ(*ended, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
}

// ---------------------------------------------------------------------------
// The queue.

// A Vbox7 clip "Queue N" on the fake sites; `meta` holds the media's switches.
std::string PutQueueClip(int number, const std::string& media, const std::string& meta = "") {
    const std::string id = "guiq0" + std::to_string(number);
    Sites().Put("www.vbox7.com", "/play:" + id,
                "<title>Queue " + std::to_string(number) + " / VBOX7</title>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=" + id,
                "&flv_addr=media.vbox7.com/" + id + ".flv&jpg_addr=x.jpg&related=1");
    Sites().Put("media.vbox7.com", "/" + id + ".flv", media, meta);
    return "http://www.vbox7.com/play:" + id;
}

// The media files asked for, in the order of the request log.
std::vector<std::string> MediaAsked() {
    std::vector<std::string> asked;
    std::istringstream log(Sites().RequestLog());
    std::string host;
    std::string target;
    while (log >> host >> target)
        if (host.find("media") != std::string::npos)
            asked.push_back(target);
    return asked;
}

// The state the queue file gives the entry whose link ends with `link`.
std::string StateInQueueFile(const std::string& file, const std::string& link) {
    const auto entry = file.find(link + "\n");
    if (entry == std::string::npos)
        return "missing";
    const auto next = file.find("[entry]", entry);
    const auto state = file.find("state = ", entry);
    if (state == std::string::npos || state > next)
        return "none";
    return file.substr(state + 8, file.find('\n', state) - state - 8);
}

// Waits up to `seconds` for `done`, reading what the window says meanwhile.
template <typename Done>
bool WaitWhileRunning(ChildProcess& tarnix, std::string& said, int seconds, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
        tarnix.ReadSome(said, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// Three links typed at once (as a paste puts them) and one Download: they
// are saved one after the other, in order.
TEST(Window, ThreeLinksAtOnceAreSavedInOrder) {
    if (const std::string why = WhyNoWindow(); !why.empty())
        GTEST_SKIP() << why;
    const std::string links = PutQueueClip(1, TestClipFlv()) + " " +
                              PutQueueClip(2, TestClipFlv()) + " " + PutQueueClip(3, TestClipFlv());
    TempDir dir;
    const std::string folder = dir / "videos";
    ::mkdir(folder.c_str(), 0755);
    WriteFile(dir / "settings.ini", SettingsIni(folder));
    const VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start or named no display";
    Sites().ClearRequestLog();

    std::string window;
    std::optional<ChildProcess> tarnix = StartWindow(dir.path(), window);
    ASSERT_TRUE(tarnix) << "tarnix did not start";
    ASSERT_FALSE(window.empty()) << "no window";
    EXPECT_EQ(ClickAt(window, kLinkX, kLinkY), 0);
    EXPECT_EQ(Xdotool({"type", "--delay", "10", links}).status, 0);
    EXPECT_EQ(ClickAt(window, kDownloadX, kDownloadY), 0);
    // Every run begins as the first: each clip keeps its media's "flv".
    const std::vector<std::string> saved = {"Queue 1.flv", "Queue 2.flv", "Queue 3.flv"};
    std::string said;
    EXPECT_TRUE(WaitWhileRunning(*tarnix, said, 60, [&] { return ListFolder(folder) == saved; }))
        << "tarnix said: " << said
        << "\nin the folder: " << ::testing::PrintToString(ListFolder(folder));
    EXPECT_EQ(MediaAsked(),
              (std::vector<std::string>{"/guiq01.flv", "/guiq02.flv", "/guiq03.flv"}));
    for (const std::string& name : saved)
        EXPECT_TRUE(ReadFileBytes(folder + "/" + name) == TestClipFlv()) << name;
}

// The window killed in the middle of a queue: the next start reads the
// queue file and does the rest; what was saved is not saved again, and the
// run the kill broke off goes on from the bytes its ".part" holds while the
// site still has that file. One that changed meanwhile is fetched anew.
TEST(Window, TheQueueGoesOnAfterTheWindowWasKilled) {
    if (const std::string why = WhyNoWindow(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        int first; // the queue's clips are this one and the two after it
        bool changed;
        bool several = false; // large enough to come over several connections
    };
    for (const Case& c : {Case{"the same file", 4, false}, Case{"a changed file", 11, true},
                          Case{"the same file over several connections", 14, false, true},
                          Case{"a changed file over several connections", 17, true, true}}) {
        SCOPED_TRACE(c.name);
        const auto name = [&](int n) { return "Queue " + std::to_string(c.first + n); };
        const auto id = [&](int n) { return "guiq0" + std::to_string(c.first + n); };
        const std::string slow = PatternBytes(c.several ? 5 * 1024 * 1024 : 300 * 1024);
        // Each connection of a large file is paced on its own.
        const std::string meta =
            std::string("ranges\netag \"q5\"\nrate ") + (c.several ? "400000" : "30000");
        const std::string links = PutQueueClip(c.first, TestClipFlv()) + " " +
                                  PutQueueClip(c.first + 1, slow, meta) + " " +
                                  PutQueueClip(c.first + 2, TestClipFlv());
        TempDir dir;
        const std::string folder = dir / "videos";
        ::mkdir(folder.c_str(), 0755);
        WriteFile(dir / "settings.ini", SettingsIni(folder));
        const VirtualDisplay display;
        ASSERT_TRUE(display.Ready()) << "Xvfb did not start or named no display";
        Sites().ClearRequestLog();
        const std::string part = folder + "/" + name(1) + ".flv.part";
        // What the record of a ".part" filled by several connections claims.
        const auto recorded = [&] {
            return ParsePieceRecord(ReadFileBytes(part + ".pieces"),
                                    static_cast<std::int64_t>(slow.size()));
        };
        std::string said;
        {
            std::string window;
            std::optional<ChildProcess> tarnix = StartWindow(dir.path(), window);
            ASSERT_TRUE(tarnix) << "tarnix did not start";
            ASSERT_FALSE(window.empty()) << "no window";
            EXPECT_EQ(ClickAt(window, kLinkX, kLinkY), 0);
            EXPECT_EQ(Xdotool({"type", "--delay", "10", links}).status, 0);
            EXPECT_EQ(ClickAt(window, kDownloadX, kDownloadY), 0);
            // The first saved and bytes of the second in (over several
            // connections, recorded): the window is killed.
            ASSERT_TRUE(WaitWhileRunning(*tarnix, said, 30,
                                         [&] {
                                             if (c.several) {
                                                 const auto now = recorded();
                                                 return now && now->size() >= 2;
                                             }
                                             return ReadFileBytes(part).size() > 20000;
                                         }))
                << "tarnix said: " << said;
            tarnix->Terminate(true);
            tarnix->Wait();
        }
        const std::string kept = ReadFileBytes(dir / "queue/queue.ini");
        EXPECT_EQ(StateInQueueFile(kept, "play:" + id(0)), "saved") << kept;
        EXPECT_EQ(StateInQueueFile(kept, "play:" + id(1)), "downloading") << kept;
        EXPECT_EQ(StateInQueueFile(kept, "play:" + id(2)), "waiting") << kept;
        // The kill left the bytes so far and the version they are of (over
        // several connections, with the record of the stretches in place).
        const std::string left = ReadFileBytes(part);
        const std::size_t written = left.size();
        ASSERT_GT(written, 0u);
        EXPECT_EQ(ReadFileBytes(part + ".validator"), "\"q5\"\n");
        std::vector<ByteRange> stretches;
        if (c.several) {
            const auto kept = recorded();
            ASSERT_TRUE(kept && kept->size() >= 2);
            stretches = *kept;
            ASSERT_EQ(written, slow.size());
            for (const ByteRange& r : stretches) {
                const auto at = static_cast<std::size_t>(r.begin);
                const auto length = static_cast<std::size_t>(r.end - r.begin);
                EXPECT_TRUE(left.compare(at, length, slow, at, length) == 0) << r.begin;
            }
        } else {
            ASSERT_LT(written, slow.size());
            EXPECT_TRUE(left == slow.substr(0, written));
        }
        // A request the killed window sent may reach the site's log only
        // now: the range log is cleared once it has held still for a while.
        const std::string ranges = Sites().root() + "/ranges.log";
        for (int i = 0; i < 10; ++i) {
            const std::string before = ReadFileBytes(ranges);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (ReadFileBytes(ranges) == before)
                break;
        }
        std::filesystem::remove(ranges);
        const std::string saved =
            c.changed ? PatternBytes(slow.size() - 100 * 1024).substr(1000) : slow;
        if (c.changed)
            PutQueueClip(c.first + 1, saved,
                         std::string("ranges\netag \"q5 again\"\nrate ") +
                             (c.several ? "400000" : "30000"));

        std::string window;
        std::optional<ChildProcess> tarnix = StartWindow(dir.path(), window);
        ASSERT_TRUE(tarnix) << "tarnix did not start again";
        EXPECT_TRUE(
            WaitWhileRunning(*tarnix, said, 60,
                             [&] {
                                 const std::string now = ReadFileBytes(dir / "queue/queue.ini");
                                 return now.find("state = waiting") == std::string::npos &&
                                        now.find("state = downloading") == std::string::npos &&
                                        FileExists(folder + "/" + name(2) + ".flv");
                             }))
            << "tarnix said: " << said;
        const std::vector<std::string> asked = MediaAsked();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "/" + id(0) + ".flv"), 1) << "saved once";
        // The broken-off run asked only for what its ".part" lacked (guarded
        // by the version its bytes are of); a changed file, for all of it.
        if (!c.several) {
            EXPECT_EQ(ReadFileBytes(ranges),
                      c.changed
                          ? std::string()
                          : "media.vbox7.com /" + id(1) + ".flv bytes=" + std::to_string(written) +
                                "-" + std::to_string(slow.size() - 1) + "\n");
        } else if (!c.changed) {
            // Over several connections: only ranges in the gaps between the
            // recorded stretches, and all of the gaps.
            std::istringstream lines(ReadFileBytes(ranges));
            std::vector<ByteRange> asked;
            for (std::string line; std::getline(lines, line);) {
                const std::string prefix = "media.vbox7.com /" + id(1) + ".flv bytes=";
                ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
                const std::string bytes = line.substr(prefix.size());
                const std::size_t dash = bytes.find('-');
                asked.push_back(
                    {std::stoll(bytes.substr(0, dash)), std::stoll(bytes.substr(dash + 1)) + 1});
            }
            std::sort(asked.begin(), asked.end(),
                      [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
            std::vector<ByteRange> joined;
            for (const ByteRange& r : asked) {
                if (!joined.empty() && r.begin <= joined.back().end)
                    joined.back().end = std::max(joined.back().end, r.end);
                else
                    joined.push_back(r);
            }
            std::vector<ByteRange> gaps;
            std::int64_t at = 0;
            for (const ByteRange& r : stretches) {
                if (r.begin > at)
                    gaps.push_back({at, r.begin});
                at = r.end;
            }
            if (at < static_cast<std::int64_t>(slow.size()))
                gaps.push_back({at, static_cast<std::int64_t>(slow.size())});
            EXPECT_TRUE(joined == gaps) << ReadFileBytes(ranges);
        }
        EXPECT_TRUE(ReadFileBytes(folder + "/" + name(0) + ".flv") == TestClipFlv());
        EXPECT_TRUE(ReadFileBytes(folder + "/" + name(1) + ".flv") == saved);
        EXPECT_TRUE(ReadFileBytes(folder + "/" + name(2) + ".flv") == TestClipFlv());
        // Each run named its file as the first does, and no ".part" is left.
        EXPECT_EQ(ListFolder(folder),
                  (std::vector<std::string>{name(0) + ".flv", name(1) + ".flv", name(2) + ".flv"}));
    }
}

// A second start with a link hands it to the running window and ends; the
// running window saves it.
TEST(Window, ASecondStartHandsItsLinkToTheRunningWindow) {
    if (const std::string why = WhyNoWindow(); !why.empty())
        GTEST_SKIP() << why;
    const std::string link = PutQueueClip(7, TestClipFlv());
    TempDir dir;
    const std::string folder = dir / "videos";
    ::mkdir(folder.c_str(), 0755);
    WriteFile(dir / "settings.ini", SettingsIni(folder));
    const VirtualDisplay display;
    ASSERT_TRUE(display.Ready()) << "Xvfb did not start or named no display";

    std::string window;
    std::optional<ChildProcess> tarnix = StartWindow(dir.path(), window);
    ASSERT_TRUE(tarnix) << "tarnix did not start";
    ASSERT_FALSE(window.empty()) << "no window";
    const auto started = std::chrono::steady_clock::now();
    const RunResult second =
        RunProgram(ProgramPath("tarnix"), {link}, {dir.path(), ChildInput::DevNull, true},
                   std::chrono::seconds(20));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    std::string said;
    EXPECT_TRUE(WaitWhileRunning(
        *tarnix, said, 30,
        [&] { return ListFolder(folder) == std::vector<std::string>{"Queue 7.flv"}; }))
        << "tarnix said: " << said;
    EXPECT_TRUE(ReadFileBytes(folder + "/Queue 7.flv") == TestClipFlv());
    // Only one window: the second start opened none.
    const RunResult windows = Xdotool({"search", "--onlyvisible", "--name", "^Tarnix 1\\.9\\.0$"});
    EXPECT_EQ(std::count(windows.output.begin(), windows.output.end(), '\n'), 1) << windows.output;
    EXPECT_FALSE(tarnix->TryWait().has_value()) << "the first window ended: " << said;
}

} // namespace
} // namespace tarnix::test
