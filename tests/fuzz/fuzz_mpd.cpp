// DASH manifests (their text sets too): every representation either fails or lists fragments at
// http or https addresses with sound ranges, within the fragment cap.
#include "core/formats/mpd.hpp"
#include "core/media/manifest_limits.hpp"
#include "core/net/url.hpp"
#include "fuzz_check.hpp"

#include <cmath>

namespace {

void CheckFragment(const tarnix::Fragment& fragment) {
    FUZZ_CHECK(tarnix::IsWebAddress(fragment.address));
    if (fragment.range) {
        FUZZ_CHECK(fragment.range->offset >= 0);
        FUZZ_CHECK(fragment.range->length > 0);
        FUZZ_CHECK(fragment.range->offset <= INT64_MAX - fragment.range->length);
    }
    FUZZ_CHECK(!fragment.key);
    FUZZ_CHECK(std::isfinite(fragment.seconds) && fragment.seconds >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = tarnix::fuzz::AsText(bytes, size);
    // Text sets: a sidecar at a web address, or segments without one.
    for (const auto& track :
         tarnix::ReadMpdTextTracks(text, "https://fuzz.test/a/b/manifest.mpd?token=1")) {
        FUZZ_CHECK(track.segmented ? track.address.empty() : tarnix::IsWebAddress(track.address));
    }
    const tarnix::DashManifest manifest =
        tarnix::ReadMpd(text, "https://fuzz.test/a/b/manifest.mpd?token=1");
    if (manifest.failure != tarnix::StreamFailure::None) {
        FUZZ_CHECK(manifest.representations.empty());
        return 0;
    }
    FUZZ_CHECK(std::isfinite(manifest.seconds) && manifest.seconds >= 0);
    // A few representations are enough to reach every way of addressing.
    std::size_t expanded = 0;
    for (const auto& representation : manifest.representations) {
        if (++expanded > 4)
            break;
        FUZZ_CHECK(representation.kind == tarnix::TrackKind::Video ||
                   representation.kind == tarnix::TrackKind::Audio);
        tarnix::StreamTrack track;
        const tarnix::StreamFailure failure =
            tarnix::ExpandRepresentation(representation, manifest.seconds, track);
        if (failure != tarnix::StreamFailure::None) {
            FUZZ_CHECK(track.fragments.empty() && !track.init);
            continue;
        }
        FUZZ_CHECK(!track.fragments.empty());
        FUZZ_CHECK(track.fragments.size() <= tarnix::kManifestMaxFragments);
        FUZZ_CHECK(track.kind == representation.kind);
        if (track.init)
            CheckFragment(*track.init);
        for (const auto& fragment : track.fragments)
            CheckFragment(fragment);
    }
    return 0;
}
