// tarnixget and the subtitles of today's web, end to end: a page's <track>
// elements, an HLS stream's WebVTT rendition, a DASH manifest's WebVTT and
// TTML sets and yt-dlp's list (a stand-in), each saved as SRT beside the
// clip in the language asked for; a subtitle file that cannot be had leaves
// the clip saved.
#include "clip_fixtures.hpp"
#include "stream_media.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;

// Every fake resource in this file lives on this one host, and kSite is the http base from which
// each link handed to tarnixget is built.
constexpr const char* kHost = "cdn.example.test";
const std::string kSite = std::string("http://") + kHost;
// These three bytes open every expected SRT, ahead of the first entry, just as the program writes
// them.
const std::string kBom = "\xEF\xBB\xBF";

// The minimal WebVTT header with a blank line, then the cues. Each cue body below ends at the end
// of the file, so no closing blank line is needed.
std::string Vtt(const std::string& cues) {
    return "WEBVTT\n\n" + cues;
}

// The SRT of one cue, as the subtitle tool writes it.
std::string Entry(int number, const std::string& from, const std::string& to,
                  const std::string& text) {
    // SRT uses CRLF line ends, commas in timestamps and a blank line after each cue. For example,
    // Entry(1, "00:00:01,000", "00:00:02,500", "Hi") gives "1\r\n00:00:01,000 -->
    // 00:00:02,500\r\nHi\r\n\r\n".
    return std::to_string(number) + "\r\n" + from + " --> " + to + "\r\n" + text + "\r\n\r\n";
}

// This cue carries an identifier line "1". The expected SRT numbers its entries afresh, so the
// identifier never shows up as text.
const std::string kBgVtt = Vtt("1\n00:00:01.000 --> 00:00:02.500\nДобър ден\n");
// This cue uses the short mm:ss.mmm form, a cue setting, an italic tag and an entity. The expected
// kEnSrt shows the time widened to 00:00:01,000, the setting dropped, the <i> tag kept and &amp;
// turned into a plain &.
const std::string kEnVtt = Vtt("00:01.000 --> 00:02.500 line:90%\n<i>Good</i> day &amp; night\n");
const std::string kDeVtt = Vtt("00:00:03.000 --> 00:00:04.000\nGuten Tag\n");
// These are the SRT files the three VTT files above should become: dots in the times become
// commas, and each file holds one entry numbered 1.
const std::string kBgSrt = kBom + Entry(1, "00:00:01,000", "00:00:02,500", "Добър ден");
const std::string kEnSrt =
    kBom + Entry(1, "00:00:01,000", "00:00:02,500", "<i>Good</i> day & night");
const std::string kDeSrt = kBom + Entry(1, "00:00:03,000", "00:00:04,000", "Guten Tag");

// The page's title "Trip" names the saved files (Trip.mp4, Trip.srt). Its video points at
// /media/trip.mp4, and `tracks` is placed inside the video element.
void PutPage(const std::string& target, const std::string& tracks) {
    Sites().Put(kHost, target,
                "<html><head><title>Trip</title></head><body><video src=\"/media/trip.mp4\">" +
                    tracks + "</video></body></html>",
                "type text/html; charset=utf-8");
}

// `meta` tells the fake site how to answer. The default serves the bytes as text/vtt, and the
// tests pass other types or a refusing status instead.
void PutSubtitle(const std::string& target, const std::string& bytes,
                 const std::string& meta = "type text/vtt") {
    Sites().Put(kHost, target, bytes, meta);
}

// Each run gets the temp folder as its working folder, reads its standard input from /dev/null and
// is allowed 90 seconds.
RunResult Get(const TempDir& dir, std::vector<std::string> args) {
    return RunProgram("tarnixget", args, {dir.path(), ChildInput::DevNull, true},
                      std::chrono::seconds(90));
}

