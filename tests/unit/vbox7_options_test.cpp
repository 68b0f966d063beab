/*
 * Checks how the Vbox7 reader turns the service's options answer into media choices.
 * ReadVbox7Options reads one JSON answer on its own, Vbox7LinkClipId takes the clip id out of a
 * link, and FetchVbox7Options asks a local server for the answer and keeps the playlist only when
 * its address really answers with one. AnsweringManifest and the LooksLike checks judge a fetched
 * body by its first bytes. Saved answers come from the source tree through Answer, and each
 * LocalServer gets its routes before Start is called.
 */
#include "core/extract/vbox7_player.hpp"
#include "core/formats/media_type.hpp"
#include "core/formats/vbox7_options.hpp"
#include "core/media/reason.hpp"

#include "support/files.hpp"
#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tarnix {
namespace {

// One stop token shared by every PageFetcher below; nothing here ever raises it, so no fetch is
// cut short.
const StopToken kNoStop;

// Reads a saved service answer by name from tests/fixtures/vbox7 under the source directory given
// at build time as TARNIX_SOURCE_DIR.
std::string Answer(const std::string& name) {
    return test::ReadFile(std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/vbox7/" + name);
}

// The choices run from the highest file size down. Each address is the source folder plus the clip
// id and _height.mp4, and the list ends with the folder's .m3u8 playlist at height 0. Every choice
// carries the play page as its referer.
TEST(Vbox7Options, NormalAnswerGivesEverySizeUpToTheHighestAndThePlaylist) {
    const LinkReading reading =
        ReadVbox7Options(Answer("normal.json"), "https://www.vbox7.com/play:4d6f2ba1c4");
    EXPECT_TRUE(reading.failure.Empty());
    EXPECT_EQ(reading.info.title,
              "\u041a\u043e\u0442\u043a\u0430 \u0441\u0432\u0438\u0440\u0438 \u043d\u0430 "
              "\u043f\u0438\u0430\u043d\u043e");
    // Shared prefix of every expected address; the sizes and the playlist differ only in the file
    // name.
    const std::string folder = "https://edge12.vbox7.com/sl/Xq3bD9fK2LmN/1700000000/4d/4d6f2ba1c4/";
    const struct {
        MediaKind kind;
        std::string address;
        std::string label;
        int height;
    } expected[] = {
        {MediaKind::File, folder + "4d6f2ba1c4_720.mp4", "720p", 720},
        {MediaKind::File, folder + "4d6f2ba1c4_480.mp4", "480p", 480},
        {MediaKind::File, folder + "4d6f2ba1c4_360.mp4", "360p", 360},
        {MediaKind::Hls, folder + "4d6f2ba1c4.m3u8", "HLS", 0},
    };
    // ASSERT ends the test on a wrong count, so the loop never indexes past the end of choices.
    ASSERT_EQ(reading.info.choices.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const MediaChoice& choice = reading.info.choices[i];
        EXPECT_EQ(choice.kind, expected[i].kind);
        EXPECT_EQ(choice.address, expected[i].address);
        EXPECT_EQ(choice.label, expected[i].label);
        EXPECT_EQ(choice.height, expected[i].height);
        EXPECT_EQ(choice.referer, "https://www.vbox7.com/play:4d6f2ba1c4");
    }
}

// Each answer must give no choices and a failure whose English text names the cause. The causes
// are a blocked clip, an unavailable one (null, empty or non-http source, or a service message
// added after a colon), or a body that is not a JSON object, such as HTML or a JSON array.
TEST(Vbox7Options, AnswersThatOfferNothingSayWhy) {
    const struct {
        std::string answer;
        std::string failure;
    } cases[] = {
        {Answer("blocked.json"), "the clip is blocked in your country"},
        {R"({"options":{"src":"https://e.vbox7.com/x/na.mp4","resolutions":[480]}})",
         "the clip is blocked in your country"},
        {Answer("blank.json"), "the clip is not available"},
        {R"({"options":{"src":null,"title":"x"}})", "the clip is not available"},
        {R"({"options":{"src":"","title":"x"}})", "the clip is not available"},
        {R"({"options":{"src":"ftp://e.vbox7.com/a_480.mp4"}})", "the clip is not available"},
        {Answer("error.json"),
         "the clip is not available: \u0422\u043e\u0432\u0430 \u0432\u0438\u0434\u0435\u043e "
         "\u0435 \u0438\u0437\u0442\u0440\u0438\u0442\u043e"},
        {"<html>Service unavailable</html>", "the Vbox7 service gave an unreadable answer"},
        {"[1,2]", "the Vbox7 service gave an unreadable answer"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE prints the answer beside any failed expectation, so the broken case can be
        // seen.
        SCOPED_TRACE(c.answer);
        // Called without a play page link, unlike the first test.
        const LinkReading reading = ReadVbox7Options(c.answer);
        EXPECT_FALSE(reading.Found());
        EXPECT_EQ(EnglishReason(reading.failure), c.failure);
    }
}

// Sizes are taken only when sane. Of "480", -1, 0, "x" and 99999999, only the string "480" is
// kept. That gives clip_480.mp4 with the ?t=1 query dropped, and clip.m3u8 beside it.
TEST(Vbox7Options, SourceWithoutSizesIsTakenAsItIsAndOddSizesAreIgnored) {
    const LinkReading reading = ReadVbox7Options(
        R"({"options":{"src":"https://e.vbox7.com/a/b/clip.mp4?t=1","resolutions":["480", -1, 0,
            "x", 99999999],"highestRes":"480"}})");
    ASSERT_EQ(reading.info.choices.size(), 2u);
    EXPECT_EQ(reading.info.choices[0].address, "https://e.vbox7.com/a/b/clip_480.mp4");
    EXPECT_EQ(reading.info.choices[1].address, "https://e.vbox7.com/a/b/clip.m3u8");

    const LinkReading lenient =
        ReadVbox7Options(R"({"options":{"src":"https:/e.vbox7.com/c.mp4"}})");
    ASSERT_EQ(lenient.info.choices.size(), 2u);
    EXPECT_EQ(lenient.info.choices[0].address, "https://e.vbox7.com/c.mp4");

    // With no resolutions at all, the source address is kept whole, query included, and a playlist
    // is still offered second.
    const LinkReading bare =
        ReadVbox7Options(R"({"options":{"src":"https://e.vbox7.com/a/clip.mp4?t=1"}})");
    ASSERT_EQ(bare.info.choices.size(), 2u);
    EXPECT_EQ(bare.info.choices[0].address, "https://e.vbox7.com/a/clip.mp4?t=1");
    EXPECT_EQ(bare.info.choices[1].kind, MediaKind::Hls);
}

// The id follows play: or comes from the vid parameter, and any query after play: is cut off. A
// path such as ../x or a user page gives an empty id.
TEST(Vbox7Options, ClipIdsOfLinks) {
    EXPECT_EQ(Vbox7LinkClipId("https://www.vbox7.com/play:4d6f2ba1c4"), "4d6f2ba1c4");
    EXPECT_EQ(Vbox7LinkClipId("https://www.vbox7.com/play:4d6f2ba1c4?t=3&x"), "4d6f2ba1c4");
    EXPECT_EQ(Vbox7LinkClipId("https://www.vbox7.com/emb/external.php?vid=abc12"), "abc12");
    EXPECT_EQ(Vbox7LinkClipId("https://www.vbox7.com/play:../x"), "");
    EXPECT_EQ(Vbox7LinkClipId("https://www.vbox7.com/user:someone"), "");
}

TEST(Vbox7Options, FetchAsksTheServiceWithThePlayPageAsRefererAndOffersOnlyARealPlaylist) {
    std::string referer, vid; // before the server, which stops first
    test::LocalServer service;
    // The clip's files lie on the service's own host here; only the first
    // clip has its playlist.
    service.server.Get("/aj/player/item/options", [&](const httplib::Request& req,
                                                      httplib::Response& res) {
        // Captured here and checked after the fetch returns.
        referer = req.get_header_value("Referer");
        vid = req.get_param_value("vid");
        const std::string answer = Answer("normal.json");
        const std::string local = "http:\\/\\/" + service.Host() + "\\/" + vid;
        if (vid == "4d6f2ba1c4" || vid == "5e6f2ba1c4")
            res.set_content(
                std::regex_replace(answer, std::regex(R"(https:\\/\\/edge12\.vbox7\.com)"), local),
                "application/json");
        else
            res.status = 404;
    });
    // Only playlists under the first clip's prefix answer with an HLS header. The second clip's
    // playlist gets no route and so no playlist, which must drop its HLS choice.
    service.server.Get(R"(/4d6f2ba1c4/.*\.m3u8)",
                       [](const httplib::Request&, httplib::Response& res) {
                           res.set_content("#EXTM3U\n", "application/vnd.apple.mpegurl");
                       });
    service.Start();
    // The service host points at the local server, and the final "http" argument sets the scheme,
    // as the expected referer below shows.
    SiteHosts hosts;
    hosts.vbox7Service = service.Host();
    HttpLimits limits;
    // A short connect timeout keeps a local server that does not answer from holding up the test.
    limits.connectTimeoutSeconds = 5;
    const PageFetcher fetch(kNoStop, limits);

    const LinkReading reading =
        FetchVbox7Options("https://www.vbox7.com/play:4d6f2ba1c4", fetch, hosts, "http");
    EXPECT_EQ(vid, "4d6f2ba1c4");
    // The referer is the play page rebuilt on the service host, not the link as it was given.
    EXPECT_EQ(referer, "http://" + service.Host() + "/play:4d6f2ba1c4");
    // The streamed failure shows the reason if no choice was found.
    ASSERT_TRUE(reading.Found()) << reading.failure;
    ASSERT_EQ(reading.info.choices.size(), 4u);
    EXPECT_EQ(reading.info.choices.front().label, "720p");
    EXPECT_EQ(reading.info.choices.back().kind, MediaKind::Hls);

    const LinkReading noPlaylist =
        FetchVbox7Options("https://www.vbox7.com/play:5e6f2ba1c4", fetch, hosts, "http");
    // Three file sizes and no HLS choice, since this clip's playlist address did not answer with a
    // playlist.
    ASSERT_EQ(noPlaylist.info.choices.size(), 3u);
    for (const MediaChoice& choice : noPlaylist.info.choices)
        EXPECT_EQ(choice.kind, MediaKind::File) << choice.address;

    // An HTTP error from the service becomes a failure that names its status. A link without a
    // clip id gets its own reason.
    EXPECT_EQ(
        EnglishReason(
            FetchVbox7Options("https://www.vbox7.com/play:0000", fetch, hosts, "http").failure),
        "the Vbox7 service answered 404");
    EXPECT_EQ(
        EnglishReason(FetchVbox7Options("https://www.vbox7.com/", fetch, hosts, "http").failure),
        "the link names no Vbox7 clip");
}

// AnsweringManifest fetches the choice's address. It accepts only an Hls or Dash choice whose body
// matches that kind, and a UTF-8 byte order mark before #EXTM3U still counts. An HTML page, a
// missing path, a playlist under the Dash kind and any File choice are refused.
TEST(AnsweringManifest, OnlyARealPlaylistOrManifestCounts) {
    test::LocalServer cdn;
    cdn.server.Get("/ok.m3u8", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xEF\xBB\xBF#EXTM3U\n#EXT-X-VERSION:3\n", "audio/mpegurl");
    });
    cdn.server.Get("/page.m3u8", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>not found</html>", "text/html");
    });
    cdn.server.Get("/ok.mpd", [](const httplib::Request&, httplib::Response& res) {
        // The XML declaration and a comment come before the MPD root, and both must be passed over
        // for the manifest to count.
        res.set_content("<?xml version=\"1.0\"?>\n<!-- made by a packager -->\n<MPD "
                        "xmlns=\"urn:mpeg:dash:schema:mpd:2011\"></MPD>",
                        "application/dash+xml");
    });
    cdn.Start();
    const auto choice = [&](MediaKind kind, const std::string& path) {
        MediaChoice made;
        made.kind = kind;
        made.address = cdn.Url(path);
        return made;
    };
    EXPECT_TRUE(AnsweringManifest(choice(MediaKind::Hls, "/ok.m3u8"), PageFetcher(kNoStop)));
    EXPECT_FALSE(AnsweringManifest(choice(MediaKind::Hls, "/page.m3u8"), PageFetcher(kNoStop)));
    EXPECT_FALSE(AnsweringManifest(choice(MediaKind::Hls, "/missing.m3u8"), PageFetcher(kNoStop)));
    EXPECT_TRUE(AnsweringManifest(choice(MediaKind::Dash, "/ok.mpd"), PageFetcher(kNoStop)));
    EXPECT_FALSE(AnsweringManifest(choice(MediaKind::Dash, "/ok.m3u8"), PageFetcher(kNoStop)));
    EXPECT_FALSE(AnsweringManifest(choice(MediaKind::File, "/ok.m3u8"), PageFetcher(kNoStop)));
}

// Whitespace before #EXTM3U is allowed, but a space inside the tag is not. For DASH the root must
// be exactly MPD, reached only past an XML declaration and closed comments. A longer tag name,
// another root first, or an unclosed comment all fail.
TEST(StreamManifests, AreToldByTheirFirstBytes) {
    EXPECT_TRUE(LooksLikeHlsPlaylist("  \n#EXTM3U\n"));
    EXPECT_FALSE(LooksLikeHlsPlaylist("# EXTM3U"));
    EXPECT_TRUE(LooksLikeDashManifest("<MPD>"));
    EXPECT_TRUE(LooksLikeDashManifest("<?xml?><!----><MPD/>"));
    EXPECT_FALSE(LooksLikeDashManifest("<MPDX>"));
    EXPECT_FALSE(LooksLikeDashManifest("<?xml version=\"1.0\"?><html><MPD>"));
    EXPECT_FALSE(LooksLikeDashManifest("<!-- never closed <MPD>"));
}

} // namespace
} // namespace tarnix
