// Where subtitles come from: the language choice, and the sources each
// reader finds (page tracks, JSON-LD captions, HLS renditions, DASH text
// sets, yt-dlp's list).
#include "core/formats/html_media.hpp"
#include "core/formats/json_ld.hpp"
#include "core/formats/m3u8.hpp"
#include "core/formats/mpd.hpp"
#include "core/formats/ytdlp.hpp"
#include "core/media/subtitle_source.hpp"
#include "core/run/subtitles.hpp"
#include "core/stream/stream_subtitles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnix {
namespace {

// Each address is built from the language, so a wrong pick shows in the address; an empty language
// still gives an address ending in /.vtt.
SubtitleSource Source(std::string language, bool isDefault = false) {
    SubtitleSource source;
    source.language = std::move(language);
    source.address = "http://example.com/" + source.language + ".vtt";
    source.isDefault = isDefault;
    return source;
}

// ChooseSubtitle returns an index into sources, or -1 when there are none. Preferences are tried
// in list order, each matched case-insensitively on its primary subtag, with _ splitting as well
// as -; failing all, the default-marked source wins, else the first. Worked: for fr then de, fr
// finds nothing, then de matches index 0, which beats the default EN at 2.
TEST(ChooseSubtitle, PreferredLanguageThenDefaultThenFirst) {
    const std::vector<SubtitleSource> sources = {Source("de"), Source("pt-BR"), Source("EN", true),
                                                 Source("bg")};
    struct Case {
        std::vector<std::string> preferred;
        int chosen;
    };
    const Case cases[] = {
        {{"bg", "en"}, 3}, // the first preferred language that is there
        {{"en", "bg"}, 2}, // in the order of the list, not of the sources
        {{"en-US"}, 2},    // primary subtags, in any case
        {{"pt"}, 1},       // a region of the source's tag
        {{"PT_br"}, 1},    // "_" as a separator too
        {{"fr"}, 2},       // none there: the default-marked one
        {{}, 2},           // nothing preferred: the default
        {{"", " "}, 2},    // empty tags match nothing
        {{"fr", "de"}, 0}, // a later preference before the default
    };
    for (const Case& c : cases) {
        std::string list;
        for (const auto& tag : c.preferred)
            list += tag + ",";
        EXPECT_EQ(ChooseSubtitle(sources, c.preferred), c.chosen) << list;
    }
    EXPECT_EQ(ChooseSubtitle({Source("de"), Source("fr")}, {"en"}), 0); // no default: the first
    EXPECT_EQ(ChooseSubtitle({}, {"en"}), -1);
    // A source without a language is never a match for one.
    EXPECT_EQ(ChooseSubtitle({Source(""), Source("en")}, {""}), 0);
}

// The word all, in any case, picks one source per language, preferring a default-marked one: en at
// 0 and EN at 2 share a language, and the default EN wins. Languages keep the order of their first
// appearance, giving 2, 1, 3; a plain list such as de gives the single index 3.
TEST(ChooseSubtitles, AllGivesOneOfEachLanguagePreferringTheDefault) {
    const std::vector<SubtitleSource> sources = {Source("en"), Source("bg"), Source("EN", true),
                                                 Source("de")};
    EXPECT_EQ(ChooseSubtitles(sources, {"all"}), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(ChooseSubtitles(sources, {"ALL"}), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(ChooseSubtitles(sources, {"de"}), (std::vector<int>{3}));
    EXPECT_TRUE(ChooseSubtitles({}, {"all"}).empty());
}

// Items are split at commas, trimmed, and dropped when empty; PrimarySubtag trims too and keeps
// what comes before the first hyphen.
TEST(SubtitleLanguageList, SplitsTrimsAndDropsEmptyItems) {
    EXPECT_EQ(SubtitleLanguageList(" bg , en,,pt-BR "),
              (std::vector<std::string>{"bg", "en", "pt-BR"}));
    EXPECT_TRUE(SubtitleLanguageList(" , ").empty());
    EXPECT_EQ(PrimarySubtag(" zh-Hant-TW"), "zh");
}

// A given content type decides first, with parameters such as charset ignored; otherwise the
// address's extension, after the query and fragment are cut off, picks the format
// case-insensitively, with .xml and .dfxp read as TTML. With neither, WebVTT is assumed.
TEST(SubtitleFormatOf, TypeBeforeAddress) {
    struct Case {
        std::string address, type;
        SubtitleFormat format;
    };
    const Case cases[] = {
        {"http://a/s.vtt", "", SubtitleFormat::WebVtt},
        {"http://a/s.ttml?x=.vtt", "", SubtitleFormat::Ttml},
        {"http://a/s.DFXP", "", SubtitleFormat::Ttml},
        {"http://a/s.xml#t", "", SubtitleFormat::Ttml},
        {"http://a/s.xml", "text/vtt", SubtitleFormat::WebVtt},
        {"http://a/s", "application/ttml+xml; charset=utf-8", SubtitleFormat::Ttml},
        {"http://a/s", "", SubtitleFormat::WebVtt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtitleFormatOf(c.address, c.type), c.format) << c.address << " " << c.type;
}

// Sources of the named group and those with no group are kept in order, so b of group other is
// left out; an empty group name keeps every source.
TEST(SubtitlesForGroup, KeepsTheVariantsGroupAndTheUngrouped) {
    SubtitleSource a = Source("en"), b = Source("de"), c = Source("fr");
    a.group = "subs";
    b.group = "other";
    const auto kept = SubtitlesForGroup({a, b, c}, "subs");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].language, "en");
    EXPECT_EQ(kept[1].language, "fr");
    EXPECT_EQ(SubtitlesForGroup({a, b, c}, "").size(), 3u);
}

// A setting that still has items after splitting wins, the word all included. Otherwise the
// interface language is used, followed by en unless it is already en or en-GB, which stands alone;
// with neither, the list is just en.
TEST(PreferredSubtitleLanguages, TheSettingElseTheWindowsLanguageThenEnglish) {
    struct Case {
        std::string setting, interface;
        std::vector<std::string> languages;
    };
    const Case cases[] = {
        {"de, fr", "bg", {"de", "fr"}}, {"", "bg", {"bg", "en"}},    {"", "en", {"en"}},
        {"", "en-GB", {"en-GB"}},       {" , ", "de", {"de", "en"}}, {"", "", {"en"}},
        {"all", "bg", {"all"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreferredSubtitleLanguages(c.setting, c.interface), c.languages)
            << c.setting << "|" << c.interface;
}

// The video's extension is replaced by the language and .srt, and a dot in a directory name is not
// taken for an extension. Dots and slashes are removed from the tag, so ../../etc/x shrinks to
// etcx and the path stays in the video's folder; a tag left empty gives no language part.
TEST(SubtitlePathForLanguage, TheLanguageBeforeSrtAndNothingElseOfIt) {
    struct Case {
        std::string video, language, srt;
    };
    const Case cases[] = {
        {"/clips/Trip.mp4", "en", "/clips/Trip.en.srt"},
        {"/clips/Trip (2).mp4", "pt-BR", "/clips/Trip (2).pt-BR.srt"},
        {"/my.videos/Trip", "bg", "/my.videos/Trip.bg.srt"},
        // A tag from outside never leads elsewhere.
        {"/clips/Trip.mp4", "../../etc/x", "/clips/Trip.etcx.srt"},
        {"/clips/Trip.mp4", "/", "/clips/Trip.srt"},
        {"/clips/Trip.mp4", "", "/clips/Trip.srt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtitlePathForLanguage(c.video, c.language), c.srt) << c.language;
}

// ------------------------------------------------------------- readers

struct Expected {
    std::string language, label;
    SubtitleKind kind;
    SubtitleFormat format;
    std::string address;
    bool isDefault;
};

// Asserts the count first so the loop never indexes past got; SCOPED_TRACE labels each mismatch
// with the row's address.
void ExpectSources(const std::vector<SubtitleSource>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].address);
        EXPECT_EQ(got[i].language, want[i].language);
        EXPECT_EQ(got[i].label, want[i].label);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].format, want[i].format);
        EXPECT_EQ(got[i].address, want[i].address);
        EXPECT_EQ(got[i].isDefault, want[i].isDefault);
    }
}

// Short names keep each expected row on one line.
constexpr auto kSubs = SubtitleKind::Subtitles;
constexpr auto kCaps = SubtitleKind::Captions;
constexpr auto kVtt = SubtitleFormat::WebVtt;
constexpr auto kTtml = SubtitleFormat::Ttml;

// Only tracks of kind subtitles, captions or none, the kind matched in any case, with a src become
// sources; chapters, metadata, a track without src, a repeated address and a javascript: address
// are left out. src resolves against the base href, labels are trimmed, a .ttml extension gives
// TTML, and a track outside the video still joins the page's single clip.
TEST(HtmlTracks, SubtitleAndCaptionTracksBecomeSources) {
    const std::string page = R"html(<html><head><base href="/media/"></head><body>
<video src="clip.mp4">
  <track kind="subtitles" srclang="bg" label="  Български " src="bg.vtt" default>
  <track kind="CAPTIONS" srclang="en" label="English CC" src="/cc/en.vtt">
  <track kind="chapters" srclang="en" src="chapters.vtt">
  <track kind="metadata" src="meta.vtt">
  <track srclang="de" src="de.ttml">
  <track kind="subtitles" srclang="fr">
  <track kind="subtitles" srclang="bg" src="bg.vtt">
  <track kind="subtitles" srclang="es" src="javascript:alert(1)">
</video>
<track kind="subtitles" srclang="it" label="Italiano" src="https://cdn.example.com/it.vtt">
</body></html>)html";
    const LinkReading reading = ReadHtmlMedia(page, "http://site.example/watch/1");
    ASSERT_EQ(reading.info.choices.size(), 1u);
    ExpectSources(reading.info.subtitles,
                  {
                      {"bg", "Български", kSubs, kVtt, "http://site.example/media/bg.vtt", true},
                      {"en", "English CC", kCaps, kVtt, "http://site.example/cc/en.vtt", false},
                      {"de", "", kSubs, kTtml, "http://site.example/media/de.ttml", false},
                      {"it", "Italiano", kSubs, kVtt, "https://cdn.example.com/it.vtt", false},
                  });
}

