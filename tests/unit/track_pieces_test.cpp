// What the fragment fetcher makes of a plan before and while it fetches.
#include "core/stream/track_pieces.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarnix {
namespace {

// Builds a track of the given kind with an optional init section of duration 0 and the given
// number of 2-second fragments, each at its own address on one host.
StreamTrack TrackOf(TrackKind kind, int fragments, bool init, std::int64_t bandwidth = 0) {
    StreamTrack track;
    track.kind = kind;
    track.bandwidth = bandwidth;
    if (init)
        track.init = Fragment{"https://cdn.test/init.mp4", {}, {}, 0, false};
    for (int i = 0; i < fragments; ++i)
        track.fragments.push_back(
            Fragment{"https://cdn.test/" + std::to_string(i) + ".m4s", {}, {}, 2.0, false});
    return track;
}

TEST(BuildTracks, GivesEachPieceItsPlaceAndRefusesWhatCannotBeFetched) {
    StreamPlan plan;
    plan.tracks = {TrackOf(TrackKind::Video, 2, true), TrackOf(TrackKind::Audio, 1, false)};
    // Fragments in two different tracks share one key address, to check that keys are stored once
    // per address.
    plan.tracks[0].fragments[1].key = FragmentKey{"https://cdn.test/k", {}};
    plan.tracks[1].fragments[0].key = FragmentKey{"https://cdn.test/k", {}};
    std::vector<Track> tracks;
    std::map<std::string, Key> keys;
    ASSERT_TRUE(BuildTracks(plan, "/w", tracks, keys).Empty());
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].path, "/w/video.bin");
    EXPECT_EQ(tracks[1].path, "/w/audio.bin");
    // The video has the init section plus two fragments, which makes three pieces. The init
    // section is fragment place 0, and the fragments count from 1.
    ASSERT_EQ(tracks[0].pieces.size(), 3u);
    EXPECT_EQ(tracks[0].pieces[0].place.fragment, 0); // the init section
    EXPECT_EQ(tracks[0].pieces[2].place.fragment, 2);
    EXPECT_EQ(tracks[1].pieces[0].place.track, TrackKind::Audio);
    EXPECT_EQ(keys.size(), 1u) << "one key per address";
    // Pieces whose keys share an address must hold equal keys.
    EXPECT_EQ(tracks[0].pieces[2].key, tracks[1].pieces[0].key);

    struct Case {
        const char* what;
        void (*spoil)(StreamPlan&);
        std::string said;
    };
    // Each case spoils one thing. Messages number fragments from 1, so fragments[0] is "fragment
    // 1". Fragment and key addresses must be web addresses, and a zero-length byte range is
    // refused.
    const Case cases[] = {
        {"no tracks", [](StreamPlan& p) { p.tracks.clear(); }, "the stream has no tracks"},
        {"no fragments", [](StreamPlan& p) { p.tracks[1].fragments.clear(); },
         "the audio track has no fragments"},
        {"a file address",
         [](StreamPlan& p) { p.tracks[0].fragments[0].address = "file:///etc/passwd"; },
         "fragment 1 of the video track has no web address"},
        {"a key elsewhere",
         [](StreamPlan& p) { p.tracks[0].fragments[1].key->address = "ftp://k"; },
         "the key of fragment 2 of the video track has no web address"},
        {"an empty range",
         [](StreamPlan& p) {
             p.tracks[0].init->range = ByteRange{0, 0};
         },
         "the init section of the video track has an empty byte range"},
    };
    for (const Case& c : cases) {
        // Each case spoils its own copy of the plan and gets fresh outputs, so failures do not
        // carry over from one case to the next.
        StreamPlan spoilt = plan;
        c.spoil(spoilt);
        std::vector<Track> none;
        std::map<std::string, Key> noKeys;
        EXPECT_EQ(EnglishReason(BuildTracks(spoilt, "/w", none, noKeys)), c.said) << c.what;
    }
}

TEST(EstimateBytes, GrowsFromThePlansGuessToWhatTheFragmentsWeigh) {
    StreamPlan plan;
    plan.tracks = {TrackOf(TrackKind::Video, 10, true, 800000),
                   TrackOf(TrackKind::Audio, 10, false, 128000)};
    // The first estimate uses plan.seconds: (800000 + 128000) × 20 / 8 = 2320000 bytes.
    plan.seconds = 20;
    std::vector<Track> tracks;
    std::map<std::string, Key> keys;
    ASSERT_TRUE(BuildTracks(plan, "/w", tracks, keys).Empty());

    // Nothing known: the plan's own guess, bandwidth x duration.
    EXPECT_EQ(EstimateBytes(plan, tracks), (800000 + 128000) * 20 / 8);

    // Two video fragments done (100 and 300 bytes) and the init section (50):
    // the video is 50 + 200 x 10; the audio, with nothing known, its
    // bandwidth over its fragments' 20 seconds.
    Track& video = tracks[0];
    video.initBytes = 50;
    video.fragmentBytes = 400;
    video.fragmentsDone = 2;
    // Video: 400 bytes over 2 fragments is 200 each, times 10 fragments, plus the 50-byte init,
    // gives 2050. Audio: 128000 × 10 fragments × 2 s / 8 = 320000.
    EXPECT_EQ(EstimateBytes(plan, tracks), 50 + 200 * 10 + 128000 * 20 / 8);

    // A fragment under way whose answer announced its size counts as known.
    Track& audio = tracks[1];
    // nextNew moves past the first audio piece and that piece is marked Running, as a fetch in
    // flight would leave it. Its announced 1000 bytes then stand for each of the 10 fragments.
    audio.nextNew = 1;
    audio.pieces[0].state = Piece::State::Running;
    audio.pieces[0].announced = 1000;
    EXPECT_EQ(EstimateBytes(plan, tracks), 50 + 200 * 10 + 1000 * 10);
}

} // namespace
} // namespace tarnix
