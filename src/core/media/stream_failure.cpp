/*
 * Gives a fixed English sentence for each stream failure, and an empty string for None.
 */
#include "core/media/stream_failure.hpp"

namespace tarnix {

std::string_view StreamFailureReason(StreamFailure failure) {
    switch (failure) {
    case StreamFailure::None:
        return "";
    case StreamFailure::NotAManifest:
        return "not a stream manifest";
    case StreamFailure::Encrypted:
        return "the stream is encrypted (DRM)";
    case StreamFailure::Live:
        return "live streams are not supported";
    case StreamFailure::NoPlayableVariant:
        return "the stream has no playable variant";
    case StreamFailure::TooLarge:
        return "the stream manifest is too large";
    case StreamFailure::FetchFailed:
        return "the stream manifest could not be fetched";
    case StreamFailure::UnsafeAddress:
        return "the stream names an address that is not http or https";
    }
    // Reached only by a value outside the listed enumerators, such as one made by a cast.
    return "unknown stream failure";
}

} // namespace tarnix
