// tarnixget and links of today's web: pages of every shape on a host that is
// no known site, files served directly, Vbox7 clips through the player's
// options over HTTPS, and yt-dlp (a stand-in the test writes) for what no
// page reader finds. Each row is what a user types and what must come out.
#include "clip_fixtures.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

namespace tarnix::test {
namespace {

constexpr const char* kHtml = "type text/html; charset=utf-8";

std::string Fixture(const std::string& name) {
    const std::string bytes =
        ReadFileBytes(std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/" + name);
    if (bytes.empty())
        throw std::runtime_error("missing fixture " + name);
    return bytes;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void PutPage(const std::string& host, const std::string& target, const std::string& html) {
    Sites().Put(host, target, html, kHtml);
}

// Media bytes that name what they are, so that a wrong choice shows.
std::string PutMedia(const std::string& host, const std::string& target, const std::string& type,
                     const std::string& meta = "") {
    const std::string bytes = "media " + host + target;
    Sites().Put(host, target, bytes, "type " + type + (meta.empty() ? "" : "\n" + meta));
    return bytes;
}

// What must come out of a run: one of
struct Outcome {
    std::string listed;     // --list-qualities: standard output, exactly
    std::string savedName;  // a saved file's name in the run's folder...
    std::string savedBytes; // ...and its bytes
    std::string failure;    // the last line, "tarnixget: REASON"
    // Files saved before the last one (--all), by name and bytes.
    std::vector<std::pair<std::string, std::string>> earlier;
};

Outcome Lists(std::string text) {
    return {std::move(text), {}, {}, {}, {}};
}

Outcome Saves(std::string name, std::string bytes) {
    return {{}, std::move(name), std::move(bytes), {}, {}};
}

// Every clip of a page saved, in order: the last one's path is printed last.
Outcome SavesAll(std::vector<std::pair<std::string, std::string>> files) {
    Outcome outcome = Saves(files.back().first, files.back().second);
    files.pop_back();
    outcome.earlier = std::move(files);
    return outcome;
}

Outcome Fails(std::string reason) {
    return {{}, {}, {}, std::move(reason), {}};
}

struct Row {
    const char* name;
    std::vector<std::string> args;
    Outcome expected;
};

RunResult Get(const TempDir& dir, const std::vector<std::string>& args,
              std::chrono::seconds limit = std::chrono::seconds(60)) {
    return RunProgram("tarnixget", args, {dir.path(), ChildInput::DevNull, true}, limit);
}

// Runs each row in a fresh folder (no conversion, no subtitles, saved under
// the clip's name) and checks what it printed and left.
void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
        const RunResult run = Get(dir, row.args);
        const Outcome& expected = row.expected;
        if (!expected.listed.empty()) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output, expected.listed);
        } else if (!expected.savedName.empty()) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_TRUE(run.output.ends_with("\n" + expected.savedName + "\n")) << run.output;
            std::vector<std::string> left{expected.savedName, "settings.ini"};
            for (const auto& [name, bytes] : expected.earlier) {
                left.push_back(name);
                EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name;
            }
            std::sort(left.begin(), left.end());
            EXPECT_EQ(ListFolder(dir.path()), left);
            EXPECT_EQ(ReadFileBytes(dir / expected.savedName), expected.savedBytes);
        } else {
            EXPECT_EQ(run.status, 1) << run.output;
            const std::string line = "tarnixget: " + expected.failure + "\n";
            EXPECT_TRUE(run.output == line || run.output.ends_with("\n" + line)) << run.output;
            EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
        }
    }
}

