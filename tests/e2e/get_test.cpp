// tarnixget end to end: every site's recipe against the fake sites, with
// conversion, subtitles and the faults a user meets.
#include "harness.hpp"

#include "core/text/text.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <thread>

namespace tarnix::test {
namespace {

// settings.ini of the run's folder: subs, save, saveto, conversion.
std::string SettingsIni(int subs, int save, const std::string& saveto, int conversion) {
    // Lines end in CRLF, and buffer, output, lang and skin are fixed. For example, SettingsIni(2,
    // 0, "", 0) writes "subs = 2", "save = 0", an empty "saveto = ", and "conversion = 0".
    return "[tarnix]\r\nsubs = " + std::to_string(subs) + "\r\nsave = " + std::to_string(save) +
           "\r\nsaveto = " + saveto +
           "\r\nbuffer = 64\r\noutput = Xvid\r\nconversion = " + std::to_string(conversion) +
           "\r\nlang = default\r\nskin = 0\r\n";
}

// The link to pass to tarnixget and the name the saved files should carry.
struct Clip {
    std::string link;
    std::string title; // the saved file's stem
};

// A Vbox7 (or Zazz) clip whose media lies on media.vbox7.com, optionally
// with subtitles in the service's answer.
Clip PutVbox7(const std::string& site, const std::string& id, const std::string& title,
              const std::string& mediaMeta = "", const std::string& subsData = "") {
    // The page's title carries a " / VBOX7" suffix, while Clip.title holds the bare title as the
    // expected file stem.
    Sites().Put("www." + site, "/play:" + id, "<html><title>" + title + " / VBOX7</title></html>");
    // The service answers in &-joined key=value pairs, and the media address comes without a
    // scheme.
    std::string answer = "&flv_addr=media.vbox7.com/" + id + ".flv&jpg_addr=x.jpg";
    // The subtitle fields are added only when subtitle data is given.
    if (!subsData.empty())
        answer += "&subsEnabled=true&subsData=" + subsData;
    answer += "&related=1";
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=" + id, answer);
    // mediaMeta passes server behaviours for the media, such as "status 404", "nosize" or "stall
    // 4000", which the tests below rely on.
    Sites().Put("media.vbox7.com", "/" + id + ".flv", TestClipFlv(), mediaMeta);
    return {"http://www." + site + "/play:" + id, title};
}

// Lets a test build an expected listing in any order and compare it with ListFolder's name-ordered
// result.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

RunResult Get(const TempDir& dir, const std::vector<std::string>& args,
              std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The program is started by name with the inherited environment and locale, unlike the env
    // wrapper in the habits tests.
    return RunProgram("tarnixget", args, {dir.path(), ChildInput::DevNull, true}, limit);
}

const std::string kSubsData = "%5B%7B%22s%22%3A%22Hi%22%2C%22t%22%3A2%2C%22f%22%3A1%7D%5D";
// The two literals are split so that the escape \xBF cannot run on into the digit 1 that follows.
// The expected file is a UTF-8 byte order mark and one CRLF cue from second 1 to second 2.
const std::string kSubsSrt = "\xEF\xBB\xBF"
                             "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n";

TEST(Get, DownloadsFromEverySite) {
    const std::string& media = TestClipFlv();
    std::vector<Clip> clips;
    clips.push_back(PutVbox7("vbox7.com", "allsite1", "Клип от Vbox7"));
    clips.push_back(PutVbox7("zazz.bg", "allsite2", "Zazz clip"));

    // Mnogozle takes two steps: the page gives the title and an XML address, and that XML names
    // the media.
    Sites().Put("www.mnogozle.com", "/video/1",
                "<div class=\"Title\">Mnogozle clip</div><script>xml_url = "
                "\"http://www.mnogozle.com/xml/1.xml\";</script>");
    Sites().Put("www.mnogozle.com", "/xml/1.xml",
                "<video><playVideo>http://media.mnogozle.com/1.flv</playVideo></video>");
    Sites().Put("media.mnogozle.com", "/1.flv", media);
    clips.push_back({"http://www.mnogozle.com/video/1", "Mnogozle clip"});

    // The flashvars are HTML-escaped with &amp;. Its videoID, v2, is the id the player XML is
    // asked for.
    Sites().Put("www.vbox.bg", "/video/2",
                "<h2>Vbox clip</h2><embed flashvars=\"a=1&amp;videoID=v2&amp;b=2\">");
    Sites().Put("www.vbox.bg", "/extras/player/play.php?id=v2",
                "<player><clip url=\"http://media.vbox.bg/v2.flv\" /></player>");
    Sites().Put("media.vbox.bg", "/v2.flv", media);
    clips.push_back({"http://www.vbox.bg/video/2", "Vbox clip"});

    // Sportal's media and title both come from the flashvars; the title ends at the next &.
    Sites().Put("www.sportal.bg", "/video/3",
                "flashvars=\"video_file_0=http://media.sportal.bg/3.flv&video_title_0=Sportal "
                "clip&image=x.jpg\"");
    Sites().Put("media.sportal.bg", "/3.flv", media);
    clips.push_back({"http://www.sportal.bg/video/3", "Sportal clip"});

    // The title sits between the colons of the heading. The media is found at /video/ plus the
    // player's file name.
    Sites().Put("www.mqsto.com", "/v/4",
                "<h1>Видео :Mqsto clip: нещо</h1><embed src=\"pl.swf?file=4.flv&image=4.jpg\">");
    Sites().Put("www.mqsto.com", "/video/4.flv", media);
    clips.push_back({"http://www.mqsto.com/v/4", "Mqsto clip"});

    // Each site gets a fresh folder, so every clip is saved under its plain name.
    for (const Clip& clip : clips) {
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsIni(2, 0, "", 0));
        const RunResult run = Get(dir, {clip.link});
        EXPECT_EQ(run.status, 0) << clip.link << "\n" << run.output;
        EXPECT_EQ(ReadFileBytes(dir / (clip.title + ".flv")), media) << clip.link;
        EXPECT_EQ(ListFolder(dir.path()), Sorted({"settings.ini", clip.title + ".flv"}))
            << clip.link;
        EXPECT_NE(run.output.find("Статус: Подготовка\n"), std::string::npos) << run.output;
        // The size shown during the download is SizeText of the media's length, and the final
        // status shows it twice, as done out of total.
        const std::string size = SizeText(static_cast<std::int64_t>(media.size()));
        EXPECT_NE(run.output.find("Статус: Сваляне (" + size + " / " + size + ")\n"),
                  std::string::npos)
            << run.output;
        // The last status, then the saved file's path.
        EXPECT_TRUE(run.output.ends_with("Статус: Свободен\n" + clip.title + ".flv\n"))
            << run.output;
    }
}

TEST(Get, ChoosesYouTubeQualities) {
    const std::string& media = TestClipFlv();
    // Three percent-escaped entries, each pairing a format number with a media address, separated
    // by escaped commas; the addresses end in 360, 720 and 240.
    const std::string list = "34%7Chttp%3A%2F%2Fmedia.youtube.com%2F360.flv%2C"
                             "22%7Chttp%3A%2F%2Fmedia.youtube.com%2F720.mp4%2C"
                             "5%7Chttp%3A%2F%2Fmedia.youtube.com%2F240.flv";
    Sites().Put("www.youtube.com", "/watch?v=yt1",
                "<meta name=\"title\" content=\"YouTube clip\">var swf=\"fmt_url_map=" + list +
                    "&amp;x=1\"");
    // Each quality's body ends in its own height, so a read shows which address was fetched.
    Sites().Put("media.youtube.com", "/360.flv", media + "360");
    Sites().Put("media.youtube.com", "/720.mp4", media + "720");
    Sites().Put("media.youtube.com", "/240.flv", media + "240");
    const std::string link = "http://www.youtube.com/watch?v=yt1";

    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsIni(2, 0, "", 0));
    const RunResult listed = Get(dir, {"--list-qualities", link});
    // Heights are listed from lowest to highest, and the default is marked.
    EXPECT_EQ(listed.output, "240p (default)\n360p\n720p\n");
    EXPECT_EQ(listed.status, 0);

