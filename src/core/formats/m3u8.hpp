// HLS playlists (RFC 8216): master playlists name the qualities and audio
// renditions, media playlists the fragments of one of them. Every address
// is resolved against the playlist's own (final) address.
#pragma once

#include "core/media/stream_failure.hpp"
#include "core/media/stream_plan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnix {

// One quality of a master playlist (EXT-X-STREAM-INF and the line below).
struct HlsVariant {
    std::string address;
    std::int64_t bandwidth = 0; // bits per second, 0 when not given
    int width = 0;              // 0 when RESOLUTION is not given
    int height = 0;
    std::string codecs;        // "avc1.64001f,mp4a.40.2"
    std::string audioGroup;    // the AUDIO attribute: GROUP-ID of its renditions
    std::string subtitleGroup; // the SUBTITLES attribute
};

// An audio rendition (EXT-X-MEDIA with TYPE=AUDIO).
struct HlsAudioRendition {
    std::string groupId;
    std::string name;
    std::string language;
    std::string address; // empty: the audio is inside the variants themselves
    bool isDefault = false;
};

struct MasterPlaylist {
    StreamFailure failure = StreamFailure::None;
    std::vector<HlsVariant> variants;     // in playlist order
    std::vector<HlsAudioRendition> audio; // in playlist order
};

struct MediaPlaylist {
    StreamFailure failure = StreamFailure::None;
    // The tag (and attribute) whose value could not be read, which a
    // NotAManifest failure comes from ("EXT-X-BYTERANGE", "EXT-X-KEY@IV").
    std::string unreadable;
    double targetSeconds = 0;       // EXT-X-TARGETDURATION
    std::int64_t mediaSequence = 0; // EXT-X-MEDIA-SEQUENCE: the first segment's number
    bool ended = false;           // EXT-X-ENDLIST (or a VOD playlist type): nothing more will come
    std::optional<Fragment> init; // EXT-X-MAP
    std::vector<Fragment> segments;
};

// Whether the text is a master playlist (names variants) rather than a
// media playlist. Only meaningful for text that starts with #EXTM3U.
bool IsMasterPlaylist(std::string_view text);

// Variants whose address is not http or https are dropped, and so are such
// renditions.
MasterPlaylist ReadMasterPlaylist(std::string_view text, std::string_view playlistAddress);

// Fails with Encrypted for SAMPLE-AES and any key method other than NONE and
// AES-128 (or a key format other than "identity"), with UnsafeAddress for a
// segment, map or key that is not at an http or https address, and with
// TooLarge beyond the caps of stream/limits.hpp. A map that changes after
// the first segment (a layout Tarnix cannot write into one file) fails with
// NoPlayableVariant.
MediaPlaylist ReadMediaPlaylist(std::string_view text, std::string_view playlistAddress);

// The playlist printed back out: absolute addresses, every range with its
// offset, every key with its IV, durations exact.
std::string WriteMediaPlaylist(const MediaPlaylist& playlist);

// A subtitle rendition (EXT-X-MEDIA with TYPE=SUBTITLES): a media playlist
// of WebVTT segments.
struct HlsSubtitleRendition {
    std::string groupId;
    std::string name;
    std::string language;
    std::string address; // resolved; renditions without a web address are dropped
    bool isDefault = false;
    bool forced = false;
    bool captions = false; // CHARACTERISTICS names transcribed dialogue
};

// The subtitle renditions of a master playlist, in playlist order (at most
// the fragment cap of them).
std::vector<HlsSubtitleRendition> ReadHlsSubtitleRenditions(std::string_view text,
                                                            std::string_view playlistAddress);

// An HLS attribute list (`NAME=VALUE,NAME="quoted, with commas"`) as pairs,
// quotes removed; malformed pieces are skipped.
std::vector<std::pair<std::string, std::string>> ReadAttributeList(std::string_view text);

} // namespace tarnix
