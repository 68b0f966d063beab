// The Windows programs (tarnixget.exe, tarnixsubs.exe, cross-built by
// scripts/windows) run under Wine against the same fake sites as the Linux
// end-to-end tests: what a user of Windows sees, byte for byte.
#include "../e2e/clip_fixtures.hpp"
#include "../e2e/harness.hpp"
#include "window/window_fixtures.hpp"
#include "wine.hpp"

#include "core/text/text.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// --- tarnixsubs.exe ---------------------------------------------------------

const std::string kHelp = "  Quillon v.0.2\r\n"
                          "===================================\r\n"
                          "\r\n"
                          "  Syntax: tarnixsubs.exe <link> [args]\r\n"
                          "\r\n"
                          "  -arguments-     -description-\r\n"
                          "  /?, /help       Shows this message.\r\n"
                          "  /o, /stdout     Writes subtitles directly to console (useful when "
                          "using pipes)\r\n";

// Two records and a third whose text is empty, escaped as the service does.
const std::string kSubsAnswer =
    "flv_addr=http://media.vbox7.com/x.flv&jpg_addr=x.jpg&subsEnabled=true&subsData="
    "%5B%7B%22s%22%3A%22Hello%3Cbr%3Eworld%22%2C%22t%22%3A5%2C%22f%22%3A2%7D%2C"
    "%7B%22s%22%3A%22%22%2C%22t%22%3A9%2C%22f%22%3A6%7D%2C"
    "%7B%22s%22%3A%22a+b%2Bc%22%2C%22t%22%3A3725%2C%22f%22%3A3600%7D%5D&related=1,2,3";
// The tool is expected to drop the second record, whose text is empty, but keep the number 3 on
// the record after it. Times come from f and t in seconds: t=3725 is 1 h 2 min 5 s, hence
// 01:02:05,000. The escaped <br> becomes a line break, and both the plus and the escaped plus in
// "a+b%2Bc" end up as blanks.
const std::string kSubsSrt = "1\r\n00:00:02,000 --> 00:00:05,000\r\nHello\r\nworld\r\n\r\n"
                             "3\r\n01:00:00,000 --> 01:02:05,000\r\na b c\r\n\r\n";

// Every case runs in a fresh folder against the same two service answers: wsubs001 has subtitles
// and wsubs002 has no subsEnabled at all.
TEST(WindowsSubs, AnswersAsTheToolDoes) {
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=wsubs001", kSubsAnswer);
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=wsubs002",
                "flv_addr=http://media.vbox7.com/x.flv&jpg_addr=x.jpg&related=1");
    const std::string link = "http://www.vbox7.com/play:wsubs001";
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::vector<std::string> files; // what the current folder holds then
        std::string srtFile;            // its content, for the one file
    };
    // "/?" and "-help" after the link both give the help, but "/O" in capitals is not the console
    // switch, so the file is written. A switch before the link, or a clip without subtitles,
    // prints only "No". The status is 0 in every case.
    const Case cases[] = {
        {{}, kHelp, {}, ""},
        {{"/?"}, kHelp, {}, ""},
        {{link, "-help"}, kHelp, {}, ""},
        {{link}, "wsubs001.srt", {"wsubs001.srt"}, "\xEF\xBB\xBF" + kSubsSrt},
        {{link, "/o"}, kSubsSrt, {}, ""},
        {{link, "-stdout"}, kSubsSrt, {}, ""},
        {{link, "/O"}, "wsubs001.srt", {"wsubs001.srt"}, "\xEF\xBB\xBF" + kSubsSrt},
        {{"/o", link}, "No", {}, ""},
        {{"http://www.vbox7.com/play:wsubs002"}, "No", {}, ""},
    };
    // The folder's contents are checked as well, so a console case that also writes a file fails.
    for (const Case& c : cases) {
        TempDir dir;
        // The input ends at once (NUL): a closed descriptor 0 is no test
        // under Wine, which may hand that number to a file of its own.
        const RunResult run = RunExe("tarnixsubs.exe", c.args, {dir.path(), ChildInput::DevNull});
        // The printed arguments name the failing case in every message below.
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.output, c.output) << what;
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_EQ(ListFolder(dir.path()), c.files) << what;
        // Only the cases that write a file carry its content. The content starts with the UTF-8
        // byte order mark, while the console output has none.
        if (!c.srtFile.empty()) {
            EXPECT_EQ(ReadFileBytes(dir / c.files[0]), c.srtFile) << what;
        }
    }
}

