// Why a stream manifest gives nothing to download, shared by the HLS and
// DASH readers and the step from a manifest to a plan.
#pragma once

namespace tarnix {

enum class StreamFailure {
    None,
    NotAManifest,      // not a playlist or manifest, or one that breaks its own rules
    Encrypted,         // DRM: SAMPLE-AES, a key system, ContentProtection
    Live,              // no end announced: a live stream
    NoPlayableVariant, // nothing left that Tarnix can fetch
    TooLarge,          // beyond the size, line or fragment caps
    FetchFailed,       // a playlist or manifest could not be fetched
    UnsafeAddress,     // a fragment or key is not at an http or https address
};

} // namespace tarnix
