// The shapes in which real pages carry their clips: heights in attributes
// and file names, lazy attributes, players set up in scripts, several clips
// on one page, and stream formats the program does not read.
#include "core/formats/html_media.hpp"
#include "core/media/reason.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix {
namespace {

constexpr const char* kPage = "https://news.example/story/1";

// One clip flattened to plain strings, so a whole expected result can be written as literals and
// compared with a single EXPECT_EQ.
struct Clip {
    std::string title;
    std::vector<std::string> choices; // "label address", best first
};

std::vector<Clip> ClipsOfPage(const std::string& page) {
    std::vector<Clip> clips;
    // Clips come out in the order ClipsOf returns them, and every expected list below is written
    // in that order.
    for (const MediaInfo& info : ClipsOf(ReadHtmlMedia("<title>Story</title>" + page, kPage))) {
        Clip clip{info.title, {}};
        for (const MediaChoice& choice : info.choices)
            clip.choices.push_back(choice.label + " " + choice.address);
        clips.push_back(std::move(clip));
    }
    return clips;
}

// The sizes are compared with ASSERT first, so a count mismatch ends the check before expected[i]
// is indexed past its end; SCOPED_TRACE names the case and the streamed index names the clip.
void ExpectClips(const std::string& name, const std::string& page,
                 const std::vector<Clip>& expected) {
    SCOPED_TRACE(name);
    const std::vector<Clip> clips = ClipsOfPage(page);
    ASSERT_EQ(clips.size(), expected.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(clips[i].title, expected[i].title) << i;
        EXPECT_EQ(clips[i].choices, expected[i].choices) << i;
    }
}

// Each page here gives one clip titled "Story", with its choices ordered by height, highest first,
// and choices without a height last. A width is turned into a height: 1280 gives 720p and 1920
// gives 1080p. The "2019" in "2019-news.mp4" is expected to give no height, and a label such as
// "HD" with no height in it is kept in front of the type. In the JSON-LD list, two VideoObjects
// with the same contentUrl make one choice, and the height 1080 of the first is the one kept.
TEST(PageShapes, HeightsAndLabelsOfEveryChoice) {
    const struct {
        const char* name;
        std::string page;
        std::vector<std::string> choices;
    } cases[] = {
        {"height and width attributes",
         R"(<video><source src="/a.mp4" height="1080"><source src="/b.mp4" width="1280">
            <source src="/c.webm" type="video/webm" height="1080"></video>)",
         {"1080p MP4 https://news.example/a.mp4", "1080p WebM https://news.example/c.webm",
          "720p MP4 https://news.example/b.mp4"}},
        {"label, res, size, data-quality, title",
         R"(<video><source src="/l.mp4" label="HD 1080p"><source src="/r.mp4" res="720">
            <source src="/s.mp4" size="480"><source src="/q.mp4" data-quality="360p">
            <source src="/t.mp4" title="240p"></video>)",
         {"1080p MP4 https://news.example/l.mp4", "720p MP4 https://news.example/r.mp4",
          "480p MP4 https://news.example/s.mp4", "360p MP4 https://news.example/q.mp4",
          "240p MP4 https://news.example/t.mp4"}},
        {"a number in the file name",
         R"(<video><source src="/v/clip_720p.mp4"><source src="/v/clip-1080.mp4">
            <source src="/v/2019-news.mp4"></video>)",
         {"1080p MP4 https://news.example/v/clip-1080.mp4",
          "720p MP4 https://news.example/v/clip_720p.mp4",
          "MP4 https://news.example/v/2019-news.mp4"}},
        {"a label that names no height stays beside the type",
         R"(<video><source src="/hd.mp4" label="HD"><source src="/sd.mp4" label="SD"></video>)",
         {"HD MP4 https://news.example/hd.mp4", "SD MP4 https://news.example/sd.mp4"}},
        {"JSON-LD height, or width",
         R"(<script type="application/ld+json">[{"@type":"VideoObject","contentUrl":"/h.mp4",
            "height":"1080"},{"@type":"VideoObject","contentUrl":"/h.mp4","width":1280}]</script>)",
         {"1080p MP4 https://news.example/h.mp4"}},
        {"JSON-LD width alone",
         R"(<script type="application/ld+json">{"@type":"VideoObject","contentUrl":"/w.mp4",
            "width":"1920"}</script>)",
         {"1080p MP4 https://news.example/w.mp4"}},
    };
    // Each case is wrapped as a one-clip list, because titles do not vary in this test.
    for (const auto& c : cases)
        ExpectClips(c.name, c.page, {{"Story", c.choices}});
}

