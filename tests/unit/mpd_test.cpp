// The DASH manifest reader: ffmpeg's manifests, and small hand-made ones for
// each way of addressing fragments.
#include "core/formats/mpd.hpp"
#include "stream_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix {
namespace {

using testing::StreamFixture;

constexpr std::string_view kBase = "https://cdn.test/d/manifest.mpd";

// Builds a static manifest lasting 10 s. `attributes` go into the MPD start tag and `top` goes
// before the Period. The fixed 10 s sets fragment counts: a 4 s fragment length gives ceil(10 / 4)
// = 3 fragments of 4, 4 and 2 s.
std::string Mpd(const std::string& period, const std::string& attributes = "",
                const std::string& top = "") {
    // The literal "PT10S" must be the first match in the text, because
    // CapsFragmentsCountedFromTheDuration finds it and replaces it to lengthen the presentation.
    // The type "static" matters as well, since a dynamic manifest is refused as Live.
    return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
           "mediaPresentationDuration=\"PT10S\" " +
           attributes + ">" + top + "<Period>" + period + "</Period></MPD>";
}

// A video set holding `inside` around one representation.
std::string VideoSet(const std::string& inside, const std::string& representation = "") {
    // `inside` precedes the representation, so set-level elements there are inherited by it. The
    // id "v1" is what $RepresentationID$ expands to in the expectations.
    return "<AdaptationSet contentType=\"video\">" + inside +
           "<Representation id=\"v1\" bandwidth=\"800000\" height=\"480\">" + representation +
           "</Representation></AdaptationSet>";
}

// The outcome of reading and then expanding one representation. `track` is meaningful only when
// `failure` is None.
struct Expanded {
    StreamFailure failure = StreamFailure::None;
    StreamTrack track;
};

// Stops at the first failure. A read failure is passed on unchanged, and a manifest with no
// representations becomes NoPlayableVariant, which is how the "no period" and "only subtitles"
// cases report. Otherwise only the first representation is expanded.
Expanded ExpandFirst(const std::string& text, std::string_view base = kBase) {
    const DashManifest manifest = ReadMpd(text, base);
    Expanded result;
    if (manifest.failure != StreamFailure::None) {
        result.failure = manifest.failure;
        return result;
    }
    if (manifest.representations.empty()) {
        result.failure = StreamFailure::NoPlayableVariant;
        return result;
    }
    // The presentation length is passed because fragment counts from @duration and repeats with
    // r=-1 are bounded by it.
    result.failure =
        ExpandRepresentation(manifest.representations.front(), manifest.seconds, result.track);
    return result;
}

// Fragment addresses in track order, so whole lists can be compared at once.
std::vector<std::string> Addresses(const StreamTrack& track) {
    std::vector<std::string> addresses;
    for (const Fragment& fragment : track.fragments)
        addresses.push_back(fragment.address);
    return addresses;
}

// The cases trace the duration rules. P1DT2H is 86400 + 7200 = 93600 s, and P1W is 604800 s.
// Surrounding spaces are accepted. A sign, a bare "P" or "PT", a number without a unit, units out
// of order (PT5H3D), a time unit before T (P5S), an overflowing value (1e400) and a plain number
// all give no value.
TEST(Mpd, ReadsIsoDurations) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } const cases[] = {
        {"PT6.0S", 6.0},
        {"PT1H2M3.5S", 3723.5},
        {"P1DT2H", 93600},
        {"P0Y0M0DT0H3M30.000S", 210},
        {"PT0S", 0},
        {" PT10M ", 600},
        {"P1W", 604800},
        {"", std::nullopt},
        {"P", std::nullopt},
        {"PT", std::nullopt},
        {"-PT5S", std::nullopt},
        {"PT5", std::nullopt},
        {"PT5H3D", std::nullopt},
        {"P5S", std::nullopt},
        {"PT1e400S", std::nullopt},
        {"10", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadIsoDuration(c.text), c.seconds) << c.text;
}