// Each caption's address comes from contentUrl or url and resolves against the page; inLanguage
// may be a plain tag or an object whose alternateName gives the tag, name becomes the label, and
// encodingFormat sets the format. A caption with no address is dropped, and a caption given as a
// bare string is taken as the address.
TEST(HtmlTracks, JsonLdCaptionsOfAVideoObject) {
    const std::string page = R"(<html><head><script type="application/ld+json">
{"@context":"https://schema.org","@type":"VideoObject","name":"Clip",
 "contentUrl":"https://site.example/clip.mp4",
 "caption":[{"@type":"MediaObject","contentUrl":"/subs/en.vtt","inLanguage":"en","name":"English"},
            {"@type":"MediaObject","url":"/subs/bg.ttml","inLanguage":{"@type":"Language","name":"Bulgarian","alternateName":"bg"},
             "encodingFormat":"application/ttml+xml"},
            {"@type":"MediaObject","inLanguage":"de"}]}
</script></head><body></body></html>)";
    const LinkReading reading = ReadHtmlMedia(page, "https://site.example/watch");
    ASSERT_EQ(reading.info.choices.size(), 1u);
    ExpectSources(reading.info.subtitles,
                  {
                      {"en", "English", kSubs, kVtt, "https://site.example/subs/en.vtt", false},
                      {"bg", "", kSubs, kTtml, "https://site.example/subs/bg.ttml", false},
                  });
    // A single caption given as an address alone.
    const auto videos = ReadJsonLdVideos(
        R"({"@type":"VideoObject","contentUrl":"a.mp4","caption":"https://x.example/c.vtt"})");
    ASSERT_EQ(videos.size(), 1u);
    ASSERT_EQ(videos[0].captions.size(), 1u);
    EXPECT_EQ(videos[0].captions[0].address, "https://x.example/c.vtt");
}