// A lazy attribute is read when src is missing, empty or only a space. The type comes from the
// file name or the attribute's name: data-mp4 gives MP4 even for "/get?id=3", and data-hls gives
// HLS for "/live/x". A div with data-video-src counts as a player too, and its file name still
// gives a height (480p).
TEST(PageShapes, LazyAttributes) {
    const struct {
        const char* name;
        std::string page;
        std::vector<std::string> choices;
    } cases[] = {
        {"data-src", R"(<video data-src="/a.mp4"></video>)", {"MP4 https://news.example/a.mp4"}},
        {"data-video-src beside an empty src",
         R"(<video src="" data-video-src="/b.mp4"></video>)",
         {"MP4 https://news.example/b.mp4"}},
        {"data-mp4",
         R"(<video data-mp4="/get?id=3"></video>)",
         {"MP4 https://news.example/get?id=3"}},
        {"data-hls",
         R"(<video src=" " data-hls="/live/x"></video>)",
         {"HLS https://news.example/live/x"}},
        {"data-url on a source",
         R"(<video><source data-url="/c.webm"></video>)",
         {"WebM https://news.example/c.webm"}},
        {"a player's placeholder",
         R"(<div class="player" data-video-src="/d_480p.mp4"></div>)",
         {"480p MP4 https://news.example/d_480p.mp4"}},
    };
    // An empty src alone still makes a clip, but one with no choices, so front() is safe and the
    // check falls on its choices.
    for (const auto& c : cases)
        ExpectClips(c.name, c.page, {{"Story", c.choices}});
    // An empty src alone is no clip (it would be the page itself).
    EXPECT_TRUE(ClipsOfPage(R"(<video src=""></video>)").front().choices.empty());
}

// The set-up objects are script, not JSON. The reader is expected to cope with unquoted keys,
// single quotes, comments, functions and trailing commas. Caption tracks (.vtt) are not offered as
// choices. A playlist gives one clip per item, titled from the item. A MIME type such as
// "application/x-mpegURL" marks HLS when there is no extension, and a numeric res of 1080 gives
// 1080p. A "file" that is a script or image gives no choice. A set-up that cannot be parsed is
// skipped, and later scripts are still read.
TEST(PageShapes, PlayersSetUpInScripts) {
    const struct {
        const char* name;
        std::string page;
        std::vector<Clip> clips;
    } cases[] = {
        {"JW Player's file",
         R"(<script>jwplayer("p").setup({file: '/jw/clip.m3u8', image: "/i.jpg",
            width: "100%", /* a comment */ events: {onReady: function () { go({a: 1}); }},});
            </script>)",
         {{"Story", {"HLS https://news.example/jw/clip.m3u8"}}}},
        {"JW Player's sources and tracks",
         R"(<script>var p = jwplayer('x'); p.setup({ sources: [{file: "/s/720.mp4",
            label: "720p"}, {file: "/s/360.mp4", label: "360p",},], tracks: [{file: "/s.vtt",
            kind: "captions", label: "English"}] });</script>)",
         {{"Story",
           {"720p MP4 https://news.example/s/720.mp4",
            "360p MP4 https://news.example/s/360.mp4"}}}},
        {"JW Player's playlist: a clip for each item, with its title",
         R"(<script>jwplayer("p").setup({playlist: [{title: "Morning", file: "/m.mp4"},
            {title: 'Evening', sources: [{file: "/e.m3u8", type: "hls"}]}]});</script>)",
         {{"Morning", {"MP4 https://news.example/m.mp4"}},
          {"Evening", {"HLS https://news.example/e.m3u8"}}}},
        {"Video.js data-setup",
         R"(<video data-setup='{"sources": [{"src": "/vjs/x", "type": "application/x-mpegURL"}]}'>
            </video>)",
         {{"Story", {"HLS https://news.example/vjs/x"}}}},
        {"a sources array in any script",
         R"(<script>window.cfg = {player: {sources: [{src: "/a/1080.mp4", type: "video/mp4",
            res: 1080}, {src: "/a/low", type: "video/mp4", label: "480p"}]}};</script>)",
         {{"Story",
           {"1080p MP4 https://news.example/a/1080.mp4", "480p MP4 https://news.example/a/low"}}}},
        {"Flowplayer's clip",
         R"(<script>flowplayer("#fp", {ratio: 9/16, clip: {title: "Harbour", sources: [
            {type: "application/x-mpegurl", src: "/fp/h.m3u8"},
            {type: "video/mp4", src: "/fp/h.mp4"}]}});</script>)",
         // One clip on the page: the page's title, as for a <video>.
         {{"Story", {"HLS https://news.example/fp/h.m3u8", "MP4 https://news.example/fp/h.mp4"}}}},
        {"a lone file of an inline object",
         R"(<script type="application/json">{"media": {"file": "/j/x.mp4?sig=1"}}</script>)",
         {{"Story", {"MP4 https://news.example/j/x.mp4?sig=1"}}}},
        {"a file that is no media is left alone",
         R"(<script>config = {"file": "/app.js", poster: "/p.jpg"};</script>)",
         {{"Story", {}}}},
        {"a set-up that cannot be read gives nothing, the rest still reads",
         R"(<script>jwplayer("a").setup({file: "/broken", </script>
            <script>jwplayer("b").setup({file: "/good.mp4"});</script>)",
         {{"Story", {"MP4 https://news.example/good.mp4"}}}},
    };
    // Whole clip lists are passed, since playlists and titled set-ups make titles differ from
    // "Story".
    for (const auto& c : cases)
        ExpectClips(c.name, c.page, c.clips);
}