// Every case expands with representation "v 1", bandwidth 128000, number 42 and time 90000. "$$"
// is a literal dollar, so "a$$b$$$Number$" becomes "a", "$", "b", "$", "42". A width needs a
// leading zero: %05d gives 00042, while %5d, hex and a width of 99 are refused. %01d and %d keep
// 42 as it is.
TEST(Mpd, ExpandsTemplateIdentifiers) {
    struct Case {
        const char* pattern;
        std::optional<std::string> expected;
    } const cases[] = {
        {"seg-$Number$.m4s", "seg-42.m4s"},
        {"seg-$Number%05d$.m4s", "seg-00042.m4s"},
        {"$RepresentationID$/$Time$.m4s", "v 1/90000.m4s"},
        {"$RepresentationID$_$Bandwidth%08d$", "v 1_00128000"},
        {"a$$b$$$Number$", "a$b$42"},
        {"$Number%01d$", "42"},
        {"$Number%d$", "42"},
        {"plain.mp4", "plain.mp4"},
        {"$Unknown$", std::nullopt},
        {"$Number", std::nullopt},
        {"$Number%5d$", std::nullopt},
        {"$Number%05x$", std::nullopt},
        {"$Number%099d$", std::nullopt},
    };
    // `<< c.pattern` names the pattern of a failing case in the output.
    for (const Case& c : cases)
        EXPECT_EQ(ExpandTemplate(c.pattern, "v 1", 128000, 42, 90000), c.expected) << c.pattern;
    // An initialization has no number or time.
    EXPECT_EQ(ExpandTemplate("init-$Number$.mp4", "v", 1, std::nullopt, std::nullopt),
              std::nullopt);
}

