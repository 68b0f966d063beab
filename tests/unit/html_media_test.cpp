/*
 * Tests how HTML pages are read for media. A parameterised suite runs each fixture page through
 * ReadHtmlMedia, lays the choices of every clip from ClipsOf end to end, and checks them against a
 * PageCase, along with the title, the titles of later clips and the embedded player links. Single
 * tests then pin down which source the title comes from, the trimming of a site's name from it,
 * and how repeated mentions of one address merge into a single choice. Further tests cover the
 * mapping of known players to clip links, and the JSON-LD reader on nested, broken and too deep
 * blocks.
 */
#include "core/formats/html_media.hpp"
#include "core/formats/json_ld.hpp"
#include "core/media/reason.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix {
namespace {

// Reads a page from tests/fixtures/pages under the source folder. An empty result is reported with
// the fixture's name but still returned, so the test goes on and its own checks fail as well.
std::string Fixture(const std::string& name) {
    const std::string bytes =
        test::ReadFile(std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/pages/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// One choice as a case expects it. Only these four fields are compared, so a choice's height is
// checked by the label alone, for example "720p MP4".
struct Expected {
    MediaKind kind;
    std::string address;
    std::string label;
    std::string extension;
};

// One fixture page and all it should give. The choices of every clip sit in one list, in the order
// ClipsOf gives the clips. moreTitles has a default so that cases with a single clip can leave it
// out of their braces.
struct PageCase {
    std::string fixture;
    std::string pageAddress;
    std::string title;
    std::vector<Expected> choices; // clip by clip, each best first
    std::vector<std::string> embedded;
    std::vector<std::string> moreTitles = {}; // of the clips after the first
};

class HtmlMediaPages : public testing::TestWithParam<PageCase> {};

TEST_P(HtmlMediaPages, GivesTitleChoicesAndEmbeddedLinks) {
    const PageCase& page = GetParam();
    const LinkReading reading = ReadHtmlMedia(Fixture(page.fixture), page.pageAddress);
    EXPECT_EQ(reading.info.title, page.title);
    std::vector<std::string> moreTitles;
    std::vector<MediaChoice> choices;
    // The clips are flattened into one list, so the checks below see only the order of choices,
    // not where one clip ends and the next begins.
    const std::vector<MediaInfo> clips = ClipsOf(reading);
    for (std::size_t c = 0; c < clips.size(); ++c) {
        // Every clip must carry the address of the page it was read from, not that of its media.
        EXPECT_EQ(clips[c].pageAddress, page.pageAddress);
        if (c > 0)
            moreTitles.push_back(clips[c].title);
        choices.insert(choices.end(), clips[c].choices.begin(), clips[c].choices.end());
    }
    EXPECT_EQ(moreTitles, page.moreTitles);
    // ASSERT rather than EXPECT, so the loop below never indexes past the end of choices when the
    // counts differ.
    ASSERT_EQ(choices.size(), page.choices.size());
    for (std::size_t i = 0; i < page.choices.size(); ++i) {
        const MediaChoice& choice = choices[i];
        // Tags each failure in this pass with the choice's address, so a wrong field points to its
        // choice.
        SCOPED_TRACE(choice.address);
        EXPECT_EQ(choice.kind, page.choices[i].kind);
        EXPECT_EQ(choice.address, page.choices[i].address);
        EXPECT_EQ(choice.label, page.choices[i].label);
        EXPECT_EQ(choice.extension, page.choices[i].extension);
    }
    EXPECT_EQ(reading.embeddedLinks, page.embedded);
    // Found() must be true exactly when a choice is expected. Pages that give only embedded player
    // links, such as the Vbox7 and YouTube ones, count as not found.
    EXPECT_EQ(reading.Found(), !page.choices.empty());
    // The failure's English text is empty on success and "no video found on the page" otherwise,
    // so a page with links alone still reports this text.
    EXPECT_EQ(EnglishReason(reading.failure),
              page.choices.empty() ? "no video found on the page" : "");
}

// The expected titles show that a later clip without a name of its own takes the page title with
// its place in brackets. In jsonld_graph the third clip gets "(3)", while the second has its own
// name, "Floods".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HtmlMediaPages,
    testing::Values(
        // JSON-LD: @graph, an article's video array (one without @type), a
        // height as text and as a QuantitativeValue, a broken block skipped.
        PageCase{
            "jsonld_graph.html",
            "https://news.example/evening/report.html",
            "Evening report \u2014 15 May",
            {{MediaKind::File, "https://news.example/media/report_720.mp4", "720p MP4", "mp4"},
             {MediaKind::Hls, "https://cdn.news.example/floods/master.m3u8", "HLS", "mp4"},
             {MediaKind::File, "https://cdn.news.example/floods/low.webm", "360p WebM", "webm"}},
            {},
            {"Floods", "Evening report \u2014 15 May (3)"}},
        // <video src> and data-src; javascript: and blob: never survive; the
        // <title> with its blanks folded.
        PageCase{"video_src.html",
                 "https://site.example/blog/post",
                 "My holiday clip",
                 {{MediaKind::File, "https://site.example/blog/clips/holiday.mp4", "MP4", "mp4"},
                  {MediaKind::File, "https://lazy.example/clips/lazy.webm", "WebM", "webm"}},
                 {},
                 {"My holiday clip (2)"}},
        // <source> children of two types (MP4 first at equal height), a
        // type with codecs, data-src, audio; <picture>'s source is no video.
        PageCase{"video_sources.html",
                 "https://v.example/page",
                 "Two types",
                 {{MediaKind::File, "https://v.example/v/clip-1080.mp4", "1080p MP4", "mp4"},
                  {MediaKind::File, "https://v.example/v/clip-1080.webm", "1080p WebM", "webm"},
                  {MediaKind::File, "https://v.example/v/clip-480.mp4", "480p MP4", "mp4"},
                  {MediaKind::File, "https://v.example/a/theme.mp3", "MP3", "mp3"}},
                 {},
                 {"Two types (2)"}},
        // Open Graph: the secure address of a video, its height; a player
        // page (text/html) is no file; Twitter's DASH stream.
        PageCase{"open_graph.html",
                 "https://portal.example/v/1",
                 "Sunset over Varna",
                 {{MediaKind::File, "https://media.example/sunset.mp4", "720p MP4", "mp4"},
                  {MediaKind::Dash, "https://media.example/sunset/stream.mpd", "DASH", "mp4"}},
                 {}},
        // Entities in attributes and the title are decoded once.
        PageCase{
            "entities.html",
            "https://e.example/x/",
            "Tom & Jerry \u2014 chase",
            {{MediaKind::File, "https://e.example/watch?v=12&format=mp4&token=a%20b", "MP4", "mp4"},
             {MediaKind::File, "https://cdn.example/get?id=7&quality=hd", "MP4", "mp4"}},
            {},
            {"Tom & Jerry \u2014 chase (2)"}},
        // The first <base href>, itself resolved against the page.
        PageCase{"base_href.html",
                 "https://b.example/pages/one/index.html",
                 "Base",
                 {{MediaKind::File, "https://b.example/pages/media/clip.mp4", "MP4", "mp4"},
                  {MediaKind::File, "https://b.example/root.mp4", "MP4", "mp4"}},
                 {},
                 {"Base (2)"}},
        // A Vbox7 player becomes its clip link; an id with a path in it does not.
        PageCase{"vbox7_iframe.html",
                 "http://blog.example/post",
                 "Blog post with a Vbox7 clip",
                 {},
                 {"https://www.vbox7.com/play:4d6f2ba1c4"}},
        PageCase{"youtube_iframe.html",
                 "https://food.example/recipe",
                 "Recipe with a video",
                 {},
                 {"https://www.youtube.com/watch?v=dQw4w9WgXcQ"}},
        PageCase{"no_video.html", "https://example.org/contact", "Contact", {}, {}},
        // Manifests by address and by type.
        PageCase{
            "manifest.html",
            "https://tv.example/archive",
            "Live archive",
            {{MediaKind::Hls, "https://stream.example/archive/index.m3u8?token=xyz", "HLS", "mp4"},
             {MediaKind::Dash, "https://stream.example/archive/manifest", "DASH", "mp4"}},
            {}},
        // A page that names Windows-1251 as its code page.
        PageCase{"cp1251.html",
                 "https://c.example/",
                 "\u041a\u043b\u0438\u043f",
                 {{MediaKind::File, "https://c.example/k.mp4", "MP4", "mp4"}},
                 {}}),
    [](const testing::TestParamInfo<PageCase>& info) {
        // A test's name is the fixture's name up to its first dot, so "jsonld_graph.html" gives
        // "jsonld_graph". A new fixture needs a stem that no other fixture has, made of letters,
        // digits and underscores.
        std::string name = info.param.fixture.substr(0, info.param.fixture.find('.'));
        return name;
    });

// Each call drops the strongest source that is left. The page text puts the title first and Open
// Graph last, so the winner does not depend on where a source stands in the page.
TEST(HtmlMedia, TitlePrefersOpenGraphThenJsonLdThenTitleElement) {
    const std::string jsonLd = R"(<script type="application/ld+json">
        {"@type":"VideoObject","name":"From JSON-LD","contentUrl":"/a.mp4"}</script>)";
    const std::string og = R"(<meta property="og:title" content="From OG">)";
    const std::string title = "<title>From title</title>";
    EXPECT_EQ(ReadHtmlMedia(title + jsonLd + og, "https://a.example/").info.title, "From OG");
    EXPECT_EQ(ReadHtmlMedia(title + jsonLd, "https://a.example/").info.title, "From JSON-LD");
    EXPECT_EQ(ReadHtmlMedia(title, "https://a.example/").info.title, "From title");
}

TEST(HtmlMedia, TitleLosesOnlyTheSuffixThatNamesThePagesSite) {
    const struct {
        const char* page;
        const char* address;
        const char* title;
    } cases[] = {
        {"<title>Sunset - ExampleTube</title>", "https://www.exampletube.com/v/1", "Sunset"},
        {"<title>Sunset | exampletube.com</title>", "https://exampletube.com/v/1", "Sunset"},
        {"<title>Sunset \u2014 Example Tube</title>", "https://video.example-tube.co/1", "Sunset"},
        {R"(<meta property="og:site_name" content="Вечерни новини">)"
         "<title>Report - Вечерни новини</title>",
         "https://news.example/1", "Report"},
        {R"(<meta property="og:site_name" content="News">)"
         R"(<meta property="og:title" content="Storm | NEWS">)",
         "https://news.example/1", "Storm"},
        // Any other ending is the title's own.
        {"<title>Spider-Man - Official Trailer</title>", "https://www.exampletube.com/v/2",
         "Spider-Man - Official Trailer"},
        {R"(<meta property="og:site_name" content="News">)"
         "<title>Rock - Live | Tour</title>",
         "https://news.example/1", "Rock - Live | Tour"},
        {"<title>Sunset - ExampleTube extra</title>", "https://www.exampletube.com/v/1",
         "Sunset - ExampleTube extra"},
        // Only the last one goes; a title that is the name alone stays.
        {"<title>A - ExampleTube - ExampleTube</title>", "https://exampletube.com/",
         "A - ExampleTube"},
        {"<title>ExampleTube</title>", "https://exampletube.com/", "ExampleTube"},
    };
    // Each failure names the page it came from, so one bad case is easy to find among the others.
    for (const auto& c : cases)
        EXPECT_EQ(ReadHtmlMedia(c.page, c.address).info.title, c.title) << c.page;
}

TEST(HtmlMedia, AddressesAreKeptOnceAndLaterMentionsFillInWhatIsMissing) {
    const LinkReading reading = ReadHtmlMedia(
        R"(<video src="/c.mp4"></video>
           <meta property="og:video" content="https://a.example/c.mp4">
           <meta property="og:video:height" content="480">
           <video src="ftp://a.example/c.mp4"></video><video src="data:video/mp4,AAAA"></video>)",
        "https://a.example/page");
    // ASSERT so that the index below is never read from an empty list.
    ASSERT_EQ(reading.info.choices.size(), 1u);
    EXPECT_EQ(reading.info.choices[0].address, "https://a.example/c.mp4");
    EXPECT_EQ(reading.info.choices[0].height, 480);
    EXPECT_EQ(reading.info.choices[0].label, "480p MP4");
}