    // The default is the option the window would preselect: the last listed.
    EXPECT_EQ(Get(dir, {link}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir / "YouTube clip.flv"), media + "240");
    // An HD quality is saved as MP4.
    EXPECT_EQ(Get(dir, {"--quality", "720p", link}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir / "YouTube clip.mp4"), media + "720");

    // A quality name that cannot be read as a height fails with status 1 and lists what is
    // offered.
    const RunResult missing = Get(dir, {"--quality", "hd", link});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("available: 240p, 360p, 720p"), std::string::npos)
        << missing.output;

    // Best, worst and a height not offered take the nearest, and say which.
    const struct {
        const char* wanted;
        const char* taken;
        std::string saved;
    } nearest[] = {
        {"best", "720p", "YouTube clip.mp4"},
        {"WORST", "240p", "YouTube clip.flv"},
        {"1080p", "720p", "YouTube clip.mp4"},
        {"300", "360p", "YouTube clip.flv"},
    };
    // Each case uses a fresh folder, so an earlier file cannot push the name to a numbered one.
    for (const auto& c : nearest) {
        TempDir each;
        WriteFile(each / "settings.ini", SettingsIni(2, 0, "", 0));
        const RunResult run = Get(each, {"--quality", c.wanted, link});
        EXPECT_EQ(run.status, 0) << c.wanted << "\n" << run.output;
        EXPECT_NE(run.output.find("tarnixget: quality " + std::string(c.wanted) + ": taking " +
                                  c.taken + "\n"),
                  std::string::npos)
            << run.output;
        // The expected body is the media plus the first three characters of the taken quality, for
        // example "720p" gives "720".
        EXPECT_EQ(ReadFileBytes(each / c.saved), media + std::string(c.taken).substr(0, 3))
            << c.wanted;
    }
}

