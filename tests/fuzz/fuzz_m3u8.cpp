// HLS playlists: every address read is http or https (subtitle renditions too), every range is
// sound, and a media playlist written back out reads back as the same segments.
#include "core/formats/m3u8.hpp"
#include "core/media/manifest_limits.hpp"
#include "core/net/url.hpp"
#include "fuzz_check.hpp"

#include <cmath>
#include <string>

namespace {

// A fragment is sound when it has a web address, an optional byte range with a non-negative offset
// and positive length, an optional key at a web address, and a finite, non-negative duration.
void CheckFragment(const tarnix::Fragment& fragment) {
    FUZZ_CHECK(tarnix::IsWebAddress(fragment.address));
    if (fragment.range) {
        FUZZ_CHECK(fragment.range->offset >= 0);
        FUZZ_CHECK(fragment.range->length > 0);
        // Written as a subtraction so the check itself cannot overflow: offset 10 with length
        // INT64_MAX-5 gives 10 <= 5 and fails.
        FUZZ_CHECK(fragment.range->offset <= INT64_MAX - fragment.range->length);
    }
    if (fragment.key)
        FUZZ_CHECK(tarnix::IsWebAddress(fragment.key->address));
    FUZZ_CHECK(std::isfinite(fragment.seconds) && fragment.seconds >= 0);
}

// Compares what writing and reading again must keep: address, discontinuity flag, byte range, key
// address and IV, and duration.
bool SameFragment(const tarnix::Fragment& a, const tarnix::Fragment& b) {
    if (a.address != b.address || a.discontinuity != b.discontinuity ||
        a.range.has_value() != b.range.has_value() || a.key.has_value() != b.key.has_value())
        return false;
    if (a.range && (a.range->offset != b.range->offset || a.range->length != b.range->length))
        return false;
    if (a.key && (a.key->address != b.key->address || a.key->iv != b.key->iv))
        return false;
    // Durations are written in their shortest exact form; allow for rounding.
    return std::fabs(a.seconds - b.seconds) <= 1e-9 * std::max(1.0, std::fabs(a.seconds));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = tarnix::fuzz::AsText(bytes, size);
    // A base with directories and a query, so relative addresses in the playlist have a real
    // location to resolve against.
    constexpr std::string_view base = "https://fuzz.test/a/b/list.m3u8?token=1";

    if (tarnix::IsMasterPlaylist(text)) {
        const tarnix::MasterPlaylist master = tarnix::ReadMasterPlaylist(text, base);
        for (const auto& variant : master.variants) {
            FUZZ_CHECK(tarnix::IsWebAddress(variant.address));
            FUZZ_CHECK(variant.width >= 0 && variant.height >= 0 && variant.bandwidth >= 0);
        }
        // An audio rendition may have no address of its own; when it has one, that address must be
        // a web address.
        for (const auto& rendition : master.audio)
            FUZZ_CHECK(rendition.address.empty() || tarnix::IsWebAddress(rendition.address));
    }
    // Subtitle renditions: each at a web address, within the cap.
    const auto subtitles = tarnix::ReadHlsSubtitleRenditions(text, base);
    FUZZ_CHECK(subtitles.size() <= tarnix::kManifestMaxFragments);
    for (const auto& rendition : subtitles)
        FUZZ_CHECK(tarnix::IsWebAddress(rendition.address));

    // The media reader runs on every input, master playlists included, so it must fail cleanly on
    // text that is no media playlist.
    const tarnix::MediaPlaylist playlist = tarnix::ReadMediaPlaylist(text, base);
    if (playlist.failure != tarnix::StreamFailure::None) {
        // A failed read must leave behind neither segments nor an init fragment.
        FUZZ_CHECK(playlist.segments.empty() && !playlist.init);
        return 0;
    }
    FUZZ_CHECK(playlist.segments.size() <= tarnix::kManifestMaxFragments);
    if (playlist.init)
        CheckFragment(*playlist.init);
    for (const auto& segment : playlist.segments)
        CheckFragment(segment);

    const std::string written = tarnix::WriteMediaPlaylist(playlist);
    // Read against a different base: addresses are then compared as they stand, so the round trip
    // holds only if the written ones do not depend on the base.
    const tarnix::MediaPlaylist again =
        tarnix::ReadMediaPlaylist(written, "http://elsewhere.test/other/path.m3u8");
    FUZZ_CHECK(again.failure == tarnix::StreamFailure::None);
    FUZZ_CHECK(again.ended == playlist.ended);
    FUZZ_CHECK(again.init.has_value() == playlist.init.has_value());
    if (playlist.init)
        FUZZ_CHECK(SameFragment(*again.init, *playlist.init));
    // Segment count and order must come through the round trip unchanged, compared pairwise by
    // index.
    FUZZ_CHECK(again.segments.size() == playlist.segments.size());
    for (std::size_t i = 0; i < playlist.segments.size(); ++i)
        FUZZ_CHECK(SameFragment(again.segments[i], playlist.segments[i]));
    return 0;
}