// With standard input a pipe, the tool prints the file name and then waits for a line before it
// ends. The 500 ms pause shows that it is still running, and CR LF then lets it end with status 0.
TEST(WindowsSubs, WaitsForALineFromAPipe) {
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=wsubs003", kSubsAnswer);
    TempDir dir;
    auto child = ChildProcess::Start(
        {Wine().wine, WindowsBuild() + "/bin/tarnixsubs.exe", "http://www.vbox7.com/play:wsubs003"},
        {dir.path(), ChildInput::Pipe, true});
    ASSERT_TRUE(child);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The wait ends on the exact expected output or at the deadline. It also stops once ReadSome
    // reports that nothing more can come, so the assertion below names what was read.
    while (output != "wsubs003.srt" && std::chrono::steady_clock::now() < deadline)
        if (!child->ReadSome(output, 100))
            break;
    ASSERT_EQ(output, "wsubs003.srt");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(child->TryWait()) << "ended before its line came";
    child->WriteInput("\r\n");
    EXPECT_EQ(child->Wait(), 0);
}

// --- tarnixget.exe ----------------------------------------------------------

const std::string kPortable = "[tarnix]\r\nsubs = 2\r\nsave = 0\r\nsaveto = \r\nbuffer = 64\r\n"
                              "output = Xvid\r\nconversion = 0\r\nlang = default\r\nskin = 0\r\n";

// Runs the named program in the test's folder with standard input at NUL. Its output goes through
// Lines, so the checks can look for lines that end in "\n".
RunResult Get(const TempDir& dir, const std::vector<std::string>& args,
              const std::string& exe = "tarnixget.exe") {
    RunResult run = RunExe(exe, args, {dir.path(), ChildInput::DevNull, true});
    run.output = Lines(run.output);
    return run;
}

// The same generator as the window tests' clips, so a given size and seed give the same bytes on
// both sides.
std::string Bytes(std::size_t size, int seed) {
    return window::ClipBytes(size, static_cast<std::uint32_t>(seed));
}