// Conversion runs the real converter with the built-in template, so the time limit is raised to
// 120 seconds.
TEST(Get, ConvertsWithTheBuiltInTemplateAndLeavesNoWorkFiles) {
    const Clip clip = PutVbox7("vbox7.com", "convert1", "Converted clip");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsIni(2, 0, "", 1));
    const RunResult run = Get(dir, {clip.link}, std::chrono::seconds(120));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Статус: Конвертиране\n"), std::string::npos) << run.output;
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"Converted clip.avi", "settings.ini"}));
    // Probe's text holds key=value lines; the codec_name lines show the video and audio codecs of
    // the .avi.
    const std::string probe = Probe(dir / "Converted clip.avi");
    EXPECT_NE(probe.find("codec_name=mpeg4"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    const auto duration = probe.find("duration=");
    ASSERT_NE(duration, std::string::npos) << probe;
    // The 9 skips the "duration=" prefix. The converted clip must last 2 seconds, give or take
    // 0.3.
    EXPECT_NEAR(std::atof(probe.c_str() + duration + 9), 2.0, 0.3) << probe;
}

TEST(Get, PutsSubtitlesBesideTheVideo) {
    const Clip clip = PutVbox7("vbox7.com", "subtitl1", "With subtitles", "", kSubsData);
    TempDir dir;
    // The folder is made before the settings name it as the place to save.
    const std::string folder = dir / "videos";
    ::mkdir(folder.c_str(), 0755);
    // Saved into a folder of the settings, converted, subtitles beside it.
    WriteFile(dir / "settings.ini", SettingsIni(0, 1, folder + "/", 1));
    const RunResult run = Get(dir, {clip.link}, std::chrono::seconds(120));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Статус: Записване на субтитри\n"), std::string::npos);
    EXPECT_EQ(ListFolder(folder),
              (std::vector<std::string>{"With subtitles.avi", "With subtitles.srt"}));
    EXPECT_EQ(ReadFileBytes(folder + "/With subtitles.srt"), kSubsSrt);
    // The run's own folder keeps only the settings file and the folder; the video and subtitles
    // went into the folder.
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"settings.ini", "videos"}));

    // Asking mode, unconverted, into -o: beside the video as well.
    TempDir second;
    WriteFile(second / "settings.ini", SettingsIni(1, 0, "", 0));
    // -o names the file by full path; the subtitles take its stem, giving mine.srt next to
    // mine.flv.
    const RunResult asked = Get(second, {"-o", second / "mine.flv", clip.link});
    ASSERT_EQ(asked.status, 0) << asked.output;
    EXPECT_EQ(ReadFileBytes(second / "mine.srt"), kSubsSrt);
    EXPECT_EQ(ListFolder(second.path()),
              (std::vector<std::string>{"mine.flv", "mine.srt", "settings.ini"}));
}