// A folder with settings.ini: subtitles in `subs` mode, no conversion, the
// built-in (Bulgarian) texts; `extra` adds keys.
void Settle(const TempDir& dir, int subs, const std::string& extra = "") {
    // `extra` is appended after the generated keys, so a row can add a key such as sublang without
    // rebuilding the rest.
    WriteFile(dir / "settings.ini", SettingsText(subs, 0, "", 0) + extra);
}

// Expected name lists are sorted here so that they compare with ListFolder's result whatever order
// a row lists them in.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Every test of this fixture starts with the clip, the three subtitle files and two pages. /two
// offers en (marked default) and then bg; /german offers de alone.
class WebSubtitles : public testing::Test {
  protected:
    void SetUp() override {
        // This body is checked byte for byte after each run, to show that the clip is saved
        // whatever happens to the subtitles.
        Sites().Put(kHost, "/media/trip.mp4", "media trip", "type video/mp4");
        PutSubtitle("/subs/bg.vtt", kBgVtt);
        PutSubtitle("/subs/en.vtt", kEnVtt);
        PutSubtitle("/subs/de.vtt", kDeVtt);
        // The two tracks differ in kind (subtitles and captions), and both count as subtitles, as
        // the --list-subs output below shows.
        PutPage("/two", "<track kind=\"subtitles\" srclang=\"en\" label=\"English\" "
                        "src=\"/subs/en.vtt\" default>"
                        "<track kind=\"captions\" srclang=\"bg\" label=\"Български\" "
                        "src=\"/subs/bg.vtt\">");
        PutPage("/german", "<track kind=\"subtitles\" srclang=\"de\" src=\"/subs/de.vtt\">");
    }
};

TEST_F(WebSubtitles, PageTracksInThePreferredLanguage) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string settings;                                   // extra keys
        std::vector<std::pair<std::string, std::string>> files; // beside the clip
    };
    // Language precedence, row by row. With no choice given, the built-in Bulgarian texts pick bg.
    // sublang "fr, EN-GB" skips fr, which is not offered, and matches EN-GB to the en track.
    // --sub-lang beats sublang. An unoffered language falls back to the default-marked track. A
    // lone track in another language is still saved. "all" saves every track as Title.LANG.srt and
    // writes no plain Trip.srt.
    const std::vector<Row> rows = {
        {"the window's language first (built-in texts: bg)",
         {kSite + "/two"},
         "",
         {{"Trip.srt", kBgSrt}}},
        {"--sub-lang en", {"--sub-lang", "en", kSite + "/two"}, "", {{"Trip.srt", kEnSrt}}},
        {"sublang of settings.ini",
         {kSite + "/two"},
         "sublang = fr, EN-GB\n",
         {{"Trip.srt", kEnSrt}}},
        {"--sub-lang wins over sublang",
         {"--sub-lang=bg", kSite + "/two"},
         "sublang = en\n",
         {{"Trip.srt", kBgSrt}}},
        {"a language not offered: the default-marked track",
         {"--sub-lang", "fr", kSite + "/two"},
         "",
         {{"Trip.srt", kEnSrt}}},
        {"the only track is another language", {kSite + "/german"}, "", {{"Trip.srt", kDeSrt}}},
        {"all: each language as Title.LANG.srt",
         {"--sub-lang", "all", kSite + "/two"},
         "",
         {{"Trip.en.srt", kEnSrt}, {"Trip.bg.srt", kBgSrt}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder per row, so that files left by one row cannot satisfy the next.
        TempDir dir;
        Settle(dir, 0, row.settings);
        const RunResult run = Get(dir, row.args);
        EXPECT_EQ(run.status, 0) << run.output;
        // The folder must hold exactly the clip, the settings and the row's files. Any extra file
        // fails the check, for instance a plain Trip.srt in the "all" row.
        std::vector<std::string> left{"Trip.mp4", "settings.ini"};
        for (const auto& [name, bytes] : row.files) {
            left.push_back(name);
            EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name;
        }
        EXPECT_EQ(ListFolder(dir.path()), Sorted(left)) << run.output;
        EXPECT_EQ(ReadFileBytes(dir / "Trip.mp4"), "media trip");
    }
}

// Two runs into the same folder: the second clip is numbered "Trip (2)", and its subtitles take
// that same stem instead of overwriting Trip.srt.
TEST_F(WebSubtitles, SubtitlesFollowTheNumberedName) {
    TempDir dir;
    Settle(dir, 0);
    // The trailing slash makes -o name a folder. The folder does not exist before the first run,
    // and the check below finds the files inside it.
    const std::string out = dir / "clips/";
    for (int i = 0; i < 2; ++i) {
        const RunResult run = Get(dir, {"-o", out, kSite + "/two"});
        ASSERT_EQ(run.status, 0) << run.output;
    }
    EXPECT_EQ(ListFolder(dir / "clips"),
              (std::vector<std::string>{"Trip (2).mp4", "Trip (2).srt", "Trip.mp4", "Trip.srt"}));
    // No language is asked for, so the built-in texts choose bg for the numbered copy as well.
    EXPECT_EQ(ReadFileBytes(dir / "clips/Trip (2).srt"), kBgSrt);
}

// subs = 1 asks where the subtitles go; tarnixget, which asks nobody, puts
// them beside the clip.
TEST_F(WebSubtitles, AskModeFromTheCommandLineSavesBesideTheClip) {
    TempDir dir;
    Settle(dir, 1);
    // The command-line language picks en, and the file lands beside the clip even though
    // settings.ini asks where to put it.
    const RunResult run = Get(dir, {"--sub-lang", "en", kSite + "/two"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"Trip.mp4", "Trip.srt", "settings.ini"}));
    EXPECT_EQ(ReadFileBytes(dir / "Trip.srt"), kEnSrt);
}

