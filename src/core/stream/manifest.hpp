// From an HLS playlist or a DASH manifest to what the user chooses (the
// qualities, best first) and what the fragment fetcher gets (the plan of
// the chosen one). Fetching goes through a function handed in, so that the
// steps can be tried without a server.
#pragma once

#include "core/formats/m3u8.hpp"
#include "core/formats/mpd.hpp"
#include "core/media/stream_failure.hpp"
#include "core/media/stream_plan.hpp"
#include "core/media/subtitle_source.hpp"
#include "core/net/http.hpp"
#include "core/net/stop_token.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// Fetches one address: the final address after redirects, the type and the
// body. WebStreamFetch is the real one; tests hand in their own.
using StreamFetch = std::function<WebAnswer(const std::string& address)>;

// FetchAnswer within `limits`, its body capped at the manifest size cap, as
// a browser asks (kBrowserUserAgent unless `options` name an agent). `stop`
// belongs to the run and must outlive the function.
StreamFetch WebStreamFetch(const StopToken& stop, HttpLimits limits = {},
                           RequestOptions options = {});

enum class ManifestKind { Hls, Dash };

// One quality the user can pick.
struct StreamChoice {
    // "720p", else by bandwidth "1200 kbit/s"; audio alone "Audio 128k AAC"
    // (its bandwidth, name and codec as far as the manifest gives them).
    std::string label;
    int height = 0; // 0 when unknown or audio
    std::int64_t bandwidth = 0;
    bool audioOnly = false;
    std::size_t source = 0; // the HLS variant or DASH representation it stands for
    // Of an HLS audio rendition with a playlist of its own (EXT-X-MEDIA):
    // its index in the master's audio, which the choice stands for instead.
    std::ptrdiff_t rendition = -1;
    std::string codecs = {}; // as the manifest names them, may be empty
    std::string name = {};   // of an audio rendition: its language, else its name
};

struct StreamManifest {
    StreamFailure failure = StreamFailure::None;
    // A value of the manifest that cannot be read ("S@d"), which a
    // NotAManifest failure of it or of its plan comes from; may be empty.
    std::string unreadable;
    ManifestKind kind = ManifestKind::Hls;
    std::string address; // the manifest's final address
    // Best (highest, then widest bandwidth) first: the first is the default.
    std::vector<StreamChoice> choices;

    MasterPlaylist master;              // HLS: the variants of a master playlist
    std::optional<MediaPlaylist> media; // HLS: a media playlist named directly
    DashManifest dash;
    // The subtitles it offers (HLS renditions, DASH text sets).
    std::vector<SubtitleSource> subtitles;
};

// Reads a manifest already fetched (its final address in the answer, else
// `address`). A media playlist without EXT-X-ENDLIST and a dynamic MPD are
// refused as live.
StreamManifest ReadStreamManifest(const WebAnswer& answer, std::string_view address);

// Fetches the manifest at `address` and reads it.
StreamManifest OpenStreamManifest(const std::string& address, const StreamFetch& fetch);

struct StreamPlanResult {
    StreamFailure failure = StreamFailure::None;
    std::string unreadable; // of a media playlist that failed as NotAManifest
    StreamPlan plan;
};

// The plan of one choice of the manifest. HLS: the variant's media playlist
// and, when its audio group has its own playlist, that one (the DEFAULT=YES
// rendition, else the group's first), both fetched and read. DASH: the
// chosen representation and, for video, the audio representation with the
// highest bandwidth.
StreamPlanResult BuildStreamPlan(const StreamManifest& manifest, const StreamChoice& choice,
                                 const StreamFetch& fetch);

} // namespace tarnix