// Four fixture manifests covering timeline, template, list and single-file addressing. Each lasts
// 6 s and has a 320x240 video representation followed by an audio one. The expectations give, per
// track, the init address and range, and each fragment's address, byte range and length.
TEST(Mpd, ReadsFfmpegManifests) {
    struct Track {
        TrackKind kind;
        std::string init;
        std::optional<ByteRange> initRange;
        std::vector<std::string> fragments;
        std::vector<ByteRange> ranges;
        std::vector<double> seconds;
    };
    // The folder of kBase, where the fixtures' relative names resolve.
    const std::string b = "https://cdn.test/d/";
    // Three 2 s fragments filling the 6 s presentation. In the timeline fixture the audio lengths
    // are samples at 44100 Hz: 88064 + 89088 + 87448 = 264600 = 6 × 44100. In the single-file
    // fixture each range starts where the last one ended, for example 813 + 43103 = 43916.
    const std::vector<double> even = {2, 2, 2};
    struct Case {
        const char* file;
        DashAddressing addressing;
        Track video;
        Track audio;
    } const cases[] = {
        {"dash_timeline.mpd",
         DashAddressing::Template,
         {TrackKind::Video,
          b + "init-stream0.m4s",
          std::nullopt,
          {b + "chunk-stream0-00001.m4s", b + "chunk-stream0-00002.m4s",
           b + "chunk-stream0-00003.m4s"},
          {},
          even},
         {TrackKind::Audio,
          b + "init-stream1.m4s",
          std::nullopt,
          {b + "chunk-stream1-00001.m4s", b + "chunk-stream1-00002.m4s",
           b + "chunk-stream1-00003.m4s"},
          {},
          {88064 / 44100.0, 89088 / 44100.0, 87448 / 44100.0}}},
        {"dash_template.mpd",
         DashAddressing::Template,
         {TrackKind::Video,
          b + "init-stream0.m4s",
          std::nullopt,
          {b + "chunk-stream0-00001.m4s", b + "chunk-stream0-00002.m4s",
           b + "chunk-stream0-00003.m4s"},
          {},
          even},
         {TrackKind::Audio,
          b + "init-stream1.m4s",
          std::nullopt,
          {b + "chunk-stream1-00001.m4s", b + "chunk-stream1-00002.m4s",
           b + "chunk-stream1-00003.m4s"},
          {},
          even}},
        {"dash_list.mpd",
         DashAddressing::List,
         {TrackKind::Video,
          b + "init-stream0.m4s",
          std::nullopt,
          {b + "chunk-stream0-00001.m4s", b + "chunk-stream0-00002.m4s",
           b + "chunk-stream0-00003.m4s"},
          {},
          even},
         {TrackKind::Audio,
          b + "init-stream1.m4s",
          std::nullopt,
          {b + "chunk-stream1-00001.m4s", b + "chunk-stream1-00002.m4s",
           b + "chunk-stream1-00003.m4s"},
          {},
          even}},
        {"dash_single_file.mpd",
         DashAddressing::List,
         {TrackKind::Video,
          b + "dash_single_file-stream0.mp4",
          ByteRange{0, 813},
          {3, b + "dash_single_file-stream0.mp4"},
          {{813, 43103}, {43916, 44161}, {88077, 43448}},
          even},
         {TrackKind::Audio,
          b + "dash_single_file-stream1.mp4",
          ByteRange{0, 765},
          {3, b + "dash_single_file-stream1.mp4"},
          {{765, 16925}, {17690, 16684}, {34374, 16783}},
          even}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The fixture text is read against kBase, so its relative names land in `b`.
        const DashManifest manifest = ReadMpd(StreamFixture(c.file), kBase);
        ASSERT_EQ(manifest.failure, StreamFailure::None);
        EXPECT_DOUBLE_EQ(manifest.seconds, 6.0);
        ASSERT_EQ(manifest.representations.size(), 2u);
        const DashRepresentation& video = manifest.representations[0];
        EXPECT_EQ(video.height, 240);
        EXPECT_EQ(video.width, 320);
        // Only a lower bound on bandwidth is checked.
        EXPECT_GT(video.bandwidth, 100000);
        EXPECT_FALSE(video.isProtected);
        EXPECT_EQ(video.addressing, c.addressing);
        // r = 0 is the video representation and r = 1 the audio one, matching the order the
        // manifest lists them in.
        for (std::size_t r = 0; r < 2; ++r) {
            const Track& want = r == 0 ? c.video : c.audio;
            StreamTrack track;
            ASSERT_EQ(ExpandRepresentation(manifest.representations[r], manifest.seconds, track),
                      StreamFailure::None);
            EXPECT_EQ(track.kind, want.kind);
            EXPECT_EQ(track.container, "mp4");
            // Only video carries a height; the audio track reports 0.
            EXPECT_EQ(track.height, r == 0 ? 240 : 0);
            ASSERT_TRUE(track.init);
            EXPECT_EQ(track.init->address, want.init);
            // An init range is expected only for the single-file fixture, where init and fragments
            // share one file.
            ASSERT_EQ(track.init->range.has_value(), want.initRange.has_value());
            if (want.initRange) {
                EXPECT_EQ(track.init->range->offset, want.initRange->offset);
                EXPECT_EQ(track.init->range->length, want.initRange->length);
            }
            EXPECT_EQ(Addresses(track), want.fragments);
            ASSERT_EQ(track.fragments.size(), want.seconds.size());
            for (std::size_t i = 0; i < track.fragments.size(); ++i) {
                EXPECT_NEAR(track.fragments[i].seconds, want.seconds[i], 1e-9) << i;
                // Fragments carry byte ranges exactly when the case lists ranges, that is, only in
                // the single-file fixture.
                ASSERT_EQ(track.fragments[i].range.has_value(), !want.ranges.empty());
                if (!want.ranges.empty()) {
                    EXPECT_EQ(track.fragments[i].range->offset, want.ranges[i].offset) << i;
                    EXPECT_EQ(track.fragments[i].range->length, want.ranges[i].length) << i;
                }
            }
        }
    }
}

TEST(Mpd, BaseUrlsResolveLevelByLevel) {
    const std::string text =
        Mpd("<BaseURL>p/</BaseURL><AdaptationSet mimeType=\"video/mp4\"><BaseURL>s/</BaseURL>"
            "<Representation id=\"v\" bandwidth=\"1\"><BaseURL>r/clip.mp4</BaseURL>"
            "</Representation></AdaptationSet>",
            "", "<BaseURL>https://media.test/root/</BaseURL>");
    const Expanded single = ExpandFirst(text);
    ASSERT_EQ(single.failure, StreamFailure::None);
    EXPECT_EQ(Addresses(single.track),
              std::vector<std::string>{"https://media.test/root/p/s/r/clip.mp4"});
    EXPECT_DOUBLE_EQ(single.track.fragments[0].seconds, 10);
    EXPECT_FALSE(single.track.init);
    EXPECT_EQ(single.track.container, "mp4");

    // The first level is read against the manifest's own address.
    const Expanded relative = ExpandFirst(
        Mpd(VideoSet("", "<BaseURL>../v/x.webm</BaseURL>"), "", "<BaseURL>a/</BaseURL>"));
    EXPECT_EQ(Addresses(relative.track), std::vector<std::string>{"https://cdn.test/d/v/x.webm"});
}

// Template cases. timescale 10 with duration 40 is 4 s, giving fragments of 4, 4 and 2 s;
// startNumber 0 on the representation merges with the set's template. presentationTimeOffset 100
// makes $Time$ start at 100 and then 5100. With r=-1 and d=4, repeats run to the period's end (0,
// 4, 8), and the last fragment is listed as 4 s, not trimmed to 2.
TEST(Mpd, AddressesEachWayOfSegmenting) {
    // Timeline cases. With an offset of 5000000 at timescale 1000, repeats run to 5000 s + 10 s,
    // giving 5000000, 5004000 and 5008000. Two 4 s fragments then a 1 s S with r=-1 fill 8 to 10
    // s. r=-1 before t=6 stops at 3, and a representation's timeline replaces the set's. Ranges
    // without media use the BaseURL file.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> fragments; // relative to https://cdn.test/d/
        std::string init;                   // empty: none
        std::vector<double> seconds;        // empty: not checked
    } const cases[] = {
        {"a template on the set, a start number on the representation",
         Mpd(VideoSet("<SegmentTemplate timescale=\"10\" duration=\"40\" "
                      "media=\"$RepresentationID$/$Number$.m4s\" initialization=\"i.mp4\"/>",
                      "<SegmentTemplate startNumber=\"0\"/>")),
         {"v1/0.m4s", "v1/1.m4s", "v1/2.m4s"},
         "i.mp4",
         {4, 4, 2}},
        {"a template with $Time$ and a presentation time offset",
         Mpd(VideoSet("", "<SegmentTemplate timescale=\"1000\" duration=\"5000\" "
                          "presentationTimeOffset=\"100\" media=\"t$Time$.m4s\"/>")),
         {"t100.m4s", "t5100.m4s"},
         "",
         {5, 5}},
        {"a timeline with r=-1 up to the period's end",
         Mpd(VideoSet("", "<SegmentTemplate timescale=\"1\" media=\"$Time$-$Number$\">"
                          "<SegmentTimeline><S t=\"0\" d=\"4\" r=\"-1\"/></SegmentTimeline>"
                          "</SegmentTemplate>")),
         {"0-1", "4-2", "8-3"},
         "",
         {4, 4, 4}},
        {"a timeline with r=-1 from a presentation time offset to the period's end",
         Mpd(VideoSet("", "<SegmentTemplate timescale=\"1000\" presentationTimeOffset=\"5000000\" "
                          "media=\"t$Time$-$Number$.m4s\"><SegmentTimeline>"
                          "<S t=\"5000000\" d=\"4000\" r=\"-1\"/></SegmentTimeline>"
                          "</SegmentTemplate>")),
         {"t5000000-1.m4s", "t5004000-2.m4s", "t5008000-3.m4s"},
         "",
         {4, 4, 4}},
        {"a last S with r=-1 after others, from a presentation time offset",
         Mpd(VideoSet("", "<SegmentTemplate timescale=\"1000\" presentationTimeOffset=\"5000000\" "
                          "media=\"t$Time$.m4s\"><SegmentTimeline>"
                          "<S t=\"5000000\" d=\"4000\" r=\"1\"/><S d=\"1000\" r=\"-1\"/>"
                          "</SegmentTimeline></SegmentTemplate>")),
         {"t5000000.m4s", "t5004000.m4s", "t5008000.m4s", "t5009000.m4s"},
         "",
         {4, 4, 1, 1}},
        {"a timeline with r=-1 up to the next t",
         Mpd(VideoSet("", "<SegmentTemplate media=\"$Time$\"><SegmentTimeline>"
                          "<S t=\"0\" d=\"3\" r=\"-1\"/><S t=\"6\" d=\"4\"/>"
                          "</SegmentTimeline></SegmentTemplate>")),
         {"0", "3", "6"},
         "",
         {3, 3, 4}},
        {"a representation's timeline replaces the set's",
         Mpd(VideoSet("<SegmentTemplate media=\"$Time$\"><SegmentTimeline><S d=\"5\" r=\"1\"/>"
                      "</SegmentTimeline></SegmentTemplate>",
                      "<SegmentTemplate><SegmentTimeline><S t=\"10\" d=\"1\"/></SegmentTimeline>"
                      "</SegmentTemplate>")),
         {"10"},
         "",
         {1}},
        {"a segment list with ranges in the base file",
         Mpd(VideoSet("", "<BaseURL>f.mp4</BaseURL><SegmentList duration=\"5\">"
                          "<Initialization range=\"0-99\"/>"
                          "<SegmentURL mediaRange=\"100-199\"/><SegmentURL media=\"g.mp4\"/>"
                          "</SegmentList>")),
         {"f.mp4", "g.mp4"},
         "f.mp4",
         {5, 5}},
        {"a segment base: the whole file, its init range left to the file",
         Mpd(VideoSet("", "<BaseURL>whole.mp4</BaseURL><SegmentBase indexRange=\"800-900\">"
                          "<Initialization range=\"0-799\"/></SegmentBase>")),
         {"whole.mp4"},
         "",
         {10}},
        {"a namespace prefix",
         "<mpd:MPD xmlns:mpd=\"urn:mpeg:dash:schema:mpd:2011\" "
         "mediaPresentationDuration=\"PT2S\"><mpd:Period>"
         "<mpd:AdaptationSet mimeType=\"video/mp4\"><mpd:Representation "
         "id=\"a\"><mpd:BaseURL>x.mp4</mpd:BaseURL></mpd:Representation>"
         "</mpd:AdaptationSet></mpd:Period></mpd:MPD>",
         {"x.mp4"},
         "",
         {2}},
    };
    // The scoped trace names the failing case, since several assertions run per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expanded expanded = ExpandFirst(c.text);
        ASSERT_EQ(expanded.failure, StreamFailure::None);
        std::vector<std::string> expected;
        for (const std::string& fragment : c.fragments)
            expected.push_back("https://cdn.test/d/" + fragment);
        EXPECT_EQ(Addresses(expanded.track), expected);
        // An init is expected exactly when the case names one. The SegmentBase case expects none
        // even though it has an Initialization range.
        ASSERT_EQ(expanded.track.init.has_value(), !c.init.empty());
        if (!c.init.empty()) {
            EXPECT_EQ(expanded.track.init->address, "https://cdn.test/d/" + c.init);
        }
        // The fragment count must match the list of lengths before the lengths are compared one by
        // one.
        ASSERT_EQ(expanded.track.fragments.size(), c.seconds.size());
        for (std::size_t i = 0; i < c.seconds.size(); ++i)
            EXPECT_NEAR(expanded.track.fragments[i].seconds, c.seconds[i], 1e-9) << i;
    }
    // The list's ranges are inclusive at both ends.
    const Expanded list = ExpandFirst(
        Mpd(VideoSet("", "<BaseURL>f.mp4</BaseURL><SegmentList><Initialization range=\"0-99\"/>"
                         "<SegmentURL mediaRange=\"100-199\"/></SegmentList>")));
    ASSERT_TRUE(list.track.init && list.track.init->range && list.track.fragments[0].range);
    // Ranges are inclusive: 0-99 has length 100, and 100-199 starts at 100 with length 100.
    EXPECT_EQ(list.track.init->range->length, 100);
    EXPECT_EQ(list.track.fragments[0].range->offset, 100);
    EXPECT_EQ(list.track.fragments[0].range->length, 100);
}