TEST(Get, APathOnTheCommandLineWinsOverTheSettingsFolder) {
    const Clip clip = PutVbox7("vbox7.com", "outpath1", "Out path");
    TempDir dir;
    const std::string folder = dir / "settings-folder";
    ::mkdir(folder.c_str(), 0755);
    WriteFile(dir / "settings.ini", SettingsIni(2, 1, folder + "/", 0));
    const RunResult run = Get(dir, {"-o", dir / "mine.flv", clip.link});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFileBytes(dir / "mine.flv"), TestClipFlv());
    // The settings folder stays empty, because -o wins over it.
    EXPECT_TRUE(ListFolder(folder).empty());
}

TEST(Get, AFolderOnTheCommandLineTakesTheClipUnderItsOwnName) {
    const Clip clip = PutVbox7("vbox7.com", "outdir01", "Into folder", "", kSubsData);
    // An existing folder counts as a folder with or without a trailing slash; SCOPED_TRACE marks
    // which form failed.
    for (const std::string slash : {"", "/"}) {
        SCOPED_TRACE("-o FOLDER" + slash);
        TempDir dir;
        const std::string folder = dir / "chosen";
        ::mkdir(folder.c_str(), 0755);
        WriteFile(dir / "settings.ini", SettingsIni(0, 0, "", 0));
        const RunResult run = Get(dir, {"-o", folder + slash, clip.link});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(ListFolder(folder),
                  (std::vector<std::string>{"Into folder.flv", "Into folder.srt"}));
        EXPECT_TRUE(ReadFileBytes(folder + "/Into folder.flv") == TestClipFlv())
            << "the saved clip is not the served one";
        EXPECT_EQ(ReadFileBytes(folder + "/Into folder.srt"), kSubsSrt);
        EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"chosen", "settings.ini"}));
    }
}

TEST(Get, KeepsAFileThatCameWithoutASize) {
    // With "nosize" the server sends the media without a length, and the file must still be kept.
    const Clip clip = PutVbox7("vbox7.com", "nosize01", "No size", "nosize");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsIni(2, 0, "", 0));
    const RunResult run = Get(dir, {clip.link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFileBytes(dir / "No size.flv"), TestClipFlv());
}

// name labels a case, meta is the media's server behaviour, and message is the run's expected last
// line.
struct FaultCase {
    const char* name;
    std::string meta;
    std::string message;
};

