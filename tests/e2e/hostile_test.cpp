// tarnixget against pages and timing a careless or hostile site may give:
// names made of control characters, pages that never end, and runs that
// share a folder.
#include "harness.hpp"

#include "core/text/text.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace tarnix::test {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Builds settings with CRLF line ends; only save, saveto, output and conversion vary.
// SettingsIni(1, "/t/out/", 0) gives "save = 1", "saveto = /t/out/", "output = Xvid" and
// "conversion = 0".
std::string SettingsIni(int save, const std::string& saveto, int conversion,
                        const std::string& output = "Xvid") {
    return "[tarnix]\r\nsubs = 2\r\nsave = " + std::to_string(save) + "\r\nsaveto = " + saveto +
           "\r\nbuffer = 64\r\noutput = " + output +
           "\r\nconversion = " + std::to_string(conversion) + "\r\nlang = default\r\nskin = 0\r\n";
}

// A Vbox7 clip: its page (with the title), the service answer and the media.
std::string PutClip(const std::string& id, const std::string& title, const std::string& media,
                    const std::string& pageMeta = "", const std::string& answerMeta = "") {
    Sites().Put("www.vbox7.com", "/play:" + id, "<html><title>" + title + " / VBOX7</title></html>",
                pageMeta);
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=" + id,
                "&flv_addr=media.vbox7.com/" + id + ".flv&jpg_addr=x.jpg&related=1", answerMeta);
    Sites().Put("media.vbox7.com", "/" + id + ".flv", media);
    return "http://www.vbox7.com/play:" + id;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A converter that copies its input to its output after a second, so that
// runs started together are all converting at the same time.
void PutCopyingConverter(const TempDir& dir) {
    // The loop leaves out set to the last argument, and $2 is the input. For "-i in.flv -y
    // out.flv", the script copies in.flv to out.flv after printing a duration line and sleeping
    // one second. This depends on the argument order of the Copy template below.
    PutFakeFfmpeg(dir, "for a in \"$@\"; do out=\"$a\"; done\n"
                       "echo '  Duration: 00:00:01.00, start: 0'\n"
                       "sleep 1\n"
                       "cp \"$2\" \"$out\"\n");
    // The template line gives Copy's arguments and, after a tab, flv; tests select it by passing
    // "Copy" as the output.
    WriteFile(dir / "templates.ini", "[Templates]\r\nCopy = -i $input -y $output\tflv\r\n");
}

// This is the same as a plain RunProgram of tarnixget, except that the folder is passed as the
// first spawn option and the limit is 60 seconds instead of 30.
RunResult Get(const TempDir& dir, const std::vector<std::string>& args) {
    return RunProgram("tarnixget", args, {dir.path(), ChildInput::DevNull, true},
                      std::chrono::seconds(60));
}

TEST(Hostile, TitlesWithControlCharactersMakeHarmlessNames) {
    // The titles are std::string literals with the s suffix, so the embedded NUL bytes stay part
    // of the title instead of ending it.
    struct Case {
        std::string id;
        std::string title;
        std::string saved;
    } const cases[] = {
        {"nul00001", ".bashrc\0zz"s, "bashrczz.flv"},
        // No hidden file, and nothing outside the folder.
        {"dots0001", "../../.bashrc"s, "bashrc.flv"},
        {"dots0002", " . a / b"s, "a b.flv"},
        {"esc00001", "\x1b]0;owned\x07\x1b[2J\rclip\n"s, "]0;owned[2Jclip.flv"},
        {"bidi0001",
         "\xE2\x80\xAEvid\xC2\x9B\xE2\x81\xA6"
         "clip\x7f"s,
         "vidclip.flv"},
        {"ctrl0001", "\x01\x02\0"s, "video.flv"},
    };
    // A .bashrc already sits in the output folder, so a title that resolves to that name and
    // overwrites it shows up here.
    const std::string precious = "alias ls='ls --color'\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string link = PutClip(c.id, c.title, "media of " + c.id);
        TempDir dir;
        const std::string out = dir / "out";
        ::mkdir(out.c_str(), 0755);
        WriteFile(out + "/.bashrc", precious);
        WriteFile(dir / "settings.ini", SettingsIni(1, out + "/", 0));
        const RunResult run = Get(dir, {link});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(ReadFileBytes(out + "/.bashrc"), precious);
        // An exact listing also catches any extra or temporary file the run leaves behind.
        EXPECT_EQ(Sorted(ListFolder(out)), Sorted({".bashrc", c.saved}));
        EXPECT_EQ(ReadFileBytes(out + "/" + c.saved), "media of " + c.id);
        // Nothing the page said reaches the terminal as a control.
        std::string lines = run.output;
        // Newlines are removed first, because every output line ends with one; the comparison then
        // flags only other characters that PrintableText changes.
        std::erase(lines, '\n');
        EXPECT_EQ(PrintableText(lines), lines) << run.output;
    }
}