// Each site hides its media address and title in its own way. Every clip is fetched into a fresh
// portable folder and must come out byte for byte under its title, with no other file left beside
// settings.ini.
TEST(WindowsGet, DownloadsFromEverySiteUnderItsTitle) {
    const std::string& media = TestClipFlv();
    struct Clip {
        std::string link, title;
    };
    std::vector<Clip> clips;
    // The title mixes Cyrillic with typographic quotes, and the file name must keep them as they
    // are.
    clips.push_back({PutVbox7Clip("wall0001", "Клип „от“ Vbox7"), "Клип „от“ Vbox7"});
    // The Zazz page gives only the title. Its key is looked up on the Vbox7 service, which gives
    // the media address.
    Sites().Put("www.zazz.bg", "/play:wall0002", "<html><title>Zazz clip / VBOX7</title></html>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=wall0002",
                "&flv_addr=media.vbox7.com/wall0002.flv&jpg_addr=x.jpg&related=1");
    Sites().Put("media.vbox7.com", "/wall0002.flv", media);
    clips.push_back({"http://www.zazz.bg/play:wall0002", "Zazz clip"});
    // For Mnogozle the title sits in a div, and the media address comes from the XML named by
    // xml_url.
    Sites().Put("www.mnogozle.com", "/video/71",
                "<div class=\"Title\">Mnogozle clip</div><script>xml_url = "
                "\"http://www.mnogozle.com/xml/71.xml\";</script>");
    Sites().Put("www.mnogozle.com", "/xml/71.xml",
                "<video><playVideo>http://media.mnogozle.com/71.flv</playVideo></video>");
    Sites().Put("media.mnogozle.com", "/71.flv", media);
    clips.push_back({"http://www.mnogozle.com/video/71", "Mnogozle clip"});
    // For Vbox.bg the videoID is read from flashvars, where its separators are written &amp;. The
    // media address then comes from the player XML.
    Sites().Put("www.vbox.bg", "/video/72",
                "<h2>Vbox clip</h2><embed flashvars=\"a=1&amp;videoID=w72&amp;b=2\">");
    Sites().Put("www.vbox.bg", "/extras/player/play.php?id=w72",
                "<player><clip url=\"http://media.vbox.bg/w72.flv\" /></player>");
    Sites().Put("media.vbox.bg", "/w72.flv", media);
    clips.push_back({"http://www.vbox.bg/video/72", "Vbox clip"});
    // For Sportal both the media address and the title come from the one flashvars attribute.
    Sites().Put("www.sportal.bg", "/video/73",
                "flashvars=\"video_file_0=http://media.sportal.bg/73.flv&video_title_0=Sportal "
                "clip&image=x.jpg\"");
    Sites().Put("media.sportal.bg", "/73.flv", media);
    clips.push_back({"http://www.sportal.bg/video/73", "Sportal clip"});
    // The expected name "Мqsto клип" is the heading's text after "Видео :" and up to the next
    // colon. The media lives under /video/ with the name given by file=.
    Sites().Put("www.mqsto.com", "/v/74",
                "<h1>Видео :Мqsto клип: нещо</h1><embed src=\"pl.swf?file=74.flv&image=4.jpg\">");
    Sites().Put("www.mqsto.com", "/video/74.flv", media);
    clips.push_back({"http://www.mqsto.com/v/74", "Мqsto клип"});

    for (const Clip& clip : clips) {
        TempDir dir;
        WriteFile(dir / "settings.ini", kPortable);
        const RunResult run = Get(dir, {clip.link});
        EXPECT_EQ(run.status, 0) << clip.link << "\n" << run.output;
        EXPECT_TRUE(ReadFileBytes(dir / (clip.title + ".flv")) == media) << clip.link;
        std::vector<std::string> expected{"settings.ini", clip.title + ".flv"};
        // Sorted because the folder lists in these tests come in byte order. Here a Cyrillic title
        // sorts after settings.ini, while an ASCII one may not.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListFolder(dir.path()), expected) << clip.link;
        // After a finished transfer, the status shows the full size as both done and total.
        const std::string size = SizeText(static_cast<std::int64_t>(media.size()));
        EXPECT_NE(run.output.find("Статус: Сваляне (" + size + " / " + size + ")\n"),
                  std::string::npos)
            << run.output;
        // The last status, then the saved file's path.
        EXPECT_TRUE(run.output.ends_with("Статус: Свободен\n" + clip.title + ".flv\n"))
            << run.output;
    }
}

// tarnixget.exe starts tarnixsubs.exe (beside it) for the clip's subtitles
// and moves its SRT file beside the video.
TEST(WindowsGet, PutsSubtitlesBesideTheVideo) {
    // The "&" of the title stays in both file names.
    Sites().Put("www.vbox7.com", "/play:wsubs010",
                "<html><title>Субтитри & co / VBOX7</title></html>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=wsubs010",
                "&flv_addr=media.vbox7.com/wsubs010.flv&jpg_addr=x.jpg&subsEnabled=true&subsData="
                "%5B%7B%22s%22%3A%22Hi%22%2C%22t%22%3A2%2C%22f%22%3A1%7D%5D&related=1");
    Sites().Put("media.vbox7.com", "/wsubs010.flv", TestClipFlv());
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(0, 0, "", 0));
    const RunResult run = Get(dir, {"http://www.vbox7.com/play:wsubs010"});
    EXPECT_EQ(run.status, 0) << run.output;
    // The one record, f=1 and t=2, becomes 00:00:01 to 00:00:02, after the byte order mark.
    EXPECT_EQ(ReadFileBytes(dir / "Субтитри & co.srt"),
              "\xEF\xBB\xBF"
              "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n");
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"settings.ini", "Субтитри & co.flv", "Субтитри & co.srt"}));
}

