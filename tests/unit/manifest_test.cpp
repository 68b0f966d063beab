// From a manifest to the qualities offered and the plan of the one chosen,
// with a table of answers in place of a server.
#include "core/formats/media_type.hpp"
#include "core/media/reason.hpp"
#include "core/stream/manifest.hpp"
#include "stream_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarnix {
namespace {

using testing::StreamFixture;

// Answers from a table by address; records what was asked for.
class FakeWeb {
  public:
    // Stores a completed 200 answer under the exact address string, replacing any earlier answer
    // for that address. finalAddress stands for where a redirect ended. Left empty, it equals the
    // address, so relative entries in the body resolve against the address that was asked for.
    void Serve(const std::string& address, std::string body, std::string type = "",
               std::string finalAddress = "") {
        WebAnswer answer;
        answer.completed = true;
        answer.status = 200;
        answer.body = std::move(body);
        answer.contentType = std::move(type);
        answer.finalAddress = finalAddress.empty() ? address : finalAddress;
        answers_[address] = std::move(answer);
    }

    // Returns a fetch function that captures this, so the FakeWeb must outlive every call made
    // through it. Each call adds the address to asked before the lookup, so misses are recorded
    // too. An address that was never served gives a completed 404 with an empty body, whose final
    // address is the one asked for.
    StreamFetch Fetch() {
        return [this](const std::string& address) {
            asked.push_back(address);
            const auto found = answers_.find(address);
            if (found != answers_.end())
                return found->second;
            WebAnswer missing;
            missing.completed = true;
            missing.status = 404;
            missing.finalAddress = address;
            return missing;
        };
    }

    // Every address requested through any function from Fetch, in order and with repeats. Tests
    // clear it before a step to see only that step's fetches.
    std::vector<std::string> asked;