// On a page of several clips each clip has the tracks of its own <video>,
// player set-up or JSON-LD video; a track of none goes with the first clip.
TEST(HtmlTracks, EachClipKeepsItsOwnTracks) {
    const std::string page = R"html(<html><head><title>News</title>
<script type="application/ld+json">
{"@type":"VideoObject","name":"Third","contentUrl":"https://site.example/c.mp4",
 "caption":[{"@type":"MediaObject","contentUrl":"/c.de.vtt","inLanguage":"de"}]}
</script></head><body>
<figure><video src="/a.mp4"><track kind="subtitles" srclang="bg" src="/a.bg.vtt"></video>
<figcaption>First</figcaption></figure>
<figure><video src="/b.mp4"><track kind="captions" srclang="en" src="/b.en.vtt" default>
<track kind="chapters" srclang="en" src="/b.chapters.vtt"></video>
<figcaption>Second</figcaption></figure>
<script>jwplayer("p").setup({title: 'Fourth', file: "/d.mp4",
  tracks: [{file: "/d.fr.vtt", kind: "captions", label: "Français", srclang: "fr"},
           {file: "/d.thumbs.vtt", kind: "thumbnails"}]});</script>
</body></html>)html";
    const LinkReading reading = ReadHtmlMedia(page, "https://site.example/news");
    // ClipsOf gives one clip per video found; tracks are looked up by language and address rather
    // than by relying on clip order.
    const std::vector<MediaInfo> clips = ClipsOf(reading);
    ASSERT_EQ(clips.size(), 4u);
    const auto addresses = [](const MediaInfo& clip) {
        std::vector<std::string> all;
        for (const SubtitleSource& source : clip.subtitles)
            all.push_back(source.language + " " + source.address);
        return all;
    };
    std::vector<std::vector<std::string>> perClip;
    for (const MediaInfo& clip : clips)
        perClip.push_back(addresses(clip));
    // Returns the index of the clip holding an entry, or -1; clipOf below returns -2 for an
    // unknown media address, so a missing track and a missing clip never compare equal.
    const auto has = [&](const std::string& entry) {
        for (std::size_t i = 0; i < perClip.size(); ++i)
            if (std::find(perClip[i].begin(), perClip[i].end(), entry) != perClip[i].end())
                return static_cast<int>(i);
        return -1;
    };
    // Each track with the clip whose media it came with, and only there.
    const int withA = has("bg https://site.example/a.bg.vtt");
    const int withB = has("en https://site.example/b.en.vtt");
    const int withC = has("de https://site.example/c.de.vtt");
    const int withD = has("fr https://site.example/d.fr.vtt");
    const auto clipOf = [&](const std::string& media) {
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i].choices.front().address == media)
                return static_cast<int>(i);
        return -2;
    };
    EXPECT_EQ(withA, clipOf("https://site.example/a.mp4"));
    EXPECT_EQ(withB, clipOf("https://site.example/b.mp4"));
    EXPECT_EQ(withC, clipOf("https://site.example/c.mp4"));
    EXPECT_EQ(withD, clipOf("https://site.example/d.mp4"));
    // A total of four also shows that no track is repeated on a second clip.
    std::size_t sources = 0;
    for (const auto& clip : perClip)
        sources += clip.size();
    EXPECT_EQ(sources, 4u) << "chapters and thumbnails are no subtitles";
    // Asserted before use as an index, since has may return -1.
    ASSERT_GE(withD, 0);
    const SubtitleSource& french = clips[static_cast<std::size_t>(withD)].subtitles.front();
    EXPECT_EQ(french.label, "Français");
    EXPECT_EQ(french.kind, kCaps);
    ASSERT_GE(withB, 0);
    EXPECT_TRUE(clips[static_cast<std::size_t>(withB)].subtitles.front().isDefault);
}

