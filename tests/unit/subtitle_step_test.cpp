// The subtitle step's fetch of one source from a server of the test's own:
// what each kind of file gives, why a file that cannot be had fails, and
// Stop ending a fetch at once without a failure.
#include "core/run/subtitles.hpp"

#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tarnix {
namespace {

// Fixture that runs a local HTTP server with one route per case. Every test fetches from it, so
// SetUp must register all routes before site_.Start() is called.
class SubtitleStep : public testing::Test {
  protected:
    void SetUp() override {
        auto& server = site_.server;
        // put registers a route that always answers with the given body, content type and status.
        // The handler captures these by value because put's parameters are gone by the time a
        // request arrives.
        const auto put = [&server](const std::string& path, std::string body, std::string type,
                                   int status = 200) {
            server.Get(path, [body, type, status](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                res.set_content(body, type);
            });
        };
        put("/en.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n", "text/vtt");
        put("/bg.ttml",
            "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div>"
            "<p begin=\"1s\" end=\"2s\">Здрасти</p></div></body></tt>",
            "application/ttml+xml");
        // A 404 that still has a body, so the fetch must judge by the status and not by whether
        // any text came back.
        put("/gone.vtt", "gone", "text/plain", 404);
        put("/page.vtt", "<html>login</html>", "text/html");
        // The playlist names its segments by relative path, so one.vtt and two.vtt are fetched
        // from this same server.
        put("/list.m3u8", "#EXTM3U\n#EXTINF:2,\none.vtt\n#EXTINF:2,\ntwo.vtt\n#EXT-X-ENDLIST\n",
            "application/vnd.apple.mpegurl");
        // Both segments carry MPEGTS:900000, which is 10 s on the 90 kHz MPEG-TS clock. two.vtt
        // repeats the cue "One" that one.vtt already gave.
        put("/one.vtt",
            "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"
            "00:00:01.000 --> 00:00:03.000\nOne\n",
            "text/vtt");
        put("/two.vtt",
            "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"
            "00:00:01.000 --> 00:00:03.000\nOne\n\n00:00:03.000 --> 00:00:04.000\nTwo\n",
            "text/vtt");
        // Holds the request open, polling every 10 ms, until released_ is set. This gives the stop
        // test a fetch that cannot finish by itself.
        server.Get("/slow.vtt", [this](const httplib::Request&, httplib::Response& res) {
            while (!released_)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("WEBVTT\n", "text/vtt");
        });
        site_.Start();
    }
    // Releases any handler still waiting on /slow.vtt, so the server can shut down when site_ is
    // destroyed afterwards.
    void TearDown() override { released_ = true; }

    SubtitleSource Source(const std::string& path, SubtitleFormat format) const {
        SubtitleSource source;
        source.address = site_.Url(path);
        source.format = format;
        return source;
    }

    test::LocalServer site_;
    std::atomic<bool> released_{false};
};

TEST_F(SubtitleStep, EachKindOfFileGivesItsCuesOrSaysWhyNot) {
    struct Row {
        std::string path;
        SubtitleFormat format;
        std::vector<SubtitleCue> cues;
        std::string reason; // EnglishReason; starts with it
    };
    // An empty reason means the row expects no failure; a non-empty one is a prefix of the
    // expected message. "/gone.m3u8" has no route, so the server's own 404 answers it. "/en.vtt"
    // read as Ttml fails because a valid WebVTT body is not TTML.
    const Row rows[] = {
        {"/en.vtt", SubtitleFormat::WebVtt, {{1000, 2000, "Hi"}}, ""},
        {"/bg.ttml", SubtitleFormat::Ttml, {{1000, 2000, "Здрасти"}}, ""},
        // Segments of a rendition, a repeat left out; with no video start
        // known, the first map names it.
        {"/list.m3u8", SubtitleFormat::HlsSegments, {{1000, 3000, "One"}, {3000, 4000, "Two"}}, ""},
        {"/gone.vtt",
         SubtitleFormat::WebVtt,
         {},
         "the subtitles could not be fetched: the server refused it (404)"},
        {"/page.vtt", SubtitleFormat::WebVtt, {}, "the subtitles could not be read: "},
        {"/en.vtt", SubtitleFormat::Ttml, {}, "the subtitles could not be read: "},
        {"/gone.m3u8",
         SubtitleFormat::HlsSegments,
         {},
         "the subtitles could not be fetched: the server refused it (404)"},
    };
    StopToken stop;
    const PageFetcher fetch(stop);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const SubtitleFetch got = FetchSubtitleCues(Source(row.path, row.format), fetch);
        EXPECT_FALSE(got.stopped);
        EXPECT_EQ(got.cues, row.cues);
        const std::string reason = EnglishReason(got.failure);
        // The first check is that the message starts with the expected prefix. The second makes an
        // empty expectation match only an empty message, because every string starts with the
        // empty one.
        EXPECT_TRUE(reason.starts_with(row.reason) && (row.reason.empty() == reason.empty()))
            << reason;
    }
    // The failure message is built from the source's own unsupported text.
    SubtitleSource unsupported = Source("/x", SubtitleFormat::Unsupported);
    unsupported.unsupported = "segmented stpp text in the DASH manifest";
    EXPECT_EQ(EnglishReason(FetchSubtitleCues(unsupported, fetch).failure),
              "these subtitles are not supported: segmented stpp text in the DASH manifest");
}

TEST_F(SubtitleStep, TheVideosStartMovesHlsCuesOntoTheSavedFilesClock) {
    StopToken stop;
    const PageFetcher fetch(stop);
    // The video starts 1.5 s before the subtitles' map: its cues come later.
    const SubtitleFetch got =
        FetchSubtitleCues(Source("/list.m3u8", SubtitleFormat::HlsSegments), fetch, 8500);
    // The third argument, 8500, is the video's start in ms. Against the maps' 10 s, the cues move
    // by 10000 − 8500 = 1500 ms, so 1000–3000 becomes 2500–4500.
    EXPECT_EQ(got.cues, (std::vector<SubtitleCue>{{2500, 4500, "One"}, {4500, 5500, "Two"}}));
}

TEST_F(SubtitleStep, StopEndsAFetchAtOnceWithoutAFailure) {
    StopToken stop;
    const PageFetcher fetch(stop);
    // Requests the stop 200 ms in, while FetchSubtitleCues is blocked in the /slow.vtt handler.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.Request();
    });
    const auto started = std::chrono::steady_clock::now();
    const SubtitleFetch got = FetchSubtitleCues(Source("/slow.vtt", SubtitleFormat::WebVtt), fetch);
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    // released_ is set only after the fetch has returned, so the handler was still holding the
    // request when the stop came. The stopper thread is joined before this because it refers to
    // stop.
    released_ = true;
    EXPECT_TRUE(got.stopped);
    EXPECT_TRUE(got.failure.Empty()) << got.failure;
    EXPECT_TRUE(got.cues.empty());
    // The 2 s bound shows that the stop ended the fetch soon after 200 ms, rather than the request
    // running on.
    EXPECT_LT(took, std::chrono::seconds(2));
}

} // namespace
} // namespace tarnix