// With more than one clip, each one needs its own title. A figcaption has its spaces collapsed and
// trimmed (" The  harbour " becomes "The harbour"). An untitled clip gets the page's title with
// its position, as in "Story (2)". A <video> whose source matches a JSON-LD contentUrl joins that
// clip, so "Second" gains the .webm. og:video joins the clip with the same address and gives it
// 720p. A lone clip keeps "Story" even when it has a caption.
TEST(PageShapes, SeveralClipsOnOnePage) {
    const struct {
        const char* name;
        std::string page;
        std::vector<Clip> clips;
    } cases[] = {
        {"two videos: a caption, else the page's title with its number",
         R"(<figure><video src="/one.mp4"></video><figcaption> The  harbour </figcaption></figure>
            <video src="/two.mp4"></video>)",
         {{"The harbour", {"MP4 https://news.example/one.mp4"}},
          {"Story (2)", {"MP4 https://news.example/two.mp4"}}}},
        {"JSON-LD names each video; the same media twice is one clip",
         R"(<script type="application/ld+json">[{"@type":"VideoObject","name":"First",
            "contentUrl":"/1.mp4","height":720},{"@type":"VideoObject","name":"Second",
            "contentUrl":"/2.mp4"}]</script><video><source src="/2.mp4"><source src="/2.webm">
            </video>)",
         {{"First", {"720p MP4 https://news.example/1.mp4"}},
          {"Second", {"MP4 https://news.example/2.mp4", "WebM https://news.example/2.webm"}}}},
        {"Open Graph joins the clip it names",
         R"(<video src="/a.mp4"></video><video src="/b.mp4"></video>
            <meta property="og:video" content="https://news.example/b.mp4">
            <meta property="og:video:height" content="720">)",
         {{"Story", {"MP4 https://news.example/a.mp4"}},
          {"Story (2)", {"720p MP4 https://news.example/b.mp4"}}}},
        {"a video and a player set-up",
         R"(<video src="/v.mp4" title="Inline"></video>
            <script>jwplayer("p").setup({title: "Scripted", file: "/s.m3u8"});</script>)",
         {{"Inline", {"MP4 https://news.example/v.mp4"}},
          {"Scripted", {"HLS https://news.example/s.m3u8"}}}},
        {"one clip keeps the page's title",
         R"(<figure><video src="/one.mp4"></video><figcaption>Caption</figcaption></figure>)",
         {{"Story", {"MP4 https://news.example/one.mp4"}}}},
    };
    // Each case lists every clip expected on the page, with its title and choices.
    for (const auto& c : cases)
        ExpectClips(c.name, c.page, c.clips);
}

// Pages here are read without the title prefix, and only the failure's English text is checked.
// Smooth Streaming is recognised both from an ".ism/Manifest" path and from its MIME type. HDS is
// recognised from ".f4m", RTMP from the rtmp scheme, and a page with no media gives the generic
// reason.
TEST(PageShapes, FormatsNotReadAreNamed) {
    const struct {
        const char* page;
        const char* reason;
    } cases[] = {
        {R"(<video src="https://ms.example/clip.ism/Manifest"></video>)",
         "Smooth Streaming is not supported"},
        {R"(<video><source src="/x" type="application/vnd.ms-sstr+xml"></video>)",
         "Smooth Streaming is not supported"},
        {R"(<script>jwplayer("p").setup({file: "/hds/clip.f4m"});</script>)",
         "HDS is not supported"},
        {R"(<script>jwplayer("p").setup({file: "rtmp://media.example/vod/clip"});</script>)",
         "RTMP is not supported"},
        {R"(<p>nothing</p>)", "no video found on the page"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnglishReason(ReadHtmlMedia(c.page, kPage).failure), c.reason) << c.page;
    // Beside a format it reads, the page simply offers that one.
    const LinkReading both = ReadHtmlMedia(
        R"(<video><source src="/c.ism/Manifest"><source src="/c.mp4"></video>)", kPage);
    // The unreadable Smooth Streaming source is dropped instead of failing the page, so any
    // readable choice leaves the failure empty.
    EXPECT_TRUE(both.failure.Empty());
    // ASSERT so that choices[0] below is reached only when a choice exists.
    ASSERT_EQ(both.info.choices.size(), 1u);
    EXPECT_EQ(both.info.choices[0].address, "https://news.example/c.mp4");
}

} // namespace
} // namespace tarnix