// Only SUBTITLES entries with a URI become sources, so the audio and CLOSED-CAPTIONS media, the
// entry with no URI and the file: address are left out. URIs resolve against the master playlist's
// directory, DEFAULT=YES marks the default, the transcribes-spoken-dialog characteristic makes
// captions, a quoted NAME keeps its comma, and each source keeps its GROUP-ID so SubtitlesForGroup
// can match a variant's SUBTITLES group.
TEST(HlsSubtitleRenditions, ReadsSubtitleMediaOnlyWithTheirGroups) {
    const std::string master = "#EXTM3U\n"
                               "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\","
                               "LANGUAGE=\"en\",URI=\"audio/en.m3u8\"\n"
                               "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\","
                               "LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES,URI=\"subs/en.m3u8\"\n"
                               "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Deutsch, CC\","
                               "LANGUAGE=\"de\",CHARACTERISTICS=\"public.accessibility."
                               "transcribes-spoken-dialog\",URI=\"https://cdn.example/de.m3u8\"\n"
                               "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"No URI\","
                               "LANGUAGE=\"fr\"\n"
                               "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Bad\","
                               "LANGUAGE=\"es\",URI=\"file:///etc/passwd\"\n"
                               "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC1\","
                               "INSTREAM-ID=\"CC1\"\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,"
                               "AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
                               "v360.m3u8\n";
    const std::string address = "http://tv.example/show/master.m3u8";
    ExpectSources(HlsSubtitleSources(master, address),
                  {
                      {"en", "English", kSubs, SubtitleFormat::HlsSegments,
                       "http://tv.example/show/subs/en.m3u8", true},
                      {"de", "Deutsch, CC", kCaps, SubtitleFormat::HlsSegments,
                       "https://cdn.example/de.m3u8", false},
                  });
    EXPECT_EQ(HlsSubtitleSources(master, address)[0].group, "subs");
    const MasterPlaylist read = ReadMasterPlaylist(master, address);
    ASSERT_EQ(read.variants.size(), 1u);
    EXPECT_EQ(read.variants[0].subtitleGroup, "subs");
    // Text that is not a master playlist gives no sources.
    EXPECT_TRUE(HlsSubtitleSources("not a playlist", address).empty());
}