TEST_F(WebSubtitles, NoSubtitlesWhenSwitchedOff) {
    TempDir dir;
    // subs = 2 switches subtitles off.
    Settle(dir, 2);
    // The request log is cleared so that only this run's requests count. The check below then
    // proves that no subtitle file was even requested.
    Sites().ClearRequestLog();
    const RunResult run = Get(dir, {kSite + "/two"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"Trip.mp4", "settings.ini"}));
    EXPECT_EQ(Sites().RequestLog().find("/subs/"), std::string::npos) << Sites().RequestLog();
}

// One line per track, tab-separated: language, label and kind, with " (default)" added to the
// default-marked one, in the page's order. Nothing is saved, and neither subtitles nor media are
// requested.
TEST_F(WebSubtitles, ListSubsPrintsEachAndFetchesNothing) {
    TempDir dir;
    Settle(dir, 0);
    Sites().ClearRequestLog();
    const RunResult run = RunProgram("tarnixget", {"--list-subs", kSite + "/two"},
                                     {dir.path(), ChildInput::DevNull, false});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "en\tEnglish\tsubtitles (default)\nbg\tБългарски\tcaptions\n");
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
    const std::string log = Sites().RequestLog();
    EXPECT_EQ(log.find("/subs/"), std::string::npos) << log;
    EXPECT_EQ(log.find("/media/"), std::string::npos) << log;
}