TEST(Get, FailuresLeaveNothingAndSayWhy) {
    const FaultCase cases[] = {
        {"refused", "status 404", "tarnixget: server refused: 404\n"},
    };
    for (const FaultCase& fault : cases) {
        const Clip clip = PutVbox7("vbox7.com", "fault001", "Fault", fault.meta);
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsIni(0, 0, "", 0));
        const RunResult run = Get(dir, {clip.link});
        EXPECT_EQ(run.status, 1) << fault.name;
        // The error status line comes right before the reason, and the reason ends the output.
        EXPECT_TRUE(run.output.ends_with("Статус: Грешка при свалянето\n" + fault.message))
            << fault.name << ": " << run.output;
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"}) << fault.name;
    }

    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsIni(2, 0, "", 0));
    // The old service names no media, and the player's options know no
    // source either: the reason is the last reader's.
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=nomedia1", "nothing here&related=1");
    Sites().Put("www.vbox7.com", "/aj/player/item/options?vid=nomedia1",
                R"({"success":true,"options":{"vid":"nomedia1","src":"blank"}})");
    const RunResult none = Get(dir, {"http://www.vbox7.com/play:nomedia1"});
    EXPECT_EQ(none.status, 1);
    if (TlsFolder().empty()) // no HTTPS server to answer for the service
        EXPECT_NE(none.output.find("tarnixget: the Vbox7 service failed: "), std::string::npos)
            << none.output;
    else
        EXPECT_TRUE(none.output.ends_with("tarnixget: the clip is not available\n")) << none.output;
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});

    // An unsupported site fails the run with 1, while no arguments or a bad option are usage
    // errors with 2.
    const RunResult unsupported = Get(dir, {"http://example.org/clip"});
    EXPECT_EQ(unsupported.status, 1);
    EXPECT_EQ(Get(dir, {}).status, 2);
    EXPECT_EQ(Get(dir, {"--bogus", "http://www.vbox7.com/play:x"}).status, 2);
}

TEST(Get, AFullDiskLeavesNothingBehind) {
    const Clip clip = PutVbox7("vbox7.com", "diskful1", "Too big");
    TempDir dir;
    const std::string small = dir / "small";
    ::mkdir(small.c_str(), 0755);
    // A 16 KiB tmpfs, which the clip is expected not to fit; mounting needs privileges, so
    // otherwise the test is skipped.
    if (::mount("tarnix-e2e", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    WriteFile(dir / "settings.ini", SettingsIni(2, 1, small + "/", 0));
    const RunResult run = Get(dir, {clip.link});
    // The listing is read before unmounting, since afterwards the path shows the empty folder
    // underneath instead.
    const std::vector<std::string> left = ListFolder(small);
    ::umount(small.c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("tarnixget: cannot write the file"), std::string::npos) << run.output;
    EXPECT_TRUE(left.empty());
}

TEST(Get, AMissingConverterKeepsTheDownload) {
    const Clip clip = PutVbox7("vbox7.com", "noconv01", "Kept clip");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsIni(2, 0, "", 1));
    RunResult run;
    {
        // For this scope PATH points at a folder that does not exist, so no converter can be
        // found; the old PATH returns when the scope ends.
        PathOverride path(dir / "nothing-here");
        run = Get(dir, {clip.link});
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.ends_with(
        "Статус: Грешка при свалянето\ntarnixget: conversion failed, kept the download as Kept "
        "clip.flv\n"))
        << run.output;
    // The download is kept under its own .flv name, and no work file remains.
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"Kept clip.flv", "settings.ini"}));
    EXPECT_EQ(ReadFileBytes(dir / "Kept clip.flv"), TestClipFlv());

    // A path named for the converted file gives the download its own
    // extension, beside a file that has that name.
    TempDir named;
    WriteFile(named / "settings.ini", SettingsIni(2, 0, "", 1));
    // film.flv is already taken, so the kept download must use the next free name, film (2).flv,
    // and film.avi is never made.
    WriteFile(named / "film.flv", "the user's own");
    {
        PathOverride path(named / "nothing-here");
        run = Get(named, {"-o", "film.avi", clip.link});
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.ends_with("tarnixget: conversion failed, kept the download as film "
                                     "(2).flv\n"))
        << run.output;
    EXPECT_EQ(ReadFileBytes(named / "film.flv"), "the user's own");
    EXPECT_EQ(ReadFileBytes(named / "film (2).flv"), TestClipFlv());
    EXPECT_FALSE(FileExists(named / "film.avi"));
}