TEST(Hostile, CtrlCEndsAPageThatTricklesWithinASecond) {
    struct Case {
        std::string id;
        std::string pageMeta;   // the clip page, read for the title
        std::string answerMeta; // the service answer, read for the media
    } const cases[] = {
        {"trickle1", "", "trickle 1000"},
        {"trickle2", "trickle 1000", ""},
    };
    // The first case trickles the service answer and the second trickles the clip page.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string link =
            PutClip(c.id, "Slow " + std::string(400, 'x'), "media", c.pageMeta, c.answerMeta);
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsIni(0, "", 0));
        auto child = ChildProcess::Start({ProgramPath("tarnixget"), link},
                                         {dir.path(), ChildInput::DevNull, true});
        ASSERT_TRUE(child);
        std::string output;
        // Well into the trickle: every byte so far has kept it alive.
        const auto until = Clock::now() + std::chrono::milliseconds(2500);
        // The loop also stops early if the child closes its output; the signal is sent either way.
        while (Clock::now() < until && child->ReadSome(output, 100)) {
        }
        // Timing starts just before the signal, so took measures only the shutdown.
        const auto interrupted = Clock::now();
        ::kill(child->pid(), SIGINT);
        bool open = true;
        const auto limit = interrupted + std::chrono::seconds(5);
        while (open && Clock::now() < limit)
            open = child->ReadSome(output, 50);
        // If the output is still open after 5 seconds, the child is killed so that Wait cannot
        // hang; the EXPECT_FALSE below then fails.
        if (open)
            child->Terminate(true);
        const int status = child->Wait();
        const auto took = Clock::now() - interrupted;
        EXPECT_FALSE(open) << "still running 5 s after Ctrl-C\n" << output;
        EXPECT_LT(took, std::chrono::seconds(1)) << output;
        // 130 is 128 plus SIGINT's number, 2, following the shell convention for a run ended by
        // that signal.
        EXPECT_EQ(status, 130) << output;
        EXPECT_TRUE(output.ends_with("Статус: Свободен\n")) << output;
        // With save = 0, the folder must still hold only settings.ini, so no partial download is
        // left behind.
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
    }
}