TEST(WebGet, PagesAndFilesOfAnyHost) {
    if (TlsFolder().empty())
        GTEST_SKIP() << "no test certificates (openssl is missing)";
    const std::string site = "http://www.example.test";

    // JSON-LD: a VideoObject in an @graph and an article's videos.
    PutPage("www.example.test", "/news/report",
            ReplaceAll(Fixture("pages/jsonld_graph.html"), "cdn.news.example", "cdn.example.test"));
    const std::string report = PutMedia("www.example.test", "/media/report_720.mp4", "video/mp4");
    PutMedia("cdn.example.test", "/floods/low.webm", "video/webm");

    // <video src>, relative to the page.
    PutPage("www.example.test", "/trips/holiday.html",
            ReplaceAll(Fixture("pages/video_src.html"), "lazy.example", "cdn.example.test"));
    const std::string holiday =
        PutMedia("www.example.test", "/trips/clips/holiday.mp4", "video/mp4");

    // <source> children: WebM and MP4 of the same height; MP4 comes first.
    PutPage("www.example.test", "/two-types", Fixture("pages/video_sources.html"));
    const std::string mp4 = PutMedia("www.example.test", "/v/clip-1080.mp4", "video/mp4");
    const std::string webm = PutMedia("www.example.test", "/v/clip-1080.webm", "video/webm");
    const std::string small = PutMedia("www.example.test", "/v/clip-480.mp4", "video/mp4");

    // Open Graph: the secure address wins over the plain one.
    PutPage("www.example.test", "/sunset",
            ReplaceAll(ReplaceAll(Fixture("pages/open_graph.html"), "media.example/",
                                  "media.example.test/"),
                       "player.example", "www.example.test"));
    const std::string sunset = PutMedia("media.example.test", "/sunset.mp4", "video/mp4");

    // Entities in the address: the server must be asked for exactly this.
    PutPage("www.example.test", "/tom-and-jerry",
            ReplaceAll(Fixture("pages/entities.html"), "cdn.example/", "cdn.example.test/"));
    const std::string chase =
        PutMedia("www.example.test", "/watch?v=12&format=mp4&token=a%20b", "video/mp4");

    // <base href>: the first one counts.
    PutPage("www.example.test", "/pages/base/index.html", Fixture("pages/base_href.html"));
    const std::string based = PutMedia("www.example.test", "/pages/media/clip.mp4", "video/mp4");

    // Files answered directly.
    const std::string named = PutMedia("www.example.test", "/download?id=5", "video/webm",
                                       "header Content-Disposition: attachment; "
                                       "filename=\"Holiday video.webm\"");
    const std::string waves = PutMedia("www.example.test", "/files/Sea%20waves.mp4", "video/mp4");
    const std::string octets =
        PutMedia("www.example.test", "/files/raw.mkv", "application/octet-stream");
    Sites().Put("www.example.test", "/files/notes.pdf", "%PDF", "type application/pdf");
    // The same file over HTTPS, once with the trusted certificate and once
    // with one of a stranger authority.
    const std::string secure = PutMedia("www.example.test", "/files/secure.mp4", "video/mp4");

    PutPage("www.example.test", "/contact", Fixture("pages/no_video.html"));

    // A news page of three clips: a <video> with its caption, one of two
    // sizes, and a player set up in a script.
    PutPage("www.example.test", "/news/three",
            "<title>Three clips</title><figure><video src=\"/c/first.mp4\"></video>"
            "<figcaption>The first</figcaption></figure><video><source "
            "src=\"/c/second_720p.mp4\"><source src=\"/c/second_360p.mp4\"></video>"
            "<script>jwplayer(\"p\").setup({title: 'Scripted', file: \"/c/third.mp4\",});"
            "</script>");
    const std::string first = PutMedia("www.example.test", "/c/first.mp4", "video/mp4");
    PutMedia("www.example.test", "/c/second_720p.mp4", "video/mp4");
    const std::string second = PutMedia("www.example.test", "/c/second_360p.mp4", "video/mp4");
    // Every clip is asked for as a browser would, the page as Referer.
    const std::string third = PutMedia("www.example.test", "/c/third.mp4", "video/mp4",
                                       "require Referer: " + site + "/news/three");
    // A player set up in a script, its sizes named by labels.
    PutPage("www.example.test", "/player",
            "<title>Player page</title><script>var p = jwplayer('p'); p.setup({sources: "
            "[{file: '/p/hd.mp4', label: 'HD 1080p'}, {file: '/p/sd.mp4', label: '480p'}], "
            "width: '100%'});</script>");
    PutMedia("www.example.test", "/p/hd.mp4", "video/mp4");
    const std::string sd = PutMedia("www.example.test", "/p/sd.mp4", "video/mp4");
    // Manifests of formats the program does not read, linked directly.
    Sites().Put("www.example.test", "/hds/clip.f4m",
                "<?xml version=\"1.0\"?><manifest xmlns=\"http://ns.adobe.com/f4m/1.0\"/>",
                "type application/f4m+xml");
    Sites().Put("www.example.test", "/live/Manifest",
                "<?xml version=\"1.0\"?><SmoothStreamingMedia MajorVersion=\"2\"/>",
                "type text/xml");
    PutPage("www.example.test", "/smooth",
            "<title>Smooth</title><video src=\"/s/clip.ism/Manifest\"></video>");

    // A recipe page with YouTube's player: the clip's own page (over HTTPS)
    // offers its format list.
    PutPage("www.example.test", "/recipe", Fixture("pages/youtube_iframe.html"));
    PutPage("www.youtube.com", "/watch?v=dQw4w9WgXcQ",
            "<meta name=\"title\" content=\"Cooking clip\">var swf=\"fmt_url_map="
            "34%7Chttp%3A%2F%2Fmedia.youtube.com%2Fcook360.flv%2C"
            "22%7Chttp%3A%2F%2Fmedia.youtube.com%2Fcook720.mp4&amp;x=1\"");
    PutMedia("media.youtube.com", "/cook360.flv", "video/x-flv");
    const std::string cook720 = PutMedia("media.youtube.com", "/cook720.mp4", "video/mp4");

    const std::string stranger =
        "https://www.example.test:" + std::to_string(kStrangerTlsPort) + "/files/secure.mp4";
    const std::vector<Row> rows = {
        {"JSON-LD lists",
         {"--list-qualities", site + "/news/report"},
         Lists("clip 1: Evening report — 15 May\n  720p MP4 (default)\n\nclip 2: Floods\n  HLS "
               "(default)\n\nclip 3: Evening report — 15 May (3)\n  360p WebM (default)\n")},
        {"JSON-LD saved under its name",
         {site + "/news/report"},
         Saves("Evening report — 15 May.mp4", report)},
        {"video src lists",
         {"--list-qualities", site + "/trips/holiday.html"},
         Lists("clip 1: My holiday clip\n  MP4 (default)\n\nclip 2: My holiday clip (2)\n  WebM "
               "(default)\n")},
        {"video src saved", {site + "/trips/holiday.html"}, Saves("My holiday clip.mp4", holiday)},
        {"sources list MP4 first",
         {"--list-qualities", site + "/two-types"},
         Lists("clip 1: Two types\n  1080p MP4 (default)\n  1080p WebM\n  480p MP4\n\nclip 2: "
               "Two types (2)\n  MP3 (default)\n")},
        {"sources: the MP4 is the default", {site + "/two-types"}, Saves("Two types.mp4", mp4)},
        {"sources: a height picks",
         {"--quality", "480", site + "/two-types"},
         Saves("Two types.mp4", small)},
        {"sources: a height not offered takes the nearest",
         {"--quality", "720p", site + "/two-types"},
         Saves("Two types.mp4", small)},
        {"sources: a name not offered",
         {"--quality", "720x", site + "/two-types"},
         Fails("quality 720x not offered; available: 1080p MP4, 1080p WebM, 480p MP4")},
        {"Open Graph", {site + "/sunset"}, Saves("Sunset over Varna.mp4", sunset)},
        {"entities in the address",
         {site + "/tom-and-jerry"},
         Saves("Tom & Jerry — chase.mp4", chase)},
        {"base href", {site + "/pages/base/index.html"}, Saves("Base.mp4", based)},
        {"a file named by the server",
         {site + "/download?id=5"},
         Saves("Holiday video.webm", named)},
        {"a file named by its path",
         {site + "/files/Sea%20waves.mp4"},
         Saves("Sea waves.mp4", waves)},
        {"bytes named as media", {site + "/files/raw.mkv"}, Saves("raw.mkv", octets)},
        {"a file that is no video",
         {site + "/files/notes.pdf"},
         Fails("no video found on the page")},
        {"HTTPS with the trusted certificate",
         {"https://www.example.test/files/secure.mp4"},
         Saves("secure.mp4", secure)},
        {"HTTPS with a stranger's certificate",
         {stranger},
         Fails("the page failed: the server's certificate is not trusted")},
        {"a page with YouTube's player lists its qualities",
         {"--list-qualities", site + "/recipe"},
         Lists("360p\n720p (default)\n")},
        {"a page with YouTube's player",
         {"--quality", "720p", site + "/recipe"},
         Saves("Cooking clip.mp4", cook720)},
        {"a page with nothing", {site + "/contact"}, Fails("no video found on the page")},
        {"several clips list clip by clip",
         {"--list-qualities", site + "/news/three"},
         Lists("clip 1: The first\n  MP4 (default)\n\nclip 2: Three clips (2)\n  720p MP4 "
               "(default)\n  360p MP4\n\nclip 3: Scripted\n  MP4 (default)\n")},
        {"several clips: the first by default",
         {site + "/news/three"},
         Saves("The first.mp4", first)},
        {"several clips: one by its number and a quality",
         {"--item", "2", "--quality", "360p", site + "/news/three"},
         Saves("Three clips (2).mp4", second)},
        {"several clips: the player's",
         {"--item=3", site + "/news/three"},
         Saves("Scripted.mp4", third)},
        {"several clips: a number past them",
         {"--item", "4", site + "/news/three"},
         Fails("there is no clip 4; the page has 3")},
        {"several clips: every one",
         {"--all", site + "/news/three"},
         SavesAll({{"The first.mp4", first},
                   {"Three clips (2).mp4", "media www.example.test/c/second_720p.mp4"},
                   {"Scripted.mp4", third}})},
        {"a player set-up lists its labels' heights",
         {"--list-qualities", site + "/player"},
         Lists("1080p MP4 (default)\n480p MP4\n")},
        {"a player set-up: a height picks",
         {"--quality", "480", site + "/player"},
         Saves("Player page.mp4", sd)},
        {"Smooth Streaming is named",
         {site + "/smooth"},
         Fails("Smooth Streaming is not supported")},
        {"an HDS manifest linked", {site + "/hds/clip.f4m"}, Fails("HDS is not supported")},
        {"a Smooth Streaming manifest linked by its bytes",
         {site + "/live/Manifest"},
         Fails("Smooth Streaming is not supported")},
        {"an RTMP link", {"rtmp://www.example.test/live/clip"}, Fails("RTMP is not supported")},
        {"a missing page", {site + "/gone"}, Fails("the page was not found (404)")},
        {"text that is no link", {"not a link at all"}, Fails("not a link of a supported site")},
        {"an address of another scheme",
         {"ftp://www.example.test/files/secure.mp4"},
         Fails("not a link of a supported site")},
    };
    RunRows(rows);

    // Entities decoded, nothing more: the one request for the clip.
    EXPECT_NE(Sites().RequestLog().find("www.example.test /watch?v=12&format=mp4&token=a%20b\n"),
              std::string::npos)
        << Sites().RequestLog();
}