// Only a Vbox7 external.php with a vid value and a YouTube /embed/ page with a plain id map to a
// link. Look-alike hosts, an escaped slash in the id, an empty id, an id followed by more path, or
// a page that is already a watch page give none.
TEST(KnownSiteClipLink, MapsPlayersOfKnownSitesOnly) {
    const struct {
        const char* address;
        const char* link; // empty: none
    } cases[] = {
        {"https://www.vbox7.com/emb/external.php?vid=abc123&autoplay=1",
         "https://www.vbox7.com/play:abc123"},
        {"http://vbox7.com/emb/external.php?a=1&vid=DEF9", "https://www.vbox7.com/play:DEF9"},
        {"https://notvbox7.com/emb/external.php?vid=abc", ""},
        {"https://www.vbox7.com/emb/external.php?vid=a%2Fb", ""},
        {"https://www.vbox7.com/emb/other.php?vid=abc", ""},
        {"https://m.youtube.com/embed/abc-_DEF123", "https://www.youtube.com/watch?v=abc-_DEF123"},
        {"https://www.youtube-nocookie.com/embed/xyz?start=3",
         "https://www.youtube.com/watch?v=xyz"},
        {"https://youtube.com.evil.example/embed/xyz", ""},
        {"https://www.youtube.com/embed/", ""},
        {"https://www.youtube.com/embed/a/b", ""},
        {"https://www.youtube.com/watch?v=xyz", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto link = KnownSiteClipLink(c.address);
        // value_or("") lets an empty expected link stand for no link, since no mapped link is
        // empty.
        EXPECT_EQ(link.value_or(""), c.link);
    }
}

// The first block nests a video with a list of content addresses, and its height of 720.0 is read
// as 720. The second names its type with a full schema.org address and is still taken, and its
// height of -5 comes out as 0.
TEST(JsonLd, ReadsVideosWhereverPagesPutThem) {
    const auto videos = ReadJsonLdVideos(R"([
        {"@type":"Article","video":{"contentUrl":["a.mp4","b.mp4"],"height":720.0}},
        {"@type":"http://schema.org/VideoObject","name":"N","embedUrl":"https://e/x",
         "encodingFormat":"mp4","height":-5}])");
    ASSERT_EQ(videos.size(), 2u);
    EXPECT_EQ(videos[0].contentUrls, (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(videos[0].height, 720);
    EXPECT_EQ(videos[1].name, "N");
    EXPECT_EQ(videos[1].embedUrl, "https://e/x");
    EXPECT_EQ(videos[1].encodingFormat, "mp4");
    EXPECT_EQ(videos[1].height, 0);
}

// An unclosed object, an empty input and bytes that are not JSON each give an empty list, with no
// error raised.
TEST(JsonLd, BrokenOrOverlyDeepBlocksGiveNothing) {
    EXPECT_TRUE(ReadJsonLdVideos(R"({"@type":"VideoObject","contentUrl":"a.mp4")").empty());
    EXPECT_TRUE(ReadJsonLdVideos("").empty());
    EXPECT_TRUE(ReadJsonLdVideos("\xff\xfe").empty());
    // Builds 100 wrapping objects, each under a "video" key, around one VideoObject, then closes
    // them all. The video sits 101 levels deep, and the test expects nothing read from it.
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += R"({"video":)";
    deep += R"({"@type":"VideoObject","contentUrl":"deep.mp4"})";
    deep += std::string(100, '}');
    EXPECT_TRUE(ReadJsonLdVideos(deep).empty());
}

} // namespace
} // namespace tarnix
