// Why a link gave nothing, as tarnixget says it on its last line: each way a
// page fails has words of its own, a page without a video says so even when
// yt-dlp (a stand-in that finds nothing) is asked after it, and a live
// stream says it is live without a transfer that "broke off".
#include "clip_fixtures.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarnix::test {
namespace {

// yt-dlp as it answers a link its generic reader finds nothing in.
std::string PutYtDlpFindingNothing(const TempDir& dir) {
    const std::string bin = dir / "stand-in";
    ::mkdir(bin.c_str(), 0755);
    WriteFile(bin + "/yt-dlp", "#!/bin/sh\n"
                               "[ \"$1\" = --version ] && { echo 2024.04.09; exit 0; }\n"
                               "echo \"ERROR: [generic] Unsupported URL: $*\" >&2\n"
                               "exit 1\n");
    ::chmod((bin + "/yt-dlp").c_str(), 0755);
    return bin;
}

TEST(Reasons, EachWayALinkGivesNothingHasItsOwnLine) {
    const std::string type = "type application/vnd.apple.mpegurl";
    Sites().Put("www.example.test", "/reasons/empty",
                "<html><head><title>Nothing</title></head><body><p>Text only</p></body></html>",
                "type text/html; charset=utf-8");
    // A master playlist whose one variant is live: it is found, and its run
    // meets the live playlist.
    Sites().Put("www.example.test", "/reasons/tv.m3u8",
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000,RESOLUTION=160x120\nnow.m3u8\n", type);
    Sites().Put("www.example.test", "/reasons/now.m3u8",
                "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nnow_1.ts\n", type);
    const RawServer silent("", true);
    TempDir tools;
    const PathOverride path(PutYtDlpFindingNothing(tools) + ":" + ToolsPath());

    struct Row {
        const char* what;
        std::string link;
        std::string line;
    };
    const Row rows[] = {
        {"a missing page", "http://www.example.test/reasons/gone", "the page was not found (404)"},
        {"a host nobody knows", "http://nowhere.example.test/clip",
         "the site's name is unknown (DNS)"},
        {"a port nobody listens on", "http://www.example.test:9/clip",
         "the site refused the connection"},
        {"a server that never answers", silent.Url("/clip"), "the site did not answer in time"},
        {"a page without a video", "http://www.example.test/reasons/empty",
         "no video found on the page"},
        {"a live stream", "http://www.example.test/reasons/tv.m3u8",
         "live streams are not supported"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
        const RunResult run =
            RunProgram("tarnixget", {"--no-convert", row.link},
                       {dir.path(), ChildInput::DevNull, true}, std::chrono::seconds(150));
        EXPECT_EQ(run.status, 1) << run.output;
        const std::string line = "tarnixget: " + row.line + "\n";
        EXPECT_TRUE(run.output == line || run.output.ends_with("\n" + line)) << run.output;
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
    }
}

} // namespace
} // namespace tarnix::test