// Vbox7's player options for a clip, over HTTPS as the real service, which
// answers only with the clip's play page as Referer.
void PutVbox7Options(const std::string& id, const std::string& answer) {
    Sites().Put("www.vbox7.com", "/aj/player/item/options?vid=" + id, answer,
                "type application/json\nrequire Referer: https://www.vbox7.com/play:" + id);
}

TEST(WebGet, Vbox7ClipsThroughThePlayerOptions) {
    if (TlsFolder().empty())
        GTEST_SKIP() << "no test certificates (openssl is missing)";
    // A clip with files of three sizes and its HLS playlist; the options
    // name the 480p file, the others lie beside it.
    const std::string id = "4d6f2ba1c4";
    const std::string folder = "/sl/Xq3bD9fK2LmN/1700000000/4d/" + id + "/";
    PutVbox7Options(
        id, ReplaceAll(Fixture("vbox7/normal.json"), "edge12.vbox7.com", "media.vbox7.com"));
    const std::string referer = "require Referer: https://www.vbox7.com/play:" + id;
    const std::string big =
        PutMedia("media.vbox7.com", folder + id + "_720.mp4", "video/mp4", referer);
    const std::string medium =
        PutMedia("media.vbox7.com", folder + id + "_480.mp4", "video/mp4", referer);
    PutMedia("media.vbox7.com", folder + id + "_360.mp4", "video/mp4", referer);
    Sites().Put("media.vbox7.com", folder + id + ".m3u8", Fixture("streams/hls_master.m3u8"),
                "type application/vnd.apple.mpegurl");
    const std::string title = "Котка свири на пиано";

    // A clip without a playlist.
    PutVbox7Options(
        "5e7a3cb2d5",
        R"({"success":true,"options":{"vid":"5e7a3cb2d5","src":"https:\/\/media.vbox7.com\/sl\/5e\/5e7a3cb2d5_480.mp4","title":"No playlist","resolutions":[720,480],"highestRes":720}})");
    const std::string noPlaylist =
        PutMedia("media.vbox7.com", "/sl/5e/5e7a3cb2d5_720.mp4", "video/mp4");

    PutVbox7Options("0a1b2c3d4e", Fixture("vbox7/blocked.json"));
    PutVbox7Options("99aa88bb77", Fixture("vbox7/blank.json"));
    PutVbox7Options("e1e1e1e1e1", Fixture("vbox7/error.json"));
    Sites().Put("www.vbox7.com", "/aj/player/item/options?vid=f0f0f0f0f0", "busy", "status 500");

    // A blog post that plays the clip in Vbox7's player.
    PutPage("www.example.test", "/blog/post", Fixture("pages/vbox7_iframe.html"));

    const std::string play = "http://www.vbox7.com/play:";
    const std::vector<Row> rows = {
        {"lists the sizes and the playlist",
         {"--list-qualities", play + id},
         Lists("720p (default)\n480p\n360p\nHLS\n")},
        {"saves the best size", {play + id}, Saves(title + ".mp4", big)},
        {"a size asked for",
         {"--quality", "480p", "https://www.vbox7.com/play:" + id},
         Saves(title + ".mp4", medium)},
        {"a playlist that is not there is no choice",
         {"--list-qualities", play + "5e7a3cb2d5"},
         Lists("720p (default)\n480p\n")},
        {"without a playlist", {play + "5e7a3cb2d5"}, Saves("No playlist.mp4", noPlaylist)},
        {"blocked", {play + "0a1b2c3d4e"}, Fails("the clip is blocked in your country")},
        {"blank source", {play + "99aa88bb77"}, Fails("the clip is not available")},
        {"an error answer",
         {play + "e1e1e1e1e1"},
         Fails("the clip is not available: Това видео е изтрито")},
        {"the service fails", {play + "f0f0f0f0f0"}, Fails("the Vbox7 service answered 500")},
        {"a page with Vbox7's player",
         {"http://www.example.test/blog/post"},
         Saves(title + ".mp4", big)},
    };
    RunRows(rows);
}

