// tarnixget and sites that serve their media to browsers only: the page
// answers a browser's agent alone and sets its cookies, and every request
// for its media (a file, an HLS playlist, its key and its fragments) is
// refused (403) unless it carries the browser's agent, the page as Referer
// and exactly those of the page's cookies that belong to its host.
#include "clip_fixtures.hpp"
#include "stream_media.hpp"

#include "core/net/http.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;

const std::string kBrowser = "require User-Agent: " + std::string(kBrowserUserAgent);

// A page only a browser gets, which sets two cookies: one for its own host
// alone, one for every host of example.test (as a site whose media live on
// another host of its own must, for a browser to send it there).
void PutPage(const std::string& target, const std::string& html) {
    Sites().Put("www.example.test", target, html,
                "type text/html; charset=utf-8\n" + kBrowser +
                    "\nheader Set-Cookie: session=s3cr3t; Path=/; HttpOnly"
                    "\nheader Set-Cookie: consent=yes; Max-Age=86400; Domain=.example.test");
}

// What the media of `page` must be asked with; `cookies` exactly, so that a
// cookie beyond them (one of another host) is refused too.
std::string MediaOf(const std::string& page, const std::string& type,
                    const std::string& cookies = "session=s3cr3t; consent=yes") {
    return "type " + type + "\n" + kBrowser + "\nrequire Referer: http://www.example.test" + page +
           "\nrequire Cookie: " + cookies;
}

TEST(BrowserLike, MediaOfAPageGoesWithItsAgentRefererAndCookies) {
    // A file in a <video>.
    PutPage("/watch/holiday", "<title>Holiday</title><video src=\"/media/holiday.mp4\"></video>");
    const std::string holiday(150000, 'h');
    Sites().Put("www.example.test", "/media/holiday.mp4", holiday,
                MediaOf("/watch/holiday", "video/mp4"));

    // An encrypted HLS playlist on another host: the playlist, its key and
    // every fragment are guarded alike, and get the cookie of example.test
    // but never the page host's own.
    PutPage("/watch/concert",
            "<title>Concert</title><video src=\"http://cdn.example.test/hls/aes.m3u8\"></video>");
    const std::string kDomainCookie = "consent=yes";
    const std::string guarded =
        MediaOf("/watch/concert", "application/octet-stream", kDomainCookie);
    Sites().Put("cdn.example.test", "/hls/aes.m3u8", ReadFileBytes(MediaFolder() + "/aes.m3u8"),
                MediaOf("/watch/concert", "application/vnd.apple.mpegurl", kDomainCookie));
    Sites().Put("cdn.example.test", "/hls/key.bin", ReadFileBytes(MediaFolder() + "/key.bin"),
                guarded);
    // A file on that other host.
    PutPage("/watch/trailer",
            "<title>Trailer</title><video src=\"http://cdn.example.test/media/trailer.mp4\">"
            "</video>");
    const std::string trailer(120000, 't');
    Sites().Put("cdn.example.test", "/media/trailer.mp4", trailer,
                MediaOf("/watch/trailer", "video/mp4", kDomainCookie));
    int fragments = 0;
    for (const auto& entry : fs::directory_iterator(MediaFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("aes_") && name.ends_with(".ts")) {
            Sites().Put("cdn.example.test", "/hls/" + name, ReadFileBytes(entry.path().string()),
                        MediaOf("/watch/concert", "video/mp2t", kDomainCookie));
            ++fragments;
        }
    }
    ASSERT_GT(fragments, 1);

    const struct {
        const char* link;
        const char* saved;
        std::function<void(const std::string& path)> check;
    } cases[] = {
        {"http://www.example.test/watch/holiday", "Holiday.mp4",
         [&holiday](const std::string& path) { EXPECT_TRUE(ReadFileBytes(path) == holiday); }},
        {"http://www.example.test/watch/concert", "Concert.mp4",
         [](const std::string& path) {
             const std::string probe = Probe(path);
             EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
             EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
         }},
        {"http://www.example.test/watch/trailer", "Trailer.mp4",
         [&trailer](const std::string& path) { EXPECT_TRUE(ReadFileBytes(path) == trailer); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
        const RunResult run =
            RunProgram("tarnixget", {c.link}, {dir.path(), ChildInput::DevNull, true},
                       std::chrono::seconds(60));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(run.output.ends_with(std::string("\n") + c.saved + "\n")) << run.output;
        c.check(dir / c.saved);
    }
}

} // namespace
} // namespace tarnix::test