TEST(Mpd, RefusesWhatItCannotFetch) {
    struct Case {
        const char* name;
        std::string text;
        StreamFailure failure;
    } const cases[] = {
        {"not XML", "#EXTM3U\n", StreamFailure::NotAManifest},
        {"broken XML", "<MPD><Period>", StreamFailure::NotAManifest},
        {"another root", "<html><MPD/></html>", StreamFailure::NotAManifest},
        {"live",
         "<MPD type=\"dynamic\"><Period>" + VideoSet("", "<BaseURL>a.mp4</BaseURL>") +
             "</Period></MPD>",
         StreamFailure::Live},
        {"no period", "<MPD type=\"static\"/>", StreamFailure::NoPlayableVariant},
        {"only subtitles",
         Mpd("<AdaptationSet contentType=\"text\"><Representation id=\"s\">"
             "<BaseURL>s.vtt</BaseURL></Representation></AdaptationSet>"),
         StreamFailure::NoPlayableVariant},
        {"nothing says where", Mpd(VideoSet("")), StreamFailure::NotAManifest},
        {"a base elsewhere", Mpd(VideoSet("", "<BaseURL>file:///etc/passwd</BaseURL>")),
         StreamFailure::UnsafeAddress},
        {"a template that leaves the web",
         Mpd("<AdaptationSet contentType=\"video\"><Representation id=\"ftp://h/x\">"
             "<SegmentTemplate duration=\"1\" media=\"$RepresentationID$/$Number$\"/>"
             "</Representation></AdaptationSet>"),
         StreamFailure::UnsafeAddress},
        {"an unknown identifier",
         Mpd(VideoSet("", "<SegmentTemplate duration=\"1\" media=\"$Frame$\"/>")),
         StreamFailure::NotAManifest},
        {"no count: no period length",
         "<MPD type=\"static\"><Period>" +
             VideoSet("", "<SegmentTemplate duration=\"1\" media=\"$Number$\"/>") +
             "</Period></MPD>",
         StreamFailure::NotAManifest},
        {"a repeat beyond the cap",
         Mpd(VideoSet("", "<SegmentTemplate media=\"$Number$\"><SegmentTimeline>"
                          "<S d=\"1\" r=\"100000\"/></SegmentTimeline></SegmentTemplate>")),
         StreamFailure::TooLarge},
        {"a time past 64 bits",
         Mpd(VideoSet("", "<SegmentTemplate media=\"$Time$\"><SegmentTimeline>"
                          "<S t=\"9223372036854775806\" d=\"2\" r=\"1\"/></SegmentTimeline>"
                          "</SegmentTemplate>")),
         StreamFailure::NotAManifest},
        {"a zero duration",
         Mpd(VideoSet("", "<SegmentTemplate media=\"$Time$\"><SegmentTimeline><S d=\"0\"/>"
                          "</SegmentTimeline></SegmentTemplate>")),
         StreamFailure::NotAManifest},
        {"a backwards range",
         Mpd(VideoSet("", "<BaseURL>f.mp4</BaseURL><SegmentList>"
                          "<SegmentURL mediaRange=\"200-100\"/></SegmentList>")),
         StreamFailure::NotAManifest},
        {"a range to the end of 64 bits",
         Mpd(VideoSet("", "<BaseURL>f.mp4</BaseURL><SegmentList>"
                          "<SegmentURL mediaRange=\"0-9223372036854775807\"/></SegmentList>")),
         StreamFailure::NotAManifest},
        {"an empty list",
         Mpd(VideoSet("", "<BaseURL>f.mp4</BaseURL><SegmentList duration=\"1\"/>")),
         StreamFailure::NotAManifest},
        {"text beyond 16 MiB", Mpd(std::string(16 * 1024 * 1024, ' ')), StreamFailure::TooLarge},
    };
    // Only the failure is compared; the track is not looked at here.
    for (const Case& c : cases)
        EXPECT_EQ(ExpandFirst(c.text).failure, c.failure) << c.name;
}