// The Vbox7 service answers in Windows-1251: its Cyrillic media address
// must reach the media server as the same letters (UTF-8, escaped).
TEST(WindowsGet, ReadsTheServiceInWindows1251) {
    Sites().Put("www.vbox7.com", "/play:wansi001", "<html><title>Ansi / VBOX7</title></html>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=wansi001",
                "&flv_addr=media.vbox7.com/\xCA\xEB\xE8\xEF.flv&jpg_addr=x.jpg&related=1");
    // The fake site answers only this exact target: the service's letters as UTF-8, with
    // lower-case percent escapes.
    Sites().Put("media.vbox7.com", "/%d0%9a%d0%bb%d0%b8%d0%bf.flv", TestClipFlv());
    TempDir dir;
    WriteFile(dir / "settings.ini", kPortable);
    // Cleared so that a failure prints only this run's requests.
    Sites().ClearRequestLog();
    const RunResult run = Get(dir, {"http://www.vbox7.com/play:wansi001"});
    EXPECT_EQ(run.status, 0) << run.output << Sites().RequestLog();
    EXPECT_TRUE(ReadFileBytes(dir / "Ansi.flv") == TestClipFlv());
}

// The server drops the connection after every 1048576 bytes. The clip is 3146728 bytes, last index
// 3146727, so three resumes are expected, each at the next MiB boundary, and the status counts the
// first retry out of 10.
TEST(WindowsGet, ResumesADroppedTransfer) {
    const std::string media = Bytes(3 * 1024 * 1024 + 1000, 1);
    const std::string link =
        PutVbox7Clip("wres0001", "Resumed", media, "ranges\netag \"r1\"\ndropevery 1048576");
    TempDir dir;
    WriteFile(dir / "settings.ini", kPortable);
    const RunResult run = Get(dir, {link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(dir / "Resumed.flv") == media);
    EXPECT_EQ(RangesAsked("wres0001"),
              (std::vector<std::string>{"bytes=1048576-3146727", "bytes=2097152-3146727",
                                        "bytes=3145728-3146727"}));
    EXPECT_NE(run.output.find("Статус: Нов опит (1/10)\n"), std::string::npos) << run.output;
}

// At 4000000 bytes a second, 12 MiB takes a while on one connection. At least three range requests
// show that the file was split over several connections.
TEST(WindowsGet, FetchesALargeFileOverSeveralConnections) {
    const std::string media = Bytes(12 * 1024 * 1024, 6);
    const std::string link =
        PutVbox7Clip("wres0002", "Large", media, "ranges\netag \"m\"\nrate 4000000");
    TempDir dir;
    WriteFile(dir / "settings.ini", kPortable);
    const RunResult run = Get(dir, {link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(dir / "Large.flv") == media);
    EXPECT_GE(RangesAsked("wres0002").size(), 3u);
}

// "-o -" hands the clip's bytes to standard output untouched: no line end
// becomes CR LF on the way, and the status lines stay on standard error.
TEST(WindowsGet, WritesTheClipToStandardOutputByteForByte) {
    // A bare LF, a CR LF and Ctrl-Z (0x1A, text-mode end of file on Windows) are added at the end.
    // Any text-mode translation would change the size or cut the output short.
    const std::string media = Bytes(300 * 1024, 3) + "\n\r\n\x1a\n";
    const std::string link = PutVbox7Clip("wpipe001", "Piped", media, "");
    TempDir dir;
    WriteFile(dir / "settings.ini", kPortable);
    // Here the status lines are kept out of the output, so it must equal the clip exactly.
    const RunResult run =
        RunExe("tarnixget.exe", {"-o", "-", link}, {dir.path(), ChildInput::DevNull, false});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.size(), media.size());
    EXPECT_TRUE(run.output == media);
    // With "-o -" nothing is written to the folder.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
}

// Wine turns SIGINT to a Windows process into the console's Ctrl-C event,
// which reaches the handler SetConsoleCtrlHandler installed.
TEST(WindowsGet, CtrlCEndsTheDownloadAndLeavesNothing) {
    // The stall keeps the transfer open long enough for the signal to arrive during the download.
    const std::string link = PutVbox7Clip("wstop001", "Stopped", TestClipFlv(), "stall 4000");
    TempDir dir;
    WriteFile(dir / "settings.ini", kPortable);
    auto child = ChildProcess::Start({Wine().wine, WindowsBuild() + "/bin/tarnixget.exe", link},
                                     {dir.path(), ChildInput::DevNull, true});
    ASSERT_TRUE(child);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Lines(output).find("Статус: Сваляне\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        if (!child->ReadSome(output, 100))
            break;
    // Without this status line the signal would land before the download starts, and the test
    // would prove nothing.
    ASSERT_NE(Lines(output).find("Статус: Сваляне\n"), std::string::npos) << output;
    std::this_thread::sleep_for(300ms);
    ::kill(static_cast<pid_t>(child->pid()), SIGINT);
    output += child->ReadAll();
    // 130 is 128 plus SIGINT's number 2, the usual status of a program ended by Ctrl-C.
    EXPECT_EQ(child->Wait(), 130) << output;
    EXPECT_TRUE(Lines(output).ends_with("Статус: Свободен\n")) << output;
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
}

// The converter is ffmpeg.exe beside the program; each word of the template
// reaches it as one argument, blanks, Cyrillic and a last backslash included.
TEST(WindowsGet, ConvertsThroughFfmpegBesideTheProgram) {
    // A fresh folder holds just the program and the test's ffmpeg.exe, so the converter found is
    // the one beside the program.
    TempDir programs;
    fs::copy_file(WindowsBuild() + "/bin/tarnixget.exe", programs / "tarnixget.exe");
    fs::copy_file(WindowsBuild() + "/test-helpers/ffmpeg.exe", programs / "ffmpeg.exe");
    const std::string link = PutVbox7Clip("wconv001", "Клип за превръщане");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 1, "Mine"));
    // After the tab comes the output's extension, mkv. The quoted comment ends in a backslash
    // right before its closing quote, and that backslash must survive as part of the word.
    WriteFile(dir / "templates.ini",
              "\xEF\xBB\xBF[Templates]\r\nMine = -i $input -metadata \"title=Клип a b\" "
              "-comment \"dir with space\\\" -y $output\tmkv\r\n");
    ::setenv("TARNIX_FFMPEG_LOG", "ffmpeg.log", 1);
    // The helper ffmpeg.exe logs each argument on a line of its own in the file named by
    // TARNIX_FFMPEG_LOG. The variable is removed afterwards so that later runs do not log.
    const RunResult run = Get(dir, {link}, programs / "tarnixget.exe");
    ::unsetenv("TARNIX_FFMPEG_LOG");
    EXPECT_EQ(run.status, 0) << run.output;
    // The helper's output equals its input, so the .mkv file must hold the clip's bytes unchanged.
    EXPECT_TRUE(ReadFileBytes(dir / "Клип за превръщане.mkv") == TestClipFlv()) << run.output;
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"ffmpeg.log", "settings.ini", "templates.ini",
                                        "Клип за превръщане.mkv"}));
    std::istringstream log(ReadFileBytes(dir / "ffmpeg.log"));
    std::vector<std::string> words;
    for (std::string line; std::getline(log, line);)
        words.push_back(line);
    // Eight lines means no word was split at a blank or merged with the next one.
    ASSERT_EQ(words.size(), 8u) << ReadFileBytes(dir / "ffmpeg.log");
    EXPECT_EQ(words[0], "-i");
    EXPECT_TRUE(words[1].ends_with(".flv")) << words[1];
    EXPECT_EQ(words[2], "-metadata");
    EXPECT_EQ(words[3], "title=Клип a b");
    EXPECT_EQ(words[4], "-comment");
    EXPECT_EQ(words[5], "dir with space\\");
    EXPECT_EQ(words[6], "-y");
    EXPECT_TRUE(words[7].ends_with(".mkv")) << words[7];
}