// Addresses join the MPD's BaseURL with each representation's, unless that one is absolute. The
// label is the set's Label, else the representation id, and Role caption gives captions. A set
// counts as text by contentType or by mimeType alone; the segmented stpp set is listed as
// Unsupported with a reason naming the codec, and a set with no BaseURL is dropped, leaving three.
// A dynamic MPD or a non-MPD document gives none.
TEST(DashTextSets, SidecarsAreSourcesAndSegmentedTextIsListedAsUnsupported) {
    const std::string mpd = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT10S">
 <BaseURL>http://cdn.example/show/</BaseURL>
 <Period>
  <AdaptationSet contentType="video" mimeType="video/mp4">
   <Representation id="v" bandwidth="500000" height="360"><BaseURL>v.mp4</BaseURL><SegmentBase/></Representation>
  </AdaptationSet>
  <AdaptationSet contentType="text" mimeType="text/vtt" lang="en">
   <Role schemeIdUri="urn:mpeg:dash:role:2011" value="subtitle"/>
   <Label>English</Label>
   <Representation id="en-vtt" bandwidth="256"><BaseURL>subs/en.vtt</BaseURL></Representation>
  </AdaptationSet>
  <AdaptationSet mimeType="application/ttml+xml" lang="bg">
   <Role schemeIdUri="urn:mpeg:dash:role:2011" value="caption"/>
   <Representation id="bg-ttml" bandwidth="256"><BaseURL>https://other.example/bg.xml</BaseURL></Representation>
  </AdaptationSet>
  <AdaptationSet contentType="text" mimeType="application/mp4" codecs="stpp" lang="de">
   <SegmentTemplate media="de-$Number$.m4s" initialization="de-init.mp4" duration="2" startNumber="1"/>
   <Representation id="de-stpp" bandwidth="256"/>
  </AdaptationSet>
  <AdaptationSet contentType="text" mimeType="text/vtt" lang="fr">
   <Representation id="fr-nobase" bandwidth="256"/>
  </AdaptationSet>
 </Period>
</MPD>)";
    const std::string address = "http://site.example/show.mpd";
    const auto sources = DashSubtitleSources(mpd, address);
    ASSERT_EQ(sources.size(), 3u);
    ExpectSources({sources[0], sources[1]},
                  {
                      {"en", "English", kSubs, kVtt, "http://cdn.example/show/subs/en.vtt", false},
                      {"bg", "bg-ttml", kCaps, kTtml, "https://other.example/bg.xml", false},
                  });
    EXPECT_EQ(sources[2].language, "de");
    EXPECT_EQ(sources[2].format, SubtitleFormat::Unsupported);
    EXPECT_NE(sources[2].unsupported.find("stpp"), std::string::npos) << sources[2].unsupported;
    EXPECT_TRUE(DashSubtitleSources("<MPD type=\"dynamic\"><Period/></MPD>", address).empty());
    EXPECT_TRUE(DashSubtitleSources("<html/>", address).empty());
}