// One-second fragments, since no timescale is given and 10 s yields 10 fragments.
TEST(Mpd, CapsFragmentsCountedFromTheDuration) {
    // 100 hours of one-second fragments: past the cap, refused before listing.
    const std::string text =
        Mpd(VideoSet("", "<SegmentTemplate duration=\"1\" media=\"$Number$\"/>"));
    std::string longer = text;
    // "PT10S" is 5 characters. PT100H is 360000 s, so it asks for 360000 fragments.
    longer.replace(longer.find("PT10S"), 5, "PT100H");
    EXPECT_EQ(ExpandFirst(longer).failure, StreamFailure::TooLarge);
    EXPECT_EQ(ExpandFirst(text).track.fragments.size(), 10u);
}

// Protection on the set marks "a". Protection inside "b" marks only "b", so "c" in the same set
// stays unprotected. The kind comes from mimeType or contentType at either level, and audio/webm
// gives the container "webm".
TEST(Mpd, MarksProtectionAndKinds) {
    const DashManifest manifest = ReadMpd(
        Mpd("<AdaptationSet mimeType=\"video/mp4\"><ContentProtection "
            "schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\"/>"
            "<Representation id=\"a\" bandwidth=\"5\"><BaseURL>a.mp4</BaseURL></Representation>"
            "</AdaptationSet>"
            "<AdaptationSet><Representation id=\"b\" mimeType=\"audio/webm\" codecs=\"opus\">"
            "<ContentProtection schemeIdUri=\"urn:uuid:x\"/><BaseURL>b.webm</BaseURL>"
            "</Representation><Representation id=\"c\" mimeType=\"audio/mp4\">"
            "<BaseURL>c.m4a</BaseURL></Representation></AdaptationSet>"),
        kBase);
    ASSERT_EQ(manifest.failure, StreamFailure::None);
    ASSERT_EQ(manifest.representations.size(), 3u);
    const auto& r = manifest.representations;
    EXPECT_TRUE(r[0].isProtected);
    EXPECT_EQ(r[0].kind, TrackKind::Video);
    EXPECT_TRUE(r[1].isProtected);
    EXPECT_EQ(r[1].kind, TrackKind::Audio);
    EXPECT_EQ(r[1].codecs, "opus");
    EXPECT_FALSE(r[2].isProtected);
    StreamTrack webm;
    ASSERT_EQ(ExpandRepresentation(r[1], manifest.seconds, webm), StreamFailure::None);
    EXPECT_EQ(webm.container, "webm");
}

} // namespace
} // namespace tarnix