TEST_F(WebSubtitles, ABrokenSubtitleFileKeepsTheClip) {
    // "missing" answers with a 404, while "garbage" answers with HTML where WebVTT is expected.
    PutSubtitle("/subs/missing.vtt", "gone", "status 404");
    PutSubtitle("/subs/garbage.vtt", "<html>not subtitles</html>", "type text/html");
    PutPage("/missing", "<track kind=\"subtitles\" srclang=\"bg\" src=\"/subs/missing.vtt\">");
    PutPage("/garbage", "<track kind=\"subtitles\" srclang=\"bg\" src=\"/subs/garbage.vtt\">");
    struct Row {
        std::string page, line;
    };
    // After "could not be read: " comes a detail that is not pinned down, so only that prefix is
    // searched for in the output.
    const Row rows[] = {
        {"/missing", "tarnixget: subtitles not saved: the subtitles could not be fetched: the "
                     "server refused it (404)\n"},
        {"/garbage", "tarnixget: subtitles not saved: the subtitles could not be read: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        TempDir dir;
        Settle(dir, 0);
        const RunResult run = Get(dir, {kSite + row.page});
        // A subtitle failure still leaves status 0.
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(row.line), std::string::npos) << run.output;
        // The saved clip's name is still printed on its own line, and the folder holds no subtitle
        // file.
        EXPECT_NE(run.output.find("Trip.mp4\n"), std::string::npos) << run.output;
        EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"Trip.mp4", "settings.ini"}));
    }
}

// --sub-lang with only blanks and commas counts as giving no language; --list-subs takes no value
// and exactly one link. Each case exits with status 2 and prints exactly one line.
TEST(WebSubtitlesOptions, WrongSubtitleOptionsAreUsageErrors) {
    struct Row {
        std::vector<std::string> args;
        std::string line;
    };
    const Row rows[] = {
        {{"--sub-lang", " , ", kSite + "/two"},
         "tarnixget: --sub-lang needs a language (en, or a list: bg,en; or all); see --help\n"},
        {{"--list-subs=yes", kSite + "/two"},
         "tarnixget: --list-subs takes no value; see --help\n"},
        {{"--list-subs", kSite + "/two", kSite + "/german"},
         "tarnixget: --list-subs takes one link; see --help\n"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        Settle(dir, 0);
        const RunResult run = Get(dir, row.args);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_EQ(run.output, row.line);
    }
}

// ---------------------------------------------------------------- streams

// Every file of the stream media whose name starts with `prefix`, put on the
// fake site under `folder`.
void PutMediaFiles(const std::string& folder, const std::string& prefix) {
    // Serves each media file whose name starts with `prefix` under `folder` with the same name.
    // Playlists (.m3u8) get the HLS type and everything else the video/mp4 type.
    for (const auto& entry : fs::directory_iterator(MediaFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix))
            Sites().Put(kHost, folder + name, ReadFileBytes(entry.path().string()),
                        name.ends_with(".m3u8") ? "type application/vnd.apple.mpegurl"
                                                : "type video/mp4");
    }
}

