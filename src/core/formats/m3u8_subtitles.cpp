// The subtitle renditions of an HLS master playlist.
#include "core/formats/m3u8.hpp"

#include "core/formats/media_type.hpp"
#include "core/media/manifest_limits.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"

namespace tarnix {
namespace {

// Works like Attribute in the media playlist reader (the last duplicate counts), but it can also
// report presence. That lets URI="" be told apart from a missing URI.
std::string Value(const std::vector<std::pair<std::string, std::string>>& attributes,
                  std::string_view name, bool* present = nullptr) {
    std::string value;
    for (const auto& [key, text] : attributes)
        if (key == name) {
            value = text; // the last one counts
            if (present != nullptr)
                *present = true;
        }
    return value;
}

} // namespace

std::vector<HlsSubtitleRendition> ReadHlsSubtitleRenditions(std::string_view text,
                                                            std::string_view playlistAddress) {
    std::vector<HlsSubtitleRendition> renditions;
    // Only the first kManifestMaxBytes are scanned.
    text = text.substr(0, kManifestMaxBytes);
    if (!LooksLikeHlsPlaylist(text))
        return renditions;
    constexpr std::string_view kTag = "#EXT-X-MEDIA:";
    // Scanning stops once kManifestMaxFragments renditions are kept.
    while (!text.empty() && renditions.size() < kManifestMaxFragments) {
        const std::size_t end = text.find('\n');
        // Each line is trimmed and must start with the tag and its colon. Other lines are skipped.
        const std::string_view line = TrimSpaces(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.starts_with(kTag))
            continue;
        const auto attributes = ReadAttributeList(line.substr(kTag.size()));
        if (Value(attributes, "TYPE") != "SUBTITLES")
            continue;
        bool hasUri = false;
        const std::string uri = Value(attributes, "URI", &hasUri);
        if (!hasUri)
            continue;
        // A URI that does not resolve drops the rendition, while a rendition without a URI is
        // skipped above.
        auto address = ResolveAddress(playlistAddress, uri);
        if (!address)
            continue;
        HlsSubtitleRendition rendition;
        rendition.groupId = Value(attributes, "GROUP-ID");
        rendition.name = Value(attributes, "NAME");
        rendition.language = Value(attributes, "LANGUAGE");
        rendition.address = std::move(*address);
        rendition.isDefault = Value(attributes, "DEFAULT") == "YES";
        rendition.forced = Value(attributes, "FORCED") == "YES";
        // Set when the CHARACTERISTICS text contains this characteristic anywhere, including
        // within a comma-separated list.
        rendition.captions =
            Value(attributes, "CHARACTERISTICS").find("transcribes-spoken-dialog") !=
            std::string::npos;
        renditions.push_back(std::move(rendition));
    }
    return renditions;
}

} // namespace tarnix
