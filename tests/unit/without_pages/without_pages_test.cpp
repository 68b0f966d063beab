// The core as a build without the HTML parser has it (the Windows build):
// this program links the page reading's absent side in place of the parser's.
// Pages end with a reason that says so; direct files and manifests are still
// read.
#include "core/extract/page_reader.hpp"
#include "core/formats/html_media.hpp"
#include "core/media/reason.hpp"

#include "support/local_server.hpp"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

TEST(WithoutHtmlPages, PagesSayWhyFilesAndManifestsStillRead) {
    test::LocalServer site;
    site.server.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>A page</title><video src=\"clip.mp4\"></video>", "text/html");
    });
    site.server.Get("/clip.mp4", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1024, 'v'), "video/mp4");
    });
    site.server.Get("/live/index.m3u8", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("#EXTM3U\n", "application/vnd.apple.mpegurl");
    });
    site.server.Get("/manifest", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<?xml version=\"1.0\"?><MPD type=\"static\"></MPD>", "application/xml");
    });
    site.Start();
    const StopToken noStop;
    HttpLimits limits;
    limits.totalTimeoutSeconds = 20;
    const PageFetcher fetch(noStop, limits);

    const LinkReading page = ReadWebPage(site.Url("/page.html"), fetch);
    EXPECT_FALSE(page.Found());
    EXPECT_EQ(EnglishReason(page.failure), "reading web pages is not part of this build");

    const struct {
        std::string path;
        MediaKind kind;
    } found[] = {
        {"/clip.mp4", MediaKind::File},
        {"/live/index.m3u8", MediaKind::Hls},
        {"/manifest", MediaKind::Dash},
    };
    for (const auto& c : found) {
        SCOPED_TRACE(c.path);
        const LinkReading reading = ReadWebPage(site.Url(c.path), fetch);
        ASSERT_TRUE(reading.Found()) << reading.failure;
        ASSERT_EQ(reading.info.choices.size(), 1u);
        EXPECT_EQ(reading.info.choices[0].kind, c.kind);
        EXPECT_EQ(reading.info.choices[0].address, site.Url(c.path));
    }
}

} // namespace
} // namespace tarnix
