// What a stream download fetches: the fragments of each track in order, as
// the HLS and DASH readers leave them, ready for the fragment fetcher.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnix {

// A part of a file: `length` bytes from `offset`.
struct ByteRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// AES-128 in CBC mode with PKCS#7 padding, the one encryption Tarnix reads.
struct FragmentKey {
    std::string address; // where the 16-byte key is fetched (once per address)
    std::array<std::uint8_t, 16> iv{};
};

struct Fragment {
    std::string address; // absolute http or https address
    std::optional<ByteRange> range;
    std::optional<FragmentKey> key;
    double seconds = 0;         // the fragment's duration, 0 when unknown
    bool discontinuity = false; // a new timeline starts here
};

enum class TrackKind { Muxed, Video, Audio };

// One track: an optional initialisation section (fMP4 "init" / EXT-X-MAP,
// DASH Initialization), then the media fragments in play order.
struct StreamTrack {
    TrackKind kind = TrackKind::Muxed;
    std::optional<Fragment> init;
    std::vector<Fragment> fragments;
    // "ts" for MPEG-TS fragments, "mp4" for fMP4/CMAF, "aac" for raw ADTS
    // audio, empty when unknown; decides the remux options.
    std::string container;
    std::int64_t bandwidth = 0; // bits per second as announced, 0 when none
    int height = 0;             // 0 when unknown or audio
};

// Everything one chosen quality needs: one muxed track, or a video and an
// audio track to merge.
struct StreamPlan {
    std::vector<StreamTrack> tracks;
    double seconds = 0; // the whole duration, 0 when unknown

    // Announced bandwidth x duration, for the progress before the first
    // fragments arrive; 0 when either is unknown.
    std::int64_t EstimatedBytes() const {
        std::int64_t bitsPerSecond = 0;
        for (const auto& track : tracks)
            bitsPerSecond += track.bandwidth;
        return static_cast<std::int64_t>(static_cast<double>(bitsPerSecond) * seconds / 8);
    }
};

} // namespace tarnix
