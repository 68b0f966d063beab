// The HLS playlist reader and writer: ffmpeg's own playlists, and small
// hand-made ones for each rule.
#include "core/formats/m3u8.hpp"
#include "stream_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix {
namespace {

using testing::StreamFixture;

constexpr std::string_view kBase = "https://cdn.test/v/list.m3u8";

// Builds an expected 16-byte IV in which byte i is step times i, then adds last to byte 15 with
// wraparound; Iv(7) is fifteen zero bytes followed by 7, and Iv(0, 1) runs from 0x00 up to 0x0f.
std::array<std::uint8_t, 16> Iv(std::uint8_t last, std::uint8_t step = 0) {
    std::array<std::uint8_t, 16> iv{};
    for (std::size_t i = 0; i < 16; ++i)
        iv[i] = static_cast<std::uint8_t>(step * i);
    iv[15] = static_cast<std::uint8_t>(iv[15] + last);
    return iv;
}

// Puts the header and a four-second target duration before the body and closes it with the
// end-list tag, unless ended is false, which leaves a live playlist.
std::string Playlist(const std::string& body, bool ended = true) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + body + (ended ? "#EXT-X-ENDLIST\n" : "");
}

// Each fixture lists its expected addresses, its byte ranges as offset and length, and its init
// section. {3, address} makes three copies of one address, because a single-file playlist cuts one
// file into adjacent ranges: 0 + 67680 = 67680 and 67680 + 69936 = 137616. In the fMP4 file the
// init section takes bytes 0 to 1340, so the first segment starts at 1340.
TEST(M3u8, ReadsFfmpegMediaPlaylists) {
    struct Case {
        const char* file;
        std::vector<std::string> addresses;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges; // empty: none
        std::string init;
        std::optional<std::pair<std::int64_t, std::int64_t>> initRange;
    } const cases[] = {
        {"hls_ts.m3u8",
         {"https://cdn.test/v/ts_000.ts", "https://cdn.test/v/ts_001.ts",
          "https://cdn.test/v/ts_002.ts"},
         {},
         "",
         std::nullopt},
        {"hls_fmp4.m3u8",
         {"https://cdn.test/v/fmp4_000.m4s", "https://cdn.test/v/fmp4_001.m4s",
          "https://cdn.test/v/fmp4_002.m4s"},
         {},
         "https://cdn.test/v/fmp4_init.mp4",
         std::nullopt},
        {"hls_single_file.m3u8",
         {3, "https://cdn.test/v/hls_single_file.ts"},
         {{0, 67680}, {67680, 69936}, {137616, 68244}},
         "",
         std::nullopt},
        {"hls_fmp4_single_file.m3u8",
         {3, "https://cdn.test/v/hls_fmp4_single_file.m4s"},
         {{1340, 60193}, {61533, 60616}, {122149, 60199}},
         "https://cdn.test/v/hls_fmp4_single_file.m4s",
         std::make_pair(std::int64_t{0}, std::int64_t{1340})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const MediaPlaylist playlist = ReadMediaPlaylist(StreamFixture(c.file), kBase);
        ASSERT_EQ(playlist.failure, StreamFailure::None);
        EXPECT_TRUE(playlist.ended);
        EXPECT_EQ(playlist.targetSeconds, 2);
        ASSERT_EQ(playlist.segments.size(), c.addresses.size());
        for (std::size_t i = 0; i < c.addresses.size(); ++i) {
            const Fragment& segment = playlist.segments[i];
            EXPECT_EQ(segment.address, c.addresses[i]);
            EXPECT_DOUBLE_EQ(segment.seconds, 2.0);
            EXPECT_FALSE(segment.key);
            EXPECT_FALSE(segment.discontinuity);
            // Within a case, either every segment carries a range or none does, and ranges are
            // matched by index into c.ranges.
            ASSERT_EQ(segment.range.has_value(), !c.ranges.empty());
            if (segment.range) {
                EXPECT_EQ(segment.range->offset, c.ranges[i].first);
                EXPECT_EQ(segment.range->length, c.ranges[i].second);
            }
        }
        ASSERT_EQ(playlist.init.has_value(), !c.init.empty());
        if (playlist.init) {
            EXPECT_EQ(playlist.init->address, c.init);
            ASSERT_EQ(playlist.init->range.has_value(), c.initRange.has_value());
            if (c.initRange) {
                EXPECT_EQ(playlist.init->range->offset, c.initRange->first);
                EXPECT_EQ(playlist.init->range->length, c.initRange->second);
            }
        }
    }
}

// Every segment of each keyed fixture must carry the same key address and IV; for hls_aes_iv the
// IV bytes run from 0x00 to 0x0f.
TEST(M3u8, ReadsFfmpegKeysWithTheirIvs) {
    struct Case {
        const char* file;
        std::string keyAddress;
        std::array<std::uint8_t, 16> iv;
    } const cases[] = {
        {"hls_aes.m3u8", "https://keys.example/k1", Iv(0)},
        {"hls_aes_iv.m3u8", "https://keys.example/k2", Iv(0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const MediaPlaylist playlist = ReadMediaPlaylist(StreamFixture(c.file), kBase);
        ASSERT_EQ(playlist.failure, StreamFailure::None);
        ASSERT_EQ(playlist.segments.size(), 3u);
        for (const Fragment& segment : playlist.segments) {
            ASSERT_TRUE(segment.key);
            EXPECT_EQ(segment.key->address, c.keyAddress);
            EXPECT_EQ(segment.key->iv, c.iv);
        }
    }
}

// With sequence 7, a.ts is number 7 and b.ts number 8, and without an IV attribute those numbers
// become the last byte of their IVs. c.ts takes its explicit IV, written with an upper-case 0X and
// padded on the left to 16 bytes, and METHOD=NONE leaves d.ts without a key.
TEST(M3u8, KeysFollowTheirTagsAndSequenceNumbers) {
    const MediaPlaylist playlist =
        ReadMediaPlaylist(Playlist("#EXT-X-MEDIA-SEQUENCE:7\n"
                                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"
                                   "#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n"
                                   "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k2\",IV=0X1f\n"
                                   "#EXTINF:4,\nc.ts\n"
                                   "#EXT-X-KEY:METHOD=NONE\n"
                                   "#EXTINF:4,\nd.ts\n"),
                          kBase);
    ASSERT_EQ(playlist.failure, StreamFailure::None);
    ASSERT_EQ(playlist.segments.size(), 4u);
    EXPECT_EQ(playlist.mediaSequence, 7);
    const auto& s = playlist.segments;
    // Asserted first because the lines after it dereference these three keys.
    ASSERT_TRUE(s[0].key && s[1].key && s[2].key);
    EXPECT_EQ(s[0].key->address, "https://cdn.test/v/k1");
    EXPECT_EQ(s[0].key->iv, Iv(7)); // no IV: the media sequence number
    EXPECT_EQ(s[1].key->iv, Iv(8));
    EXPECT_EQ(s[2].key->address, "https://cdn.test/keys/k2");
    EXPECT_EQ(s[2].key->iv, Iv(0x1f));
    EXPECT_FALSE(s[3].key);
}

// A range without @offset starts where the previous range of the same file ended. a.ts held bytes
// 0 to 100, so its next piece starts at 100 with length 50 and the one after at 150, even though
// b.ts at offset 5 comes between them.
TEST(M3u8, ByteRangesAndDiscontinuities) {
    const MediaPlaylist playlist = ReadMediaPlaylist(
        Playlist("#EXTINF:1.5,\n#EXT-X-BYTERANGE:100@0\na.ts\n"
                 "#EXTINF:1.5,\n#EXT-X-BYTERANGE:10@5\nb.ts\n"
                 "#EXT-X-DISCONTINUITY\n"
                 "#EXTINF:1.5,\n#EXT-X-BYTERANGE:50\na.ts\n" // continues a.ts, not b.ts
                 "#EXTINF:1.5,\n#EXT-X-BYTERANGE:20\na.ts\n"),
        kBase);
    ASSERT_EQ(playlist.failure, StreamFailure::None);
    ASSERT_EQ(playlist.segments.size(), 4u);
    const std::pair<std::int64_t, std::int64_t> expected[] = {
        {0, 100}, {5, 10}, {100, 50}, {150, 20}};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(playlist.segments[i].range);
        EXPECT_EQ(playlist.segments[i].range->offset, expected[i].first) << i;
        EXPECT_EQ(playlist.segments[i].range->length, expected[i].second) << i;
        // Only the segment right after the tag is marked as a discontinuity.
        EXPECT_EQ(playlist.segments[i].discontinuity, i == 2) << i;
        EXPECT_DOUBLE_EQ(playlist.segments[i].seconds, 1.5);
    }
}

// Each text must be refused with its own kind of failure. A missing #EXTM3U header at the start is
// NotAManifest; SAMPLE-AES methods and a KEYFORMAT naming a key system are Encrypted; file:, ftp:
// and data: addresses are UnsafeAddress; keys without a URI, malformed IVs and bad ranges are
// NotAManifest; an init map that changes is NoPlayableVariant; oversized text or lines are
// TooLarge.
TEST(M3u8, RefusesWhatItCannotFetch) {
    struct Case {
        const char* name;
        std::string text;
        StreamFailure failure;
    } const cases[] = {
        {"no header", "#EXTINF:2,\na.ts\n", StreamFailure::NotAManifest},
        {"an HTML page", "<html>#EXTM3U</html>", StreamFailure::NotAManifest},
        {"SAMPLE-AES", Playlist("#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:2,\na.ts\n"),
         StreamFailure::Encrypted},
        {"SAMPLE-AES-CTR", Playlist("#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k\"\n"),
         StreamFailure::Encrypted},
        {"a key system",
         Playlist("#EXT-X-KEY:METHOD=AES-128,URI=\"skd://k\","
                  "KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"),
         StreamFailure::Encrypted},
        {"AES without URI", Playlist("#EXT-X-KEY:METHOD=AES-128\n"), StreamFailure::NotAManifest},
        {"IV without 0x", Playlist("#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=1234\n"),
         StreamFailure::NotAManifest},
        {"IV too long",
         Playlist("#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x000102030405060708090a0b0c0d0e0f00\n"),
         StreamFailure::NotAManifest},
        {"a key at a data address",
         Playlist("#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n"),
         StreamFailure::UnsafeAddress},
        {"a file segment", Playlist("#EXTINF:2,\nfile:///etc/passwd\n"),
         StreamFailure::UnsafeAddress},
        {"an ftp segment", Playlist("#EXTINF:2,\nftp://host/a.ts\n"), StreamFailure::UnsafeAddress},
        {"a map elsewhere", Playlist("#EXT-X-MAP:URI=\"file:///init.mp4\"\n"),
         StreamFailure::UnsafeAddress},
        {"a range of nothing", Playlist("#EXT-X-BYTERANGE:0@0\na.ts\n"),
         StreamFailure::NotAManifest},
        {"a negative offset", Playlist("#EXT-X-BYTERANGE:10@-5\na.ts\n"),
         StreamFailure::NotAManifest},
        {"a range past 64 bits", Playlist("#EXT-X-BYTERANGE:9223372036854775807@1\na.ts\n"),
         StreamFailure::NotAManifest},
        {"a length beyond 64 bits", Playlist("#EXT-X-BYTERANGE:99999999999999999999@0\na.ts\n"),
         StreamFailure::NotAManifest},
        {"a continued range of another file",
         Playlist("#EXT-X-BYTERANGE:10@0\na.ts\n#EXT-X-BYTERANGE:10\nb.ts\n"),
         StreamFailure::NotAManifest},
        {"a map that changes midway",
         Playlist("#EXT-X-MAP:URI=\"i1.mp4\"\n#EXTINF:2,\na.m4s\n#EXT-X-DISCONTINUITY\n"
                  "#EXT-X-MAP:URI=\"i2.mp4\"\n#EXTINF:2,\nb.m4s\n"),
         StreamFailure::NoPlayableVariant},
        {"a line beyond the cap", Playlist("#EXTINF:2,\n" + std::string(70000, 'a') + "\n"),
         StreamFailure::TooLarge},
        {"text beyond 16 MiB", Playlist(std::string(16 * 1024 * 1024, '\n')),
         StreamFailure::TooLarge},
    };
    // 9223372036854775807 is the largest signed 64-bit value, so with offset 1 the end of that
    // range overflows, and 99999999999999999999 cannot be held at all; a 70000-byte line and more
    // than 16 MiB of text each pass a cap.
    for (const Case& c : cases) {
        const MediaPlaylist playlist = ReadMediaPlaylist(c.text, kBase);
        EXPECT_EQ(playlist.failure, c.failure) << c.name;
        // A refused playlist keeps no partial list of segments.
        EXPECT_TRUE(playlist.segments.empty()) << c.name;
    }
}

// 100001 one-second segments pass the segment cap while every line stays short.
TEST(M3u8, CapsTheNumberOfSegments) {
    std::string many;
    for (int i = 0; i < 100001; ++i)
        many += "#EXTINF:1,\ns.ts\n";
    EXPECT_EQ(ReadMediaPlaylist(Playlist(many), kBase).failure, StreamFailure::TooLarge);
}

// Accepted shapes: a leading byte order mark and blanks, \r\n endings, commas in the EXTINF title,
// and comments or unknown tags. PLAYLIST-TYPE:VOD counts as ended without the end-list tag, EVENT
// stays live, and the same map repeated after a discontinuity is accepted.
TEST(M3u8, ToleratesTheShapesOfRealPlaylists) {
    struct Case {
        const char* name;
        std::string text;
        bool ended;
        std::size_t segments;
    } const cases[] = {
        {"byte order mark, blanks, CRLF",
         "\xEF\xBB\xBF \r\n#EXTM3U\r\n#EXTINF:2.0,title, with comma\r\na.ts\r\n#EXT-X-ENDLIST\r\n",
         true, 1},
        {"live: no end", Playlist("#EXTINF:2,\na.ts\n", false), false, 1},
        {"a VOD playlist type ends it", "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:2,\na.ts\n",
         true, 1},
        {"an EVENT playlist is live", "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:EVENT\n#EXTINF:2,\na.ts\n",
         false, 1},
        {"comments and unknown tags",
         Playlist("# a comment\n#EXT-X-PROGRAM-DATE-TIME:2020-01-01T00:00:00Z\n#EXTINF:2,\na.ts\n"),
         true, 1},
        {"the same map again after a discontinuity",
         Playlist("#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:2,\na.m4s\n#EXT-X-DISCONTINUITY\n"
                  "#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:2,\nb.m4s\n"),
         true, 2},
    };
    for (const Case& c : cases) {
        const MediaPlaylist playlist = ReadMediaPlaylist(c.text, kBase);
        EXPECT_EQ(playlist.failure, StreamFailure::None) << c.name;
        EXPECT_EQ(playlist.ended, c.ended) << c.name;
        EXPECT_EQ(playlist.segments.size(), c.segments) << c.name;
    }
    // Durations that are no number count as unknown.
    const MediaPlaylist odd = ReadMediaPlaylist(
        Playlist("#EXTINF:nan,\na.ts\n#EXTINF:-3,\nb.ts\n#EXTINF:x\nc.ts\n"), kBase);
    // nan, a negative number and text with no comma each still make a segment, and each has a
    // duration of 0.
    ASSERT_EQ(odd.segments.size(), 3u);
    for (const Fragment& segment : odd.segments)
        EXPECT_EQ(segment.seconds, 0);
}

// Quoted values keep their commas and equals signs and lose their quotes, and a blank after a
// comma is skipped. An empty quoted value is kept, an unclosed quote ends the list after the pairs
// before it, and text with no name=value pair gives nothing.
TEST(M3u8, AttributeListsKeepCommasInsideQuotes) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string text;
        Pairs expected;
    } const cases[] = {
        {"BANDWIDTH=1280000,CODECS=\"avc1.4d401f,mp4a.40.2\",RESOLUTION=1280x720",
         {{"BANDWIDTH", "1280000"},
          {"CODECS", "avc1.4d401f,mp4a.40.2"},
          {"RESOLUTION", "1280x720"}}},
        {"NAME=\"a=b\", DEFAULT=YES", {{"NAME", "a=b"}, {"DEFAULT", "YES"}}},
        {"URI=\"\",X=1", {{"URI", ""}, {"X", "1"}}},
        {"A=1,B=\"unclosed,C=3", {{"A", "1"}}},
        {"no attributes here", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadAttributeList(c.text), c.expected) << c.text;
}

// The ffmpeg master gives two variants resolved against the master's folder, each with bandwidth,
// width, height, codecs and audio group, and one audio rendition with its language, name, default
// flag and address.
TEST(M3u8, ReadsMasterPlaylists) {
    const std::string ffmpeg = StreamFixture("hls_master.m3u8");
    EXPECT_TRUE(IsMasterPlaylist(ffmpeg));
    EXPECT_FALSE(IsMasterPlaylist(StreamFixture("hls_ts.m3u8")));
    const MasterPlaylist master = ReadMasterPlaylist(ffmpeg, "https://cdn.test/m/master.m3u8");
    ASSERT_EQ(master.failure, StreamFailure::None);
    ASSERT_EQ(master.variants.size(), 2u);
    EXPECT_EQ(master.variants[0].address, "https://cdn.test/m/var_0.m3u8");
    EXPECT_EQ(master.variants[0].bandwidth, 510400);
    EXPECT_EQ(master.variants[0].width, 320);
    EXPECT_EQ(master.variants[0].height, 240);
    EXPECT_EQ(master.variants[0].codecs, "avc1.f4000d,mp4a.40.2");
    EXPECT_EQ(master.variants[0].audioGroup, "group_aud");
    EXPECT_EQ(master.variants[1].height, 120);
    ASSERT_EQ(master.audio.size(), 1u);
    EXPECT_EQ(master.audio[0].groupId, "group_aud");
    EXPECT_EQ(master.audio[0].language, "en");
    EXPECT_EQ(master.audio[0].name, "audio_2");
    EXPECT_TRUE(master.audio[0].isDefault);
    EXPECT_EQ(master.audio[0].address, "https://cdn.test/m/var_English.m3u8");

    const MasterPlaylist hand = ReadMasterPlaylist(
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"English\",URI=\"subs.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Main, stereo\",URI=\"ftp://x/a.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"In the video\"\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"iframes.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,AUDIO=\"a\"\n"
        "\n# a comment between the tag and its address\n"
        "low/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n"
        "javascript:alert(1)\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1920X1080\n"
        "//other.test/hi.m3u8\n",
        "https://cdn.test/m/master.m3u8");
    // Blank and comment lines between a STREAM-INF tag and its address are skipped, the I-frame
    // stream is not counted as a variant, and an audio rendition without a URI is kept with an
    // empty address.
    ASSERT_EQ(hand.failure, StreamFailure::None);
    ASSERT_EQ(hand.variants.size(), 2u); // the javascript: one is dropped
    EXPECT_EQ(hand.variants[0].address, "https://cdn.test/m/low/index.m3u8");
    // Without a RESOLUTION attribute the height stays 0.
    EXPECT_EQ(hand.variants[0].height, 0);
    // An address that begins with // takes the master's scheme, here https.
    EXPECT_EQ(hand.variants[1].address, "https://other.test/hi.m3u8");
    // An upper-case X between width and height is accepted.
    EXPECT_EQ(hand.variants[1].height, 1080);
    ASSERT_EQ(hand.audio.size(), 1u); // the ftp: one is dropped, subtitles are no audio
    EXPECT_EQ(hand.audio[0].name, "In the video");
    EXPECT_TRUE(hand.audio[0].address.empty());
}

// Each playlist is read, written out and read again, and the values compared must match; the init
// range and key are compared only for presence.
TEST(M3u8, WrittenPlaylistsReadBackTheSame) {
    std::vector<std::string> texts;
    for (const char* file :
         {"hls_ts.m3u8", "hls_fmp4.m3u8", "hls_single_file.m3u8", "hls_fmp4_single_file.m3u8",
          "hls_aes.m3u8", "hls_aes_iv.m3u8", "hls_master_audio.m3u8"})
        texts.push_back(StreamFixture(file));
    texts.push_back(Playlist("#EXT-X-MEDIA-SEQUENCE:3\n"
                             "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"
                             "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"10\"\n"
                             "#EXTINF:0.1,\n#EXT-X-BYTERANGE:5@10\na.m4s\n"
                             "#EXT-X-KEY:METHOD=NONE\n#EXT-X-DISCONTINUITY\n"
                             "#EXTINF:3.333333333,\nb.m4s?x=1&y=\"2\"\n"
                             "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXTINF:7,\nc.m4s\n"));
    // An unquoted URI may hold a double quote: it stays escaped in the address.
    texts.push_back(Playlist("#EXT-X-MAP:URI=in\"it.mp4\n#EXTINF:1,\na\"b.m4s\n"));
    EXPECT_EQ(ReadMediaPlaylist(texts.back(), kBase).init->address,
              "https://cdn.test/v/in%22it.mp4");
    for (const std::string& text : texts) {
        const MediaPlaylist first = ReadMediaPlaylist(text, kBase);
        ASSERT_EQ(first.failure, StreamFailure::None) << text;
        const std::string written = WriteMediaPlaylist(first);
        // Reading the written text against an unrelated base still gives the first reading's
        // addresses, so the written addresses must be absolute.
        const MediaPlaylist second = ReadMediaPlaylist(written, "https://elsewhere.test/x/y");
        ASSERT_EQ(second.failure, StreamFailure::None) << written;
        EXPECT_EQ(second.ended, first.ended);
        ASSERT_EQ(second.init.has_value(), first.init.has_value());
        if (first.init) {
            EXPECT_EQ(second.init->address, first.init->address);
            EXPECT_EQ(second.init->range.has_value(), first.init->range.has_value());
            EXPECT_EQ(second.init->key.has_value(), first.init->key.has_value());
        }
        ASSERT_EQ(second.segments.size(), first.segments.size()) << written;
        for (std::size_t i = 0; i < first.segments.size(); ++i) {
            const Fragment& a = first.segments[i];
            const Fragment& b = second.segments[i];
            EXPECT_EQ(b.address, a.address);
            // Durations are compared exactly, so a value such as 3.333333333 must survive writing
            // without losing digits.
            EXPECT_EQ(b.seconds, a.seconds);
            EXPECT_EQ(b.discontinuity, a.discontinuity);
            ASSERT_EQ(b.range.has_value(), a.range.has_value());
            if (a.range) {
                EXPECT_EQ(b.range->offset, a.range->offset);
                EXPECT_EQ(b.range->length, a.range->length);
            }
            ASSERT_EQ(b.key.has_value(), a.key.has_value());
            if (a.key) {
                EXPECT_EQ(b.key->address, a.key->address);
                EXPECT_EQ(b.key->iv, a.key->iv);
            }
        }
    }
}

} // namespace
} // namespace tarnix