// A stand-in for yt-dlp, alone in a folder of its own (put first on PATH):
// it answers --version with `version` and -J with answer.json beside it (or,
// for a link with "unsupported" or "private" in it, with yt-dlp's error for
// it), and fetches a
// format itself (-f ID -o PATH) with progress lines. With a file "hang"
// beside it, it starts the file and then waits to be stopped. Every call's
// arguments go to calls.log, one call a line.
std::string PutStandInYtDlp(const TempDir& dir, const std::string& version,
                            const std::string& answer) {
    const std::string bin = dir / "stand-in";
    ::mkdir(bin.c_str(), 0755);
    WriteFile(bin + "/answer.json", answer);
    WriteFile(bin + "/yt-dlp",
              "#!/bin/sh\n"
              "here=\"${0%/*}\"\n"
              "printf '%s\\n' \"$*\" >> \"$here/calls.log\"\n"
              "case \"$1\" in\n"
              "  --version) echo '" +
                  version +
                  "'; exit 0 ;;\n"
                  "  -J)\n"
                  "    case \"$*\" in *unsupported*)\n"
                  "      echo 'ERROR: [generic] Unsupported URL: nothing here' >&2; "
                  "exit 1 ;;\n"
                  "    *private*)\n"
                  "      echo 'ERROR: [vimeo] 12: Private video' >&2; exit 1 ;;\n"
                  "    esac\n"
                  "    cat \"$here/answer.json\"; exit 0 ;;\n"
                  "esac\n"
                  "out=''; previous=''\n"
                  "for a in \"$@\"; do [ \"$previous\" = -o ] && out=\"$a\"; "
                  "previous=\"$a\"; done\n"
                  "printf '[download] Destination: %s\\n' \"$out\"\n"
                  "printf '[download]  50.0%% of 2.00KiB at 1.00KiB/s ETA 00:01\\n'\n"
                  "if [ -f \"$here/hang\" ]; then\n"
                  "  printf 'half' > \"$out.part\"; touch \"$here/started\"; exec "
                  "sleep 60\n"
                  "fi\n"
                  "printf 'fetched by the stand-in' > \"$out\"\n"
                  "printf '[download] 100%% of 2.00KiB in 00:00:01\\n'\n");
    ::chmod((bin + "/yt-dlp").c_str(), 0755);
    return bin;
}