TEST(Hostile, CtrlCEndsTheSubtitleToolAndKeepsTheVideo) {
    // The subtitle tool asks the service the worker asked first; its answer
    // trickles in.
    // The server counts requests per address: each run gets an address of its own.
    static int runs = 0;
    // The modulo cycles through ten ids, subslow0 to subslow9, so repeated runs of this test in
    // one process get fresh addresses until the eleventh run.
    const std::string id = "subslow" + std::to_string(runs++ % 10);
    const std::string link =
        PutClip(id, "Subtitled", "media of subslow", "", "trickle 1000\ntrickleafter 1");
    TempDir dir;
    WriteFile(dir / "settings.ini",
              "[tarnix]\r\nsubs = 0\r\nsave = 0\r\nsaveto = \r\nbuffer = 64\r\noutput = "
              "Xvid\r\nconversion = 0\r\nlang = default\r\nskin = 0\r\n");
    // The log is cleared first, so the count below sees only this run's requests.
    Sites().ClearRequestLog();
    auto child = ChildProcess::Start({ProgramPath("tarnixget"), link},
                                     {dir.path(), ChildInput::DevNull, true});
    ASSERT_TRUE(child);
    const std::string asked = "www.vbox7.com /etc/ext.do?key=" + id + "\n";
    const auto waitUntil = Clock::now() + std::chrono::seconds(20);
    std::string output;
    // The loop waits until the answer URL appears in the log twice, finding the second match after
    // the first. Output is drained meanwhile. After 20 seconds the test goes on anyway.
    while (Clock::now() < waitUntil) {
        const std::string log = Sites().RequestLog();
        const auto first = log.find(asked);
        if (first != std::string::npos && log.find(asked, first + 1) != std::string::npos)
            break;
        child->ReadSome(output, 100);
    }
    // The pause puts the signal well into the trickling answer to the second request.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto interrupted = Clock::now();
    ::kill(child->pid(), SIGINT);
    bool open = true;
    while (open && Clock::now() < interrupted + std::chrono::seconds(5))
        open = child->ReadSome(output, 50);
    if (open)
        child->Terminate(true);
    const int status = child->Wait();
    EXPECT_FALSE(open) << "still running 5 s after Ctrl-C\n" << output;
    EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(1)) << output;
    // The run was interrupted, so it says so; the video saved before the Stop
    // stays, and only the subtitles are skipped.
    EXPECT_EQ(status, 130) << output;
    EXPECT_EQ(ReadFileBytes(dir / "Subtitled.flv"), "media of subslow");
    EXPECT_EQ(Sorted(ListFolder(dir.path())), Sorted({"Subtitled.flv", "settings.ini"}));
}

TEST(Hostile, TwoConvertingRunsInOneFolderKeepTheirOwnFiles) {
    const std::string first = PutClip("twinone1", "Twin one", "media of the first");
    const std::string second = PutClip("twintwo2", "Twin two", "media of the second");
    TempDir dir;
    PutCopyingConverter(dir);
    WriteFile(dir / "settings.ini", SettingsIni(0, "", 1, "Copy"));
    // The / operator binds tighter than +, so this gives "DIR/bin:" followed by the tools path.
    // The fake ffmpeg is found before any real one, and the override is in place before either
    // child starts.
    PathOverride path(dir / "bin" + ":" + ToolsPath());
    auto a = ChildProcess::Start({ProgramPath("tarnixget"), first},
                                 {dir.path(), ChildInput::DevNull, true});
    auto b = ChildProcess::Start({ProgramPath("tarnixget"), second},
                                 {dir.path(), ChildInput::DevNull, true});
    ASSERT_TRUE(a && b);
    // A's output is read to the end before B's, so B's output waits in its pipe meanwhile.
    const std::string outputA = a->ReadAll();
    const std::string outputB = b->ReadAll();
    EXPECT_EQ(a->Wait(), 0) << outputA;
    EXPECT_EQ(b->Wait(), 0) << outputB;
    EXPECT_EQ(ReadFileBytes(dir / "Twin one.flv"), "media of the first");
    EXPECT_EQ(ReadFileBytes(dir / "Twin two.flv"), "media of the second");
    // The exact listing shows that neither run left a temporary file or took the other's name.
    EXPECT_EQ(Sorted(ListFolder(dir.path())),
              Sorted({"Twin one.flv", "Twin two.flv", "bin", "settings.ini", "templates.ini"}));
}

TEST(Hostile, AClipTitledTempConvertedToItsOwnExtensionIsKept) {
    // The title "temp" gives the clip the same extension as the converter's output, flv. The test
    // checks that the converted file keeps the clip's media and that nothing else is left in the
    // folder.
    const std::string link = PutClip("tempname", "temp", "media called temp");
    TempDir dir;
    PutCopyingConverter(dir);
    WriteFile(dir / "settings.ini", SettingsIni(0, "", 1, "Copy"));
    PathOverride path(dir / "bin" + ":" + ToolsPath());
    const RunResult run = Get(dir, {link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFileBytes(dir / "temp.flv"), "media called temp");
    EXPECT_EQ(Sorted(ListFolder(dir.path())),
              Sorted({"bin", "settings.ini", "temp.flv", "templates.ini"}));
}

} // namespace
} // namespace tarnix::test