// Starts tarnixget, waits until `marker` shows in its output, then sends
// SIGINT: it must clean up and end with 130, its last line `lastLine`.
void InterruptAt(const TempDir& dir, const std::string& link, const std::string& marker,
                 const std::string& lastLine = "Статус: Свободен\n") {
    auto child = ChildProcess::Start({ProgramPath("tarnixget"), link},
                                     {dir.path(), ChildInput::DevNull, true});
    ASSERT_TRUE(child);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads in steps until the marker shows or 30 seconds pass; a false result from ReadSome means
    // the output ended.
    while (output.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (!child->ReadSome(output, 100))
            break;
    ASSERT_NE(output.find(marker), std::string::npos) << output;
    // The short pause lets the program get past the marker and into that stage before the signal
    // arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child->pid(), SIGINT);
    output += child->ReadAll();
    EXPECT_EQ(child->Wait(), 130) << output;
    EXPECT_TRUE(output.ends_with(lastLine)) << output;
}

TEST(Get, InterruptedTransferLeavesNothing) {
    // The media answer stalls, so the transfer is still running when SIGINT comes.
    const Clip clip = PutVbox7("vbox7.com", "stopxfer", "Stopped", "stall 4000");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsIni(0, 0, "", 0));
    InterruptAt(dir, clip.link, "Статус: Сваляне\n");
    // Not even a partial file may remain after the stop.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
}

// Ctrl-C during the conversion ends the converter and keeps the complete
// download as it came, under its own extension; no work file stays.
TEST(Get, InterruptedConversionKeepsTheDownloadAndNoWorkFiles) {
    const Clip clip = PutVbox7("vbox7.com", "stopconv", "Stopped");
    TempDir dir;
    // A converter that reports progress and never ends by itself.
    const std::string bin =
        PutFakeFfmpeg(dir, "echo '  Duration: 00:00:10.00, start: 0'\n"
                           "for a in \"$@\"; do out=\"$a\"; done\n"
                           "[ \"$1\" = -hide_banner ] && exit 1\n"
                           "echo partial > \"$out\"\n"
                           "while :; do printf 'frame=1 time=00:00:01.00 x\\r' >&2; sleep 0.2; "
                           "done\n");
    WriteFile(dir / "settings.ini", SettingsIni(0, 0, "", 1));
    {
        // The fake converter's folder comes first in PATH, ahead of the usual tools.
        PathOverride path(bin + ":" + ToolsPath());
        InterruptAt(dir, clip.link, "Статус: Конвертиране\n",
                    "Статус: Свободен\nКонвертирането е спряно; свалянето е запазено като "
                    "Stopped.flv.\n");
    }
    // "bin" is the fake converter's folder inside the run's folder; the partial output file is
    // gone, and the download remains as served.
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"Stopped.flv", "bin", "settings.ini"}));
    EXPECT_TRUE(ReadFileBytes(dir / "Stopped.flv") == TestClipFlv());
}

TEST(Get, ALinkWithShellCharactersStaysOneArgument) {
    const std::string id = "$(touch ";
    // The page and media are registered under the percent-escaped form of id, which is the form
    // the service is asked with.
    PutVbox7("vbox7.com", "%24%28touch%20", "Shell", "", kSubsData);
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsIni(0, 0, "", 0));
    // The clip id reaches the service escaped, and the subtitle tool gets the
    // link as one argument; nothing runs. The page itself cannot be asked for
    // (blanks make no address), so the clip takes the fallback name.
    const RunResult run = Get(dir, {"http://www.vbox7.com/play:" + id + "pwned) ; echo `id`"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"settings.ini", "video.flv", "video.srt"}));
}

} // namespace
} // namespace tarnix::test