// Per language the entry in a supported format is taken, vtt over json3 for en; a language with
// only srv3, the live_chat entry and all automatic captions are left out, and the m3u8_native
// protocol makes HLS segments. A subtitle without headers of its own borrows the clip's, with
// Referer moved to its own field and the rest written as Name: value; bg's own headers replace the
// clip's, so its referer is empty, and a value holding CR LF is dropped.
TEST(YtDlpSubtitles, SubtitlesWithTheirHeadersButNoAutomaticCaptions) {
    const std::string json = R"({
 "title": "Clip", "webpage_url": "https://site.example/v/1",
 "http_headers": {"User-Agent": "Agent/1", "Referer": "https://site.example/"},
 "formats": [{"format_id": "18", "url": "https://cdn.example/18.mp4", "ext": "mp4",
              "vcodec": "avc1", "acodec": "mp4a", "height": 360, "protocol": "https"}],
 "subtitles": {
   "en": [{"ext": "json3", "url": "https://cdn.example/en.json3"},
          {"ext": "vtt", "url": "https://cdn.example/en.vtt", "name": "English"}],
   "bg": [{"ext": "ttml", "url": "https://cdn.example/bg.ttml", "name": "Bulgarian",
           "http_headers": {"X-Token": "abc", "Bad": "a\r\nInjected: 1"}}],
   "de": [{"ext": "srv3", "url": "https://cdn.example/de.srv3"}],
   "pt": [{"ext": "vtt", "protocol": "m3u8_native", "url": "https://cdn.example/pt.m3u8"}],
   "live_chat": [{"ext": "json", "url": "https://cdn.example/chat"}]
 },
 "automatic_captions": {"fr": [{"ext": "vtt", "url": "https://cdn.example/fr-auto.vtt"}]}
})";
    const LinkReading reading = ReadYtDlpJson(json);
    ASSERT_TRUE(reading.HasChoices());
    const auto& sources = reading.info.subtitles;
    ASSERT_EQ(sources.size(), 3u);
    // Returns a pointer into sources, or nullptr when the language is missing; the assert below
    // stops before any dereference.
    const auto find = [&sources](const std::string& language) {
        const auto found = std::find_if(sources.begin(), sources.end(),
                                        [&](const auto& s) { return s.language == language; });
        return found == sources.end() ? nullptr : &*found;
    };
    const SubtitleSource* en = find("en");
    const SubtitleSource* bg = find("bg");
    const SubtitleSource* pt = find("pt");
    ASSERT_TRUE(en && bg && pt);
    EXPECT_EQ(pt->format, SubtitleFormat::HlsSegments);
    EXPECT_EQ(en->address, "https://cdn.example/en.vtt");
    EXPECT_EQ(en->format, kVtt);
    EXPECT_EQ(en->label, "English");
    // Without headers of its own, a subtitle is asked for with the clip's.
    EXPECT_EQ(en->referer, "https://site.example/");
    EXPECT_EQ(en->headers, (std::vector<std::string>{"User-Agent: Agent/1"}));
    EXPECT_EQ(bg->format, kTtml);
    EXPECT_EQ(bg->headers, (std::vector<std::string>{"X-Token: abc"}));
    EXPECT_EQ(bg->referer, "");
}

} // namespace
} // namespace tarnix