namespace tarnix {
namespace {

// Decimal values where integers are usual are read as whole numbers: 1280000.0, 1280.0x720.0 and
// MEDIA-SEQUENCE 7.0. Values that are not numbers, like lots or widexhigh, give 0 without dropping
// the variant.
TEST(M3u8, ReadsDecimalsWhereIntegersAreUsual) {
    const MasterPlaylist master = ReadMasterPlaylist(
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1280000.0,RESOLUTION=1280.0x720.0\nhi.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=64000.4\nlo.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=lots,RESOLUTION=widexhigh\nodd.m3u8\n",
        "https://cdn.test/m/master.m3u8");
    ASSERT_EQ(master.variants.size(), 3u);
    EXPECT_EQ(master.variants[0].bandwidth, 1280000);
    EXPECT_EQ(master.variants[0].height, 720);
    EXPECT_EQ(master.variants[1].bandwidth, 64000);
    EXPECT_EQ(master.variants[2].bandwidth, 0);
    EXPECT_EQ(master.variants[2].height, 0);
    const MediaPlaylist media =
        ReadMediaPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:7.0\n"
                          "#EXTINF:4,\na.ts\n#EXT-X-ENDLIST\n",
                          "https://cdn.test/m/a.m3u8");
    EXPECT_EQ(media.mediaSequence, 7);
}

} // namespace
} // namespace tarnix