// yt-dlp's answer for a show: a file over HTTPS whose server checks the
// headers yt-dlp named, and a format only yt-dlp itself can fetch.
// (yt-dlp prints it on one line.)
const std::string kShowAnswer =
    R"json({"_type": "video", "id": "night", "title": "Night train", )json"
    R"json("webpage_url": "http://www.example.test/show/night", "formats": [)json"
    R"json({"format_id": "rtmp-360", "ext": "flv", "protocol": "rtmp", "height": 360, )json"
    R"json("url": "rtmp://media.example.test/live/night", "vcodec": "h264", "acodec": "aac"}, )json"
    R"json({"format_id": "http-720", "ext": "mp4", "protocol": "https", "height": 720, )json"
    R"json("url": "https://media.example.test/night_720.mp4", "vcodec": "avc1", )json"
    R"json("acodec": "mp4a", "http_headers": {"User-Agent": "Mozilla/5.0 (stand-in)", )json"
    R"json("X-Token": "t0k3n", "Referer": "http://www.example.test/show/night"}}]})json";

TEST(WebGet, YtDlpForWhatNoPageReaderFinds) {
    if (TlsFolder().empty())
        GTEST_SKIP() << "no test certificates (openssl is missing)";
    PutPage("www.example.test", "/show/night", Fixture("pages/no_video.html"));
    PutPage("www.example.test", "/show/unsupported", Fixture("pages/no_video.html"));
    PutPage("www.example.test", "/show/private", Fixture("pages/no_video.html"));
    const std::string night =
        PutMedia("media.example.test", "/night_720.mp4", "video/mp4",
                 "require X-Token: t0k3n\nrequire User-Agent: Mozilla/5.0 (stand-in)\n"
                 "require Referer: http://www.example.test/show/night");
    PutPage("www.example.test", "/with-video", Fixture("pages/video_src.html"));
    const std::string holiday = PutMedia("www.example.test", "/clips/holiday.mp4", "video/mp4");

    TempDir tools;
    const std::string bin = PutStandInYtDlp(tools, "2024.04.09", kShowAnswer);
    TempDir oldTools;
    const std::string oldBin = PutStandInYtDlp(oldTools, "2022.01.01", kShowAnswer);
    const std::string show = "http://www.example.test/show/night";
    {
        PathOverride path(bin + ":" + ToolsPath());
        RunRows({
            {"yt-dlp's formats listed",
             {"--list-qualities", show},
             Lists("720p (default)\n360p\n")},
            {"a file fetched with yt-dlp's headers", {show}, Saves("Night train.mp4", night)},
            {"a format left to yt-dlp",
             {"--quality", "360p", show},
             Saves("Night train.flv", "fetched by the stand-in")},
            // yt-dlp's generic reader finding nothing tells no more than
            // the page reader.
            {"yt-dlp's unsupported link",
             {"http://www.example.test/show/unsupported"},
             Fails("no video found on the page")},
            {"yt-dlp's error",
             {"http://www.example.test/show/private"},
             Fails("yt-dlp failed: [vimeo] 12: Private video")},
            {"a page with a video needs no yt-dlp",
             {"http://www.example.test/with-video"},
             Saves("My holiday clip.mp4", holiday)},
        });
    }
    const std::string calls = ReadFileBytes(bin + "/calls.log");
    EXPECT_NE(calls.find("-J --no-playlist --no-warnings -- " + show + "\n"), std::string::npos)
        << calls;
    EXPECT_NE(calls.find("-f rtmp-360 -o "), std::string::npos) << calls;
    EXPECT_NE(calls.find(" -- " + show + "\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("with-video"), std::string::npos) << calls;

    {
        PathOverride path(oldBin + ":" + ToolsPath());
        RunRows({{"yt-dlp too old",
                  {show},
                  Fails("yt-dlp 2022.01.01 is too old (2023.03.04 or newer is needed)")}});
    }
    EXPECT_EQ(ReadFileBytes(oldBin + "/calls.log"), "--version\n");
    // Without yt-dlp (the PATH of every run here), a page with nothing.
    RunRows({{"no yt-dlp", {show}, Fails("no video found on the page")}});
}

// Starts tarnixget on `link` in `dir`, waits until `started()`, then sends
// SIGINT: the run ends with 130 within a few seconds.
void StopWhen(const TempDir& dir, const std::vector<std::string>& args,
              const std::function<bool()>& started) {
    std::vector<std::string> argv{ProgramPath("tarnixget")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::Start(argv, {dir.path(), ChildInput::DevNull, true});
    ASSERT_TRUE(child);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!started() && std::chrono::steady_clock::now() < deadline)
        child->ReadSome(output, 100);
    ASSERT_TRUE(started()) << output;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto stopped = std::chrono::steady_clock::now();
    ::kill(child->pid(), SIGINT);
    output += child->ReadAll();
    EXPECT_EQ(child->Wait(), 130) << output;
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5)) << output;
}