// Without settings.ini in the current folder the settings are read from
// %APPDATA%\Tarnix and the work files go to %LOCALAPPDATA%\Tarnix.
TEST(WindowsGet, KeepsItsFilesInTheProfileUnlessPortable) {
    // Profile() is the Wine user's folder, where %APPDATA% and %LOCALAPPDATA% point.
    const fs::path profile = Profile();
    ASSERT_FALSE(profile.empty());
    const fs::path roaming = profile / "AppData/Roaming/Tarnix";
    const fs::path local = profile / "AppData/Local/Tarnix";
    fs::create_directories(roaming);
    TempDir saved;
    // saveto as Windows writes it: the Linux folder on Wine's drive Z.
    std::string folder = "Z:" + saved.path() + "/";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    WriteFile((roaming / "settings.ini").string(), SettingsText(2, 1, folder, 0));

    const std::string link = PutVbox7Clip("wplace01", "Profile clip");
    TempDir dir;
    RunResult run = Get(dir, {link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(saved / "Profile clip.flv") == TestClipFlv());
    // Nothing is written in the current folder when the settings come from the profile.
    EXPECT_TRUE(ListFolder(dir.path()).empty());
    EXPECT_TRUE(fs::is_directory(local)) << "the work folder was not made";

    // A settings.ini in the current folder wins: the clip stays here.
    WriteFile(dir / "settings.ini", kPortable);
    run = Get(dir, {link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(dir / "Profile clip.flv") == TestClipFlv());
    // Removed so that tests run later, without settings.ini in their folder, do not pick up these
    // profile settings.
    fs::remove_all(roaming);
}

// Outside portable mode the templates installed beside the program serve
// when the user has none of their own.
TEST(WindowsGet, FindsTheTemplatesInstalledBesideTheProgram) {
    // The profile has settings that name the "Beside" template, but no templates.ini of its own.
    const fs::path roaming = Profile() / "AppData/Roaming/Tarnix";
    fs::create_directories(roaming);
    WriteFile((roaming / "settings.ini").string(), SettingsText(2, 0, "", 1, "Beside"));
    TempDir programs;
    fs::copy_file(WindowsBuild() + "/bin/tarnixget.exe", programs / "tarnixget.exe");
    fs::copy_file(WindowsBuild() + "/test-helpers/ffmpeg.exe", programs / "ffmpeg.exe");
    WriteFile(programs / "templates.ini",
              "[Templates]\r\nBeside = -i $input -y $output\tbeside\r\n");
    const std::string link = PutVbox7Clip("wplace02", "Installed");
    TempDir dir;
    const RunResult run = Get(dir, {link}, programs / "tarnixget.exe");
    EXPECT_EQ(run.status, 0) << run.output;
    // The extension "beside" after the tab shows that the template beside the program was the one
    // used.
    EXPECT_TRUE(ReadFileBytes(dir / "Installed.beside") == TestClipFlv()) << run.output;
    fs::remove_all(roaming);
}

} // namespace
} // namespace tarnix::test