TEST(WebSubtitlesStreams, HlsWebVttSegmentsOnTheVideosClock) {
    // The "ts" files are the video's own playlist ts.m3u8 and its segments, which the master below
    // refers to.
    PutMediaFiles("/hls/", "ts");
    // The rendition's local clock runs an hour ahead; each segment's map
    // ties its own local time to the stream's clock, the first one two
    // seconds after the video's start. The second segment repeats a cue that
    // runs across both.
    Sites().Put(kHost, "/hls/master.m3u8",
                "#EXTM3U\n"
                "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Deutsch\",LANGUAGE=\"de\","
                "URI=\"subs_de.m3u8\"\n"
                "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",LANGUAGE=\"en\","
                "DEFAULT=YES,URI=\"subs_en.m3u8\"\n"
                "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Français\",LANGUAGE=\"fr\","
                "URI=\"subs_fr.m3u8\"\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=320x240,SUBTITLES=\"subs\"\n"
                "ts.m3u8\n",
                "type application/vnd.apple.mpegurl");
    // The en rendition has two segments, of 3 and 2 seconds.
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                                 "#EXTINF:3,\nen_1.vtt\n#EXTINF:2,\nen_2.vtt\n#EXT-X-ENDLIST\n";
    Sites().Put(kHost, "/hls/subs_en.m3u8", playlist, "type application/vnd.apple.mpegurl");
    // missing.vtt is never put, so the de rendition's only segment answers 404.
    Sites().Put(kHost, "/hls/subs_de.m3u8", "#EXTM3U\n#EXTINF:5,\nmissing.vtt\n#EXT-X-ENDLIST\n",
                "type application/vnd.apple.mpegurl");
    Sites().Put(kHost, "/hls/subs_fr.m3u8",
                "#EXTM3U\n#EXTINF:3,\nfr_1.vtt\n#EXTINF:2,\nfr_2.vtt\n#EXT-X-ENDLIST\n",
                "type application/vnd.apple.mpegurl");
    // The fr rendition's first piece is valid WebVTT and its second is an HTML page.
    PutSubtitle("/hls/fr_1.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nBonjour\n");
    PutSubtitle("/hls/fr_2.vtt", "<html>a login page</html>", "type text/html");
    // The saved file starts at the video's first presentation time.
    const RunResult probe = RunProgram(FindProgram("ffprobe"),
                                       {"-v", "error", "-show_entries", "format=start_time", "-of",
                                        "default=nw=1:nk=1", MediaFolder() + "/ts_000.ts"});
    // ffprobe gives the start in seconds, and the MPEG-TS clock runs at 90000 ticks per second;
    // +0.5 rounds to the nearest tick. For example, a start_time of 1.4 becomes 126000 ticks.
    const auto start = static_cast<std::int64_t>(std::stod(probe.output) * 90000 + 0.5);
    // Each segment's map ties LOCAL to start + afterTicks. In en_1, 180000 ticks (2 s) matches
    // local 01:00:02.000, so the cue at 01:00:02.500 lands at 2.5 s. In en_2, 450000 ticks (5 s)
    // matches 01:00:05.000, so "Last" lands at 5.5 s.
    const auto map = [start](std::int64_t afterTicks, const std::string& local) {
        return "X-TIMESTAMP-MAP=MPEGTS:" + std::to_string(start + afterTicks) + ",LOCAL:" + local +
               "\n";
    };
    PutSubtitle("/hls/en_1.vtt", "WEBVTT\n" + map(180000, "01:00:02.000") +
                                     "\n01:00:02.500 --> 01:00:03.500\nFirst\n\n"
                                     "01:00:04.000 --> 01:00:05.000\nAcross\n");
    // The repeated "Across" maps to 4 s here just as in en_1, so it is written once and the
    // entries number 1 to 3.
    PutSubtitle("/hls/en_2.vtt", "WEBVTT\n" + map(450000, "01:00:05.000") +
                                     "\n01:00:04.000 --> 01:00:05.000\nAcross\n\n"
                                     "01:00:05.500 --> 01:00:06.250\nLast\n");
    TempDir dir;
    Settle(dir, 0);
    // No --sub-lang is given and bg, the built-in language, is not offered, so the rendition
    // marked DEFAULT=YES (en) is taken.
    const RunResult run = Get(dir, {kSite + "/hls/master.m3u8"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Without a page title, the saved names come from the link's last part, master.m3u8.
    const std::string srt = ReadFileBytes(dir / "master.srt");
    EXPECT_EQ(srt, kBom + Entry(1, "00:00:02,500", "00:00:03,500", "First") +
                       Entry(2, "00:00:04,000", "00:00:05,000", "Across") +
                       Entry(3, "00:00:05,500", "00:00:06,250", "Last"))
        << run.output;
    EXPECT_TRUE(FileExists(dir / "master.mp4")) << run.output;

    const RunResult listed = RunProgram("tarnixget", {"--list-subs", kSite + "/hls/master.m3u8"},
                                        {dir.path(), ChildInput::DevNull, false});
    // The renditions are listed in the master playlist's order, and only en carries "(default)".
    EXPECT_EQ(listed.output, "de\tDeutsch\tsubtitles\nen\tEnglish\tsubtitles (default)\n"
                             "fr\tFrançais\tsubtitles\n");

    // A rendition whose segment is missing, or is no WebVTT: the clip is
    // saved without subtitles, and the line says which piece.
    struct Row {
        std::string language, line;
    };
    // Pieces count from 1, so the fr line names piece 2, the HTML segment. The de failure is
    // reported as the fetch's 404.
    const Row rows[] = {
        {"de", "tarnixget: subtitles not saved: the subtitles could not be fetched: the server "
               "refused it (404)\n"},
        {"fr", "tarnixget: subtitles not saved: piece 2 of the subtitles could not be read: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        TempDir other;
        Settle(other, 0);
        const RunResult failed =
            Get(other, {"--sub-lang", row.language, kSite + "/hls/master.m3u8"});
        EXPECT_EQ(failed.status, 0) << failed.output;
        EXPECT_NE(failed.output.find(row.line), std::string::npos) << failed.output;
        EXPECT_EQ(ListFolder(other.path()),
                  (std::vector<std::string>{"master.mp4", "settings.ini"}));
    }
}

TEST(WebSubtitlesStreams, DashWebVttAndTtmlSets) {
    PutMediaFiles("/dash/", "dash_");
    std::string mpd = ReadFileBytes(MediaFolder() + "/dash.mpd");
    const std::string sets =
        "<AdaptationSet contentType=\"text\" mimeType=\"text/vtt\" lang=\"en\">"
        "<Representation id=\"en\" bandwidth=\"100\"><BaseURL>subs/en.vtt</BaseURL>"
        "</Representation></AdaptationSet>\n"
        "<AdaptationSet contentType=\"text\" mimeType=\"application/ttml+xml\" lang=\"bg\">"
        "<Label>Български</Label>"
        "<Representation id=\"bg\" bandwidth=\"100\"><BaseURL>subs/bg.ttml</BaseURL>"
        "</Representation></AdaptationSet>\n"
        "<AdaptationSet contentType=\"text\" mimeType=\"application/mp4\" codecs=\"stpp\" "
        "lang=\"de\"><SegmentTemplate media=\"de_$Number$.m4s\" duration=\"1\"/>"
        "<Representation id=\"de\" bandwidth=\"100\"/></AdaptationSet>\n";
    // The three text sets go in just before the manifest's "</Period>", so they belong to that
    // period next to the video.
    mpd.insert(mpd.find("</Period>"), sets);
    Sites().Put(kHost, "/dash/show.mpd", mpd, "type application/dash+xml");
    PutSubtitle("/dash/subs/en.vtt", kEnVtt);
    // In the expected result, <br/> becomes a CRLF line break inside the entry and the italic span
    // becomes <i>…</i>. The cue with begin 3s and dur 1.5s ends at 4.5 s, so 00:00:04,500.
    PutSubtitle("/dash/subs/bg.ttml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<tt xmlns=\"http://www.w3.org/ns/ttml\" "
                "xmlns:tts=\"http://www.w3.org/ns/ttml#styling\"><body><div>"
                "<p begin=\"00:00:01.000\" end=\"00:00:02.500\">Добър<br/>"
                "<span tts:fontStyle=\"italic\">ден</span></p>"
                "<p begin=\"3s\" dur=\"1.5s\">Чао</p>"
                "</div></body></tt>",
                "type application/ttml+xml");
    struct Row {
        std::string language, srt;
    };
    const Row rows[] = {
        {"en", kEnSrt},
        {"bg", kBom + Entry(1, "00:00:01,000", "00:00:02,500", "Добър\r\n<i>ден</i>") +
                   Entry(2, "00:00:03,000", "00:00:04,500", "Чао")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        TempDir dir;
        Settle(dir, 0);
        const RunResult run = Get(dir, {"--sub-lang", row.language, kSite + "/dash/show.mpd"});
        ASSERT_EQ(run.status, 0) << run.output;
        // The saved name comes from the manifest's name, show.mpd.
        EXPECT_EQ(ReadFileBytes(dir / "show.srt"), row.srt) << run.output;
    }
    // The segmented set is named, and saying so is all it gives.
    TempDir dir;
    Settle(dir, 0);
    const RunResult listed = RunProgram("tarnixget", {"--list-subs", kSite + "/dash/show.mpd"},
                                        {dir.path(), ChildInput::DevNull, false});
    // The en set has no Label, so its language stands in the label field. The segmented de set is
    // listed with a fourth field giving why it is not supported.
    EXPECT_EQ(listed.output, "en\ten\tsubtitles\nbg\tБългарски\tsubtitles\n"
                             "de\tde\tsubtitles\tnot supported: segmented stpp text in the DASH "
                             "manifest\n");
    // The same folder is used for the download; the listing saved nothing in it. Asking for de
    // saves the clip, prints the reason and writes no show.srt.
    const RunResult run = Get(dir, {"--sub-lang", "de", kSite + "/dash/show.mpd"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("tarnixget: subtitles not saved: these subtitles are not supported: "
                              "segmented stpp text in the DASH manifest\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(FileExists(dir / "show.mp4"));
    EXPECT_FALSE(FileExists(dir / "show.srt"));
}

// ----------------------------------------------------------------- yt-dlp

TEST(WebSubtitlesYtDlp, YtDlpsSubtitlesWithTheirHeaders) {
    // The page offers no video, and the clip's name "Evening news" comes from the title in the
    // JSON below.
    Sites().Put(kHost, "/show/evening", "<html><title>Nothing</title></html>", "type text/html");
    Sites().Put(kHost, "/media/evening.mp4", "media evening", "type video/mp4");
    // The en file is served only when the request carries the header that the JSON's http_headers
    // lists, so the saved file shows that those headers were sent.
    PutSubtitle("/subs/evening.en.vtt", kEnVtt, "type text/vtt\nrequire X-Token: t0k3n");
    // The fr automatic captions are served with the de cue's body, so taking them would show up as
    // kDeSrt in the result.
    PutSubtitle("/subs/evening.fr.vtt", kDeVtt, "type text/vtt");
    TempDir tools;
    const std::string bin = tools / "stand-in";
    ::mkdir(bin.c_str(), 0755);
    WriteFile(
        bin + "/answer.json",
        R"json({"id": "evening", "title": "Evening news", "formats": [)json"
        R"json({"format_id": "18", "ext": "mp4", "protocol": "http", "height": 360, )json"
        R"json("url": "http://cdn.example.test/media/evening.mp4", "vcodec": "avc1", )json"
        R"json("acodec": "mp4a"}], "subtitles": {"en": [{"ext": "vtt", "name": "English", )json"
        R"json("url": "http://cdn.example.test/subs/evening.en.vtt", )json"
        R"json("http_headers": {"X-Token": "t0k3n"}}]}, "automatic_captions": {"fr": )json"
        R"json([{"ext": "vtt", "url": "http://cdn.example.test/subs/evening.fr.vtt"}]}})json");
    WriteFile(bin + "/yt-dlp", "#!/bin/sh\n"
                               "case \"$1\" in\n"
                               "  --version) echo 2024.04.09 ;;\n"
                               "  -J) cat \"${0%/*}/answer.json\" ;;\n"
                               "  *) exit 1 ;;\n"
                               "esac\n");
    ::chmod((bin + "/yt-dlp").c_str(), 0755);
    // Places the script's folder ahead of the usual tools path, so this yt-dlp is the one found.
    PathOverride path(bin + ":" + ToolsPath());
    // The automatic captions are never taken, whatever the language asked.
    TempDir dir;
    Settle(dir, 0);
    // fr appears only among the automatic captions, which are ignored. The manual en track, the
    // only one left, is saved, and its bytes equal kEnSrt.
    const RunResult run = Get(dir, {"--sub-lang", "fr", kSite + "/show/evening"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"Evening news.mp4", "Evening news.srt", "settings.ini"}));
    EXPECT_EQ(ReadFileBytes(dir / "Evening news.srt"), kEnSrt);
}

} // namespace
} // namespace tarnix::test