namespace tarnix {
namespace {

// Manifests that write their numbers as decimals, as the schema's types
// allow and some packagers do.
TEST(Mpd, ReadsNumbersWrittenAsDecimals) {
    // Decimal numbers are accepted. 4000000.0 / 1000000.0 is 4 s, giving 3 fragments in 10 s. 39.6
    // at timescale 10 is also 3 fragments. r=1.0 repeats once, giving times 0 and 5. "PT8,0S" uses
    // a comma for the fraction and is 8 s, so 4 s fragments number 2.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> fragments;
    } const cases[] = {
        {"a duration and timescale with a zero fraction",
         Mpd(VideoSet("", "<SegmentTemplate timescale=\"1000000.0\" duration=\"4000000.0\" "
                          "startNumber=\"1.0\" media=\"$Number$.m4s\"/>")),
         {"1.m4s", "2.m4s", "3.m4s"}},
        {"a fraction of a unit, rounded",
         Mpd(VideoSet("", "<SegmentTemplate timescale=\"10\" duration=\"39.6\" "
                          "media=\"$Number$.m4s\"/>")),
         {"1.m4s", "2.m4s", "3.m4s"}},
        {"a timeline in decimals",
         Mpd(VideoSet("", "<SegmentTemplate timescale=\"1.0\" media=\"$Time$\"><SegmentTimeline>"
                          "<S t=\"0.0\" d=\"5.0\" r=\"1.0\"/></SegmentTimeline>"
                          "</SegmentTemplate>")),
         {"0", "5"}},
        {"a presentation duration with a comma",
         "<MPD type=\"static\" mediaPresentationDuration=\"PT8,0S\"><Period>" +
             VideoSet("", "<SegmentTemplate duration=\"4\" media=\"$Number$\"/>") +
             "</Period></MPD>",
         {"1", "2"}},
    };
    for (const Case& c : cases) {
        const Expanded expanded = ExpandFirst(c.text);
        ASSERT_EQ(expanded.failure, StreamFailure::None) << c.name;
        std::vector<std::string> expected;
        for (const std::string& fragment : c.fragments)
            expected.push_back("https://cdn.test/d/" + fragment);
        EXPECT_EQ(Addresses(expanded.track), expected) << c.name;
    }
    // Sizes of the representation as decimals.
    const DashManifest manifest = ReadMpd(
        Mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" "
            "bandwidth=\"2000000.0\" width=\"1280.0\" height=\"720.0\"><BaseURL>v.mp4</BaseURL>"
            "</Representation></AdaptationSet>"),
        kBase);
    // Bandwidth and height written as decimals read back as the whole numbers 2000000 and 720.
    ASSERT_EQ(manifest.representations.size(), 1u);
    EXPECT_EQ(manifest.representations[0].bandwidth, 2000000);
    EXPECT_EQ(manifest.representations[0].height, 720);
}