  private:
    std::map<std::string, WebAnswer> answers_;
};

// Collects the choice labels in the order the manifest offers them, which is the order every label
// expectation below asserts.
std::vector<std::string> Labels(const StreamManifest& manifest) {
    std::vector<std::string> labels;
    for (const StreamChoice& choice : manifest.choices)
        labels.push_back(choice.label);
    return labels;
}

// Smallest ended media playlist: one 4-second segment and ENDLIST. The live cases below are this
// same text without ENDLIST, and that is the only difference that makes them fail as live.
const std::string kEnded = "#EXTM3U\n#EXTINF:4,\nseg.ts\n#EXT-X-ENDLIST\n";

TEST(Manifest, SniffsHlsAndDash) {
    struct Case {
        const char* type;
        std::string body;
        bool hls;
        bool dash;
    } const cases[] = {
        {"application/vnd.apple.mpegurl", "", true, false},
        {"Application/X-MpegURL; charset=utf-8", "", true, false},
        {"audio/mpegurl", "", true, false},
        {"text/plain", "\xEF\xBB\xBF\n  #EXTM3U\n", true, false},
        {"", "#EXTM3U", true, false},
        {"text/plain", "# #EXTM3U", false, false},
        {"text/html", "<html>#EXTM3U</html>", false, false},
        {"application/dash+xml", "", false, true},
        {"application/xml", "<?xml version=\"1.0\"?>\n<!-- made by x -->\n<MPD type=\"static\">",
         false, true},
        {"", "<mpd:MPD xmlns:mpd=\"urn:mpeg:dash:schema:mpd:2011\"/>", false, true},
        {"application/xml", "<MPDX/>", false, false},
        {"text/html", "<html><MPD></MPD></html>", false, false},
        {"video/mp4",
         "\x00\x00\x00\x18"
         "ftypmp42",
         false, false},
    };
    // Sniffing uses either the content type or the body. Types match without regard to case, and
    // parameters such as charset are ignored. In the body, #EXTM3U may follow leading bytes and
    // whitespace but not other text. An MPD root may follow an XML declaration and a comment, or
    // carry a namespace prefix; MPDX, or an MPD inside HTML, does not count.
    for (const Case& c : cases) {
        EXPECT_EQ(IsHlsManifest(c.type, c.body), c.hls) << c.type << " " << c.body;
        EXPECT_EQ(IsDashManifest(c.type, c.body), c.dash) << c.type << " " << c.body;
    }
}

TEST(Manifest, HlsMasterGivesQualitiesAndAVideoAndAudioPlan) {
    FakeWeb web;
    // The master is reached through a redirect: its final address is the base.
    web.Serve("https://page.test/go", StreamFixture("hls_master.m3u8"),
              "application/vnd.apple.mpegurl", "https://cdn.test/m/master.m3u8");
    // Served under the CDN host because variant addresses in the master resolve against its final
    // address, not against page.test where it was first asked for.
    web.Serve("https://cdn.test/m/var_0.m3u8", StreamFixture("hls_master_var_0.m3u8"));
    web.Serve("https://cdn.test/m/var_English.m3u8", StreamFixture("hls_master_audio.m3u8"));

    const StreamManifest manifest = OpenStreamManifest("https://page.test/go", web.Fetch());
    ASSERT_EQ(manifest.failure, StreamFailure::None);
    EXPECT_EQ(manifest.kind, ManifestKind::Hls);
    // The audio rendition with a playlist of its own comes after the pictures.
    EXPECT_EQ(Labels(manifest), (std::vector<std::string>{"240p", "120p", "Audio en AAC"}));
    // choices[2] is the audio rendition. Planned alone, it becomes a single Audio track whose
    // fragment addresses resolve under the same base.
    const StreamPlanResult alone = BuildStreamPlan(manifest, manifest.choices[2], web.Fetch());
    ASSERT_EQ(alone.failure, StreamFailure::None);
    ASSERT_EQ(alone.plan.tracks.size(), 1u);
    EXPECT_EQ(alone.plan.tracks[0].kind, TrackKind::Audio);
    // rfind with position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(alone.plan.tracks[0].fragments.front().address.rfind("https://cdn.test/m/", 0), 0u);

    // choices[0] is 240p. Planning fetches its variant playlist and the rendition of its audio
    // group, which gives the video track first and the audio track second.
    const StreamPlanResult result = BuildStreamPlan(manifest, manifest.choices[0], web.Fetch());
    ASSERT_EQ(result.failure, StreamFailure::None);
    const StreamPlan& plan = result.plan;
    ASSERT_EQ(plan.tracks.size(), 2u);
    EXPECT_EQ(plan.tracks[0].kind, TrackKind::Video);
    EXPECT_EQ(plan.tracks[0].container, "ts");
    EXPECT_EQ(plan.tracks[0].height, 240);
    EXPECT_EQ(plan.tracks[0].bandwidth, 510400);
    ASSERT_EQ(plan.tracks[0].fragments.size(), 3u);
    EXPECT_EQ(plan.tracks[0].fragments[2].address, "https://cdn.test/m/var_0_002.ts");
    EXPECT_EQ(plan.tracks[1].kind, TrackKind::Audio);
    ASSERT_EQ(plan.tracks[1].fragments.size(), 4u);
    EXPECT_EQ(plan.tracks[1].fragments[0].address, "https://cdn.test/m/var_English_000.ts");
    EXPECT_DOUBLE_EQ(plan.seconds, 6);
    // Only the variant's bandwidth is counted here: 510400 bit/s × 6 s / 8 = 382800 bytes.
    EXPECT_EQ(plan.EstimatedBytes(), 510400 * 6 / 8);
}

// Decides which audio rendition of a variant's group gets planned. Each choice is checked both
// through the tracks built and through the addresses fetched.
TEST(Manifest, HlsAudioRenditionRules) {
    const std::string base = "https://cdn.test/m/";
    struct Case {
        const char* name;
        std::string media; // the EXT-X-MEDIA lines
        std::vector<TrackKind> kinds;
        std::string audioAddress; // empty: none fetched
    } const cases[] = {
        {"DEFAULT=YES wins over the first",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"first.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"y\",DEFAULT=YES,URI=\"main.m3u8\"\n",
         {TrackKind::Video, TrackKind::Audio},
         base + "main.m3u8"},
        {"else the group's first",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"b\",NAME=\"other\",DEFAULT=YES,URI=\"o.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"first.m3u8\"\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"y\",URI=\"second.m3u8\"\n",
         {TrackKind::Video, TrackKind::Audio},
         base + "first.m3u8"},
        {"a rendition without URI is inside the video",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",DEFAULT=YES\n",
         {TrackKind::Muxed},
         ""},
        {"a group that is not there", "", {TrackKind::Muxed}, ""},
        // The audio is inside the variant's own segments: one muxed track,
        // its playlist fetched once, however the rendition spells its address.
        {"a rendition that names the variant's own playlist",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",DEFAULT=YES,URI=\"v.m3u8\"\n",
         {TrackKind::Muxed},
         ""},
        {"the variant's own playlist by its whole address",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"https://cdn.test/m/v.m3u8\"\n",
         {TrackKind::Muxed},
         ""},
        {"the variant's own playlist through dot segments",
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",DEFAULT=YES,"
         "URI=\"./x/../v.m3u8\"\n",
         {TrackKind::Muxed},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWeb web;
        web.Serve(base + "master.m3u8", "#EXTM3U\n" + c.media +
                                            "#EXT-X-STREAM-INF:BANDWIDTH=1000,RESOLUTION=640x360,"
                                            "AUDIO=\"a\"\nv.m3u8\n");
        // Every candidate playlist is served, so a wrong pick does not make the plan fail but
        // shows up in asked instead.
        for (const char* name : {"v.m3u8", "main.m3u8", "first.m3u8", "second.m3u8", "o.m3u8"})
            web.Serve(base + name, kEnded);
        const StreamManifest manifest = OpenStreamManifest(base + "master.m3u8", web.Fetch());
        ASSERT_EQ(manifest.failure, StreamFailure::None);
        // Opening fetched the master, so clearing here leaves only the fetches made while
        // planning.
        web.asked.clear();
        const StreamPlanResult result = BuildStreamPlan(manifest, manifest.choices[0], web.Fetch());
        ASSERT_EQ(result.failure, StreamFailure::None);
        std::vector<TrackKind> kinds;
        for (const StreamTrack& track : result.plan.tracks)
            kinds.push_back(track.kind);
        EXPECT_EQ(kinds, c.kinds);
        // The variant is always fetched first, followed by the chosen rendition's playlist when
        // the case names one. A case with an empty audioAddress expects exactly one fetch.
        std::vector<std::string> expectedAsked = {base + "v.m3u8"};
        if (!c.audioAddress.empty())
            expectedAsked.push_back(c.audioAddress);
        EXPECT_EQ(web.asked, expectedAsked);
    }
}

TEST(Manifest, QualityLabelsAndOrder) {
    struct Case {
        const char* name;
        std::string variants;
        std::vector<std::string> labels;
        bool audioOnly;
    } const cases[] = {
        {"by height, best first",
         "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=854x480\na.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\nb.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=640x360\nc.m3u8\n",
         {"720p", "480p", "360p"},
         false},
        {"equal heights told apart by bandwidth",
         "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\na.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720\nb.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=500000,RESOLUTION=640x360\nc.m3u8\n",
         {"720p (3000 kbit/s)", "720p (2000 kbit/s)", "360p"},
         false},
        {"no resolution: by bandwidth",
         "#EXT-X-STREAM-INF:BANDWIDTH=1199600\na.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=3000000\nb.m3u8\n",
         {"3000 kbit/s", "1200 kbit/s"},
         false},
        {"an audio-only variant next to pictures comes after them",
         "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\naudio.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.4d401e,mp4a.40.2\"\n"
         "v.m3u8\n",
         {"900 kbit/s", "Audio 64k AAC"},
         false},
        {"audio only: audio choices",
         "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\nlow.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nhigh.m3u8\n",
         {"Audio 128k AAC", "Audio 64k AAC"},
         true},
    };
    // Each master is served alone, so the labels and their order come only from its variants.
    // Heights are ordered best first, and the bandwidth in kbit/s is added only to tell equal
    // heights apart. The kbit/s value is rounded, so 1199600 bit/s reads as 1200 kbit/s. Audio
    // labels use k and the codec, so both mp4a.40.2 and mp4a.40.5 read as AAC.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWeb web;
        web.Serve("https://cdn.test/master.m3u8", "#EXTM3U\n" + c.variants);
        const StreamManifest manifest =
            OpenStreamManifest("https://cdn.test/master.m3u8", web.Fetch());
        ASSERT_EQ(manifest.failure, StreamFailure::None);
        EXPECT_EQ(Labels(manifest), c.labels);
        // Ties audioOnly to the label: any choice labelled Audio must be audio-only, and in a
        // mixed master no video choice may be.
        for (const StreamChoice& choice : manifest.choices)
            EXPECT_EQ(choice.audioOnly, c.audioOnly || choice.label.starts_with("Audio"));
    }
    // The audio-only choice plans one audio track.
    FakeWeb web;
    web.Serve("https://cdn.test/master.m3u8",
              "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nhigh.m3u8\n");
    web.Serve("https://cdn.test/high.m3u8", "#EXTM3U\n#EXTINF:4,\na.aac\n#EXT-X-ENDLIST\n");
    const StreamManifest manifest = OpenStreamManifest("https://cdn.test/master.m3u8", web.Fetch());
    // at(0) throws rather than reading past the end if opening offered no choice. The failure
    // check on the manifest is skipped here.
    const StreamPlanResult result = BuildStreamPlan(manifest, manifest.choices.at(0), web.Fetch());
    ASSERT_EQ(result.failure, StreamFailure::None);
    ASSERT_EQ(result.plan.tracks.size(), 1u);
    EXPECT_EQ(result.plan.tracks[0].kind, TrackKind::Audio);
    // A lone audio-only variant plans one Audio track rather than a Muxed one, with container aac.
    EXPECT_EQ(result.plan.tracks[0].container, "aac");
}

TEST(Manifest, AMediaPlaylistAloneIsOneChoice) {
    FakeWeb web;
    web.Serve("https://cdn.test/v/index.m3u8", StreamFixture("hls_fmp4.m3u8"),
              "application/x-mpegurl");
    const StreamManifest manifest =
        OpenStreamManifest("https://cdn.test/v/index.m3u8", web.Fetch());
    ASSERT_EQ(manifest.failure, StreamFailure::None);
    // A media playlist with no STREAM-INF entries is offered as exactly one choice.
    ASSERT_EQ(manifest.choices.size(), 1u);
    web.asked.clear();
    const StreamPlanResult result = BuildStreamPlan(manifest, manifest.choices[0], web.Fetch());
    ASSERT_EQ(result.failure, StreamFailure::None);
    EXPECT_TRUE(web.asked.empty()); // read once, not fetched again
    ASSERT_EQ(result.plan.tracks.size(), 1u);
    const StreamTrack& track = result.plan.tracks[0];
    // The one track is Muxed, because a lone media playlist gives no separate audio.
    EXPECT_EQ(track.kind, TrackKind::Muxed);
    EXPECT_EQ(track.container, "mp4");
    ASSERT_TRUE(track.init);
    EXPECT_EQ(track.init->address, "https://cdn.test/v/fmp4_init.mp4");
    EXPECT_EQ(track.fragments.size(), 3u);
    EXPECT_DOUBLE_EQ(result.plan.seconds, 6);
}

TEST(Manifest, DashGivesVideoQualitiesAndTheBestAudio) {
    FakeWeb web;
    // Two video and two audio representations use a SegmentTemplate with duration 4 at timescale
    // 1, in an 8-second presentation. That gives 8 / 4 = 2 numbered fragments each, with $Number$
    // starting at 1.
    web.Serve(
        "https://cdn.test/d/x.mpd",
        "<MPD type=\"static\" mediaPresentationDuration=\"PT8S\"><Period>"
        "<AdaptationSet contentType=\"video\" mimeType=\"video/mp4\">"
        "<SegmentTemplate timescale=\"1\" duration=\"4\" media=\"$RepresentationID$-$Number$\""
        " initialization=\"$RepresentationID$-init\"/>"
        "<Representation id=\"lo\" bandwidth=\"300000\" height=\"360\"/>"
        "<Representation id=\"hi\" bandwidth=\"900000\" height=\"720\"/>"
        "</AdaptationSet>"
        "<AdaptationSet contentType=\"audio\" mimeType=\"audio/mp4\">"
        "<SegmentTemplate timescale=\"1\" duration=\"4\" media=\"$RepresentationID$-$Number$\"/>"
        "<Representation id=\"a64\" bandwidth=\"64000\"/>"
        "<Representation id=\"a128\" bandwidth=\"128000\"/>"
        "</AdaptationSet></Period></MPD>",
        "application/dash+xml");
    const StreamManifest manifest = OpenStreamManifest("https://cdn.test/d/x.mpd", web.Fetch());
    ASSERT_EQ(manifest.failure, StreamFailure::None);
    EXPECT_EQ(manifest.kind, ManifestKind::Dash);
    // Video choices come first, ordered by height, best first. Audio choices follow, ordered by
    // bandwidth, best first. The audio labels here have no codec name, since no codecs attribute
    // is given.
    EXPECT_EQ(Labels(manifest),
              (std::vector<std::string>{"720p", "360p", "Audio 128k", "Audio 64k"}));
    // An audio choice plans its own track alone.
    const StreamPlanResult low = BuildStreamPlan(manifest, manifest.choices[3], web.Fetch());
    ASSERT_EQ(low.failure, StreamFailure::None);
    ASSERT_EQ(low.plan.tracks.size(), 1u);
    EXPECT_EQ(low.plan.tracks[0].kind, TrackKind::Audio);
    EXPECT_EQ(low.plan.tracks[0].fragments.at(0).address, "https://cdn.test/d/a64-1");

    // choices[1] is 360p, which is representation lo. The video is paired with the
    // highest-bandwidth audio, a128, not with a64.
    const StreamPlanResult result = BuildStreamPlan(manifest, manifest.choices[1], web.Fetch());
    ASSERT_EQ(result.failure, StreamFailure::None);
    ASSERT_EQ(result.plan.tracks.size(), 2u);
    const StreamTrack& video = result.plan.tracks[0];
    const StreamTrack& audio = result.plan.tracks[1];
    EXPECT_EQ(video.kind, TrackKind::Video);
    EXPECT_EQ(video.height, 360);
    ASSERT_TRUE(video.init);
    // initialization expands $RepresentationID$ to lo. The audio template has no initialization
    // attribute.
    EXPECT_EQ(video.init->address, "https://cdn.test/d/lo-init");
    ASSERT_EQ(video.fragments.size(), 2u);
    EXPECT_EQ(video.fragments[1].address, "https://cdn.test/d/lo-2");
    EXPECT_EQ(audio.kind, TrackKind::Audio);
    EXPECT_EQ(audio.bandwidth, 128000);
    ASSERT_EQ(audio.fragments.size(), 2u);
    EXPECT_EQ(audio.fragments[0].address, "https://cdn.test/d/a128-1");
    EXPECT_DOUBLE_EQ(result.plan.seconds, 8);
    // Both tracks count here: (300000 + 128000) bit/s × 8 s / 8 = 428000 bytes.
    EXPECT_EQ(result.plan.EstimatedBytes(), (300000 + 128000) * 8 / 8);
}

TEST(Manifest, DashFromFfmpegAndAudioOnly) {
    FakeWeb web;
    web.Serve("https://cdn.test/d/list.mpd", StreamFixture("dash_list.mpd"));
    const StreamManifest manifest = OpenStreamManifest("https://cdn.test/d/list.mpd", web.Fetch());
    ASSERT_EQ(manifest.failure, StreamFailure::None);
    EXPECT_EQ(Labels(manifest), (std::vector<std::string>{"240p", "Audio 64k AAC"}));
    // Planning the video choice gives two tracks. The second is the audio track, and its first
    // fragment name comes from the fixture's segment naming.
    const StreamPlanResult result = BuildStreamPlan(manifest, manifest.choices[0], web.Fetch());
    ASSERT_EQ(result.failure, StreamFailure::None);
    ASSERT_EQ(result.plan.tracks.size(), 2u);
    EXPECT_EQ(result.plan.tracks[1].fragments[0].address,
              "https://cdn.test/d/chunk-stream1-00001.m4s");

    // An audio-only MPD: one representation addressed by BaseURL, with no template and no type
    // attribute. The label shows the bandwidth of 96000 as 96k.
    web.Serve(
        "https://cdn.test/d/audio.mpd",
        "<MPD mediaPresentationDuration=\"PT3S\"><Period><AdaptationSet mimeType=\"audio/mp4\">"
        "<Representation id=\"a\" bandwidth=\"96000\"><BaseURL>a.m4a</BaseURL>"
        "</Representation></AdaptationSet></Period></MPD>");
    const StreamManifest audio = OpenStreamManifest("https://cdn.test/d/audio.mpd", web.Fetch());
    ASSERT_EQ(audio.failure, StreamFailure::None);
    ASSERT_EQ(audio.choices.size(), 1u);
    EXPECT_TRUE(audio.choices[0].audioOnly);
    EXPECT_EQ(audio.choices[0].label, "Audio 96k");
    const StreamPlanResult audioPlan = BuildStreamPlan(audio, audio.choices[0], web.Fetch());
    ASSERT_EQ(audioPlan.failure, StreamFailure::None);
    ASSERT_EQ(audioPlan.plan.tracks.size(), 1u);
    EXPECT_EQ(audioPlan.plan.tracks[0].kind, TrackKind::Audio);
    EXPECT_EQ(audioPlan.plan.tracks[0].fragments[0].address, "https://cdn.test/d/a.m4a");
}

TEST(Manifest, FailuresWhenOpening) {
    // The only adaptation set is video and carries ContentProtection, so opening itself fails with
    // Encrypted.
    const std::string protectedMpd =
        "<MPD mediaPresentationDuration=\"PT3S\"><Period><AdaptationSet mimeType=\"video/mp4\">"
        "<ContentProtection schemeIdUri=\"urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed\"/>"
        "<Representation id=\"v\"><BaseURL>v.mp4</BaseURL></Representation>"
        "</AdaptationSet></Period></MPD>";
    struct Case {
        const char* name;
        std::string body;
        std::string type;
        StreamFailure failure;
    } const cases[] = {
        {"a web page", "<html><body>hello</body></html>", "text/html", StreamFailure::NotAManifest},
        {"a playlist type over a page", "<html></html>", "application/vnd.apple.mpegurl",
         StreamFailure::NotAManifest},
        {"a live media playlist", "#EXTM3U\n#EXTINF:4,\nseg.ts\n", "", StreamFailure::Live},
        {"a dynamic MPD", "<MPD type=\"dynamic\"><Period/></MPD>", "", StreamFailure::Live},
        {"DRM on DASH", protectedMpd, "", StreamFailure::Encrypted},
        {"a master without variants", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nftp://x/y\n", "",
         StreamFailure::NoPlayableVariant},
        {"an empty body", "", "application/vnd.apple.mpegurl", StreamFailure::FetchFailed},
        {"too large", "#EXTM3U\n" + std::string(16 * 1024 * 1024, '#'), "",
         StreamFailure::TooLarge},
    };
    // Opening detects each of these before any choice is offered. An HTML body fails even under a
    // playlist type. A media playlist without ENDLIST, or an MPD typed dynamic, is Live. A master
    // whose only variant has an ftp address gives no playable variant. An empty body counts as a
    // failed fetch whatever its type, and a body just over 16 MiB is TooLarge.
    for (const Case& c : cases) {
        FakeWeb web;
        web.Serve("https://cdn.test/x", c.body, c.type);
        const StreamManifest manifest = OpenStreamManifest("https://cdn.test/x", web.Fetch());
        EXPECT_EQ(manifest.failure, c.failure) << c.name;
        // No failure leaves partial choices behind.
        EXPECT_TRUE(manifest.choices.empty()) << c.name;
    }
    FakeWeb nothing;
    // An address that was never served gets the fake 404, which also maps to FetchFailed.
    EXPECT_EQ(OpenStreamManifest("https://cdn.test/missing", nothing.Fetch()).failure,
              StreamFailure::FetchFailed);
}

TEST(Manifest, FailuresWhenPlanning) {
    const std::string master = "#EXTM3U\n"
                               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"a.m3u8\"\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=1000,AUDIO=\"a\"\nv.m3u8\n";
    struct Case {
        const char* name;
        std::string video; // empty: not served
        std::string audio;
        StreamFailure failure;
    } const cases[] = {
        {"the variant is missing", "", kEnded, StreamFailure::FetchFailed},
        {"the audio is missing", kEnded, "", StreamFailure::FetchFailed},
        {"the variant is live", "#EXTM3U\n#EXTINF:4,\nseg.ts\n", kEnded, StreamFailure::Live},
        {"the audio is live", kEnded, "#EXTM3U\n#EXTINF:4,\nseg.ts\n", StreamFailure::Live},
        {"the variant is another master", master, kEnded, StreamFailure::NotAManifest},
        {"the variant is encrypted",
         "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:4,\ns.ts\n#EXT-X-ENDLIST\n",
         kEnded, StreamFailure::Encrypted},
        {"the variant is empty", "#EXTM3U\n#EXT-X-ENDLIST\n", kEnded,
         StreamFailure::NoPlayableVariant},
    };
    // The master always opens; each case fails only while planning choices[0], which needs v.m3u8
    // and the rendition playlist a.m3u8 from group a.
    for (const Case& c : cases) {
        FakeWeb web;
        web.Serve("https://cdn.test/master.m3u8", master);
        // An empty text means the address is not served, so the fake answers 404.
        if (!c.video.empty())
            web.Serve("https://cdn.test/v.m3u8", c.video);
        if (!c.audio.empty())
            web.Serve("https://cdn.test/a.m3u8", c.audio);
        const StreamManifest manifest =
            OpenStreamManifest("https://cdn.test/master.m3u8", web.Fetch());
        ASSERT_EQ(manifest.failure, StreamFailure::None) << c.name;
        const StreamPlanResult result = BuildStreamPlan(manifest, manifest.choices[0], web.Fetch());
        EXPECT_EQ(result.failure, c.failure) << c.name;
        // A failure discards the whole plan, including any track that was fine, such as the video
        // when only the audio is missing.
        EXPECT_TRUE(result.plan.tracks.empty()) << c.name;
    }

    // DASH: the only audio is protected.
    FakeWeb web;
    // The video set is unprotected, so opening succeeds. Only the audio set carries
    // ContentProtection, and planning the video choice, which needs that audio, fails as
    // Encrypted.
    web.Serve("https://cdn.test/d.mpd",
              "<MPD mediaPresentationDuration=\"PT3S\"><Period>"
              "<AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" height=\"720\">"
              "<BaseURL>v.mp4</BaseURL></Representation></AdaptationSet>"
              "<AdaptationSet mimeType=\"audio/mp4\"><ContentProtection schemeIdUri=\"x\"/>"
              "<Representation id=\"a\"><BaseURL>a.mp4</BaseURL></Representation>"
              "</AdaptationSet></Period></MPD>");
    const StreamManifest dash = OpenStreamManifest("https://cdn.test/d.mpd", web.Fetch());
    ASSERT_EQ(dash.failure, StreamFailure::None);
    EXPECT_EQ(BuildStreamPlan(dash, dash.choices.at(0), web.Fetch()).failure,
              StreamFailure::Encrypted);
}

TEST(Manifest, EveryFailureHasAReason) {
    EXPECT_EQ(EnglishReason(StreamReason(StreamFailure::None)), "");
    EXPECT_EQ(EnglishReason(StreamReason(StreamFailure::Live)), "live streams are not supported");
    // Every other failure must have some text, and that text must differ from Live's, so none of
    // them is reported with the live wording.
    for (StreamFailure failure :
         {StreamFailure::NotAManifest, StreamFailure::Encrypted, StreamFailure::NoPlayableVariant,
          StreamFailure::TooLarge, StreamFailure::FetchFailed, StreamFailure::UnsafeAddress}) {
        const std::string words = EnglishReason(StreamReason(failure));
        EXPECT_FALSE(words.empty());
        EXPECT_NE(words, EnglishReason(StreamReason(StreamFailure::Live)));
    }
}

} // namespace
} // namespace tarnix