TEST(WebGet, AStoppedRunLeavesNothing) {
    if (TlsFolder().empty())
        GTEST_SKIP() << "no test certificates (openssl is missing)";
    // A file of the web that stalls after its first bytes.
    Sites().Put("www.example.test", "/files/slow.mp4", std::string(200000, 'v'),
                "type video/mp4\nstall 50000");
    {
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
        StopWhen(dir, {"http://www.example.test/files/slow.mp4"},
                 [&dir] { return FileExists(dir / "slow.mp4.part"); });
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
    }
    // A format yt-dlp fetches itself, stopped while it runs.
    PutPage("www.example.test", "/show/night", Fixture("pages/no_video.html"));
    TempDir tools;
    const std::string bin = PutStandInYtDlp(tools, "2024.04.09", kShowAnswer);
    WriteFile(bin + "/hang", "");
    PathOverride path(bin + ":" + ToolsPath());
    for (const std::string& settings : {SettingsText(2, 0, "", 0), SettingsText(2, 0, "", 1)}) {
        TempDir dir;
        WriteFile(dir / "settings.ini", settings);
        std::error_code ignored;
        std::filesystem::remove(bin + "/started", ignored);
        StopWhen(dir, {"--quality", "360p", "http://www.example.test/show/night"},
                 [&bin] { return FileExists(bin + "/started"); });
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
    }
}

} // namespace
} // namespace tarnix::test