// A bad attribute in a representation's segment information is recorded on that representation: it
// stays listed with failure NotAManifest and names Element@attribute, even for a timescale of 0
// set on the adaptation set. A bad manifest-level attribute is named on the manifest itself.
TEST(Mpd, AValueThatCannotBeReadIsNamed) {
    const struct {
        std::string text;
        const char* unreadable;
    } cases[] = {
        {Mpd(VideoSet("", "<SegmentTemplate duration=\"four\" media=\"$Number$\"/>")),
         "SegmentTemplate@duration"},
        {Mpd(VideoSet("<SegmentTemplate timescale=\"0\" duration=\"1\" media=\"$Number$\"/>")),
         "SegmentTemplate@timescale"},
        {Mpd(VideoSet("", "<SegmentTemplate media=\"$Time$\"><SegmentTimeline><S d=\"x\"/>"
                          "</SegmentTimeline></SegmentTemplate>")),
         "S@d"},
        {Mpd(VideoSet("", "<BaseURL>f.mp4</BaseURL><SegmentList duration=\"1\">"
                          "<SegmentURL mediaRange=\"9-1\"/></SegmentList>")),
         "SegmentURL@mediaRange"},
    };
    for (const auto& c : cases) {
        const DashManifest manifest = ReadMpd(c.text, kBase);
        // The manifest still lists the representation, so one bad value does not hide the others.
        ASSERT_EQ(manifest.representations.size(), 1u) << c.unreadable;
        EXPECT_EQ(manifest.representations[0].failure, StreamFailure::NotAManifest);
        EXPECT_EQ(manifest.representations[0].unreadable, c.unreadable);
    }
    const DashManifest broken = ReadMpd(
        "<MPD type=\"static\" mediaPresentationDuration=\"ten seconds\"><Period/></MPD>", kBase);
    EXPECT_EQ(broken.unreadable, "MPD@mediaPresentationDuration");
}

} // namespace
} // namespace tarnix
