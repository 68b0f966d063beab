/*
 * Turns the subtitle entries a manifest reader finds into SubtitleSource records. Every HLS
 * subtitle rendition becomes a segmented HLS source that keeps its group id. A DASH text track
 * becomes a sidecar source whose format comes from its address and MIME type, or an Unsupported
 * source when the track is segmented.
 */
#include "core/stream/stream_subtitles.hpp"

#include "core/formats/m3u8.hpp"
#include "core/formats/mpd.hpp"

namespace tarnix {

std::vector<SubtitleSource> HlsSubtitleSources(std::string_view master, std::string_view address) {
    std::vector<SubtitleSource> sources;
    // Iterates by non-const reference so each rendition's strings can be moved out; the temporary
    // vector lives for the whole loop.
    for (HlsSubtitleRendition& rendition : ReadHlsSubtitleRenditions(master, address)) {
        SubtitleSource source;
        source.language = std::move(rendition.language);
        source.label = std::move(rendition.name);
        source.kind = rendition.captions ? SubtitleKind::Captions : SubtitleKind::Subtitles;
        source.format = SubtitleFormat::HlsSegments;
        source.address = std::move(rendition.address);
        source.isDefault = rendition.isDefault;
        source.group = std::move(rendition.groupId);
        sources.push_back(std::move(source));
    }
    return sources;
}

std::vector<SubtitleSource> DashSubtitleSources(std::string_view mpd, std::string_view address) {
    std::vector<SubtitleSource> sources;
    for (DashTextTrack& track : ReadMpdTextTracks(mpd, address)) {
        SubtitleSource source;
        source.language = std::move(track.language);
        source.label = std::move(track.label);
        source.kind = track.captions ? SubtitleKind::Captions : SubtitleKind::Subtitles;
        source.isDefault = track.isMain;
        if (track.segmented) {
            source.format = SubtitleFormat::Unsupported;
            // The reason names the track's codecs when it declares any, else its MIME type; e.g.
            // codecs "stpp" gives "segmented stpp text in the DASH manifest".
            source.unsupported = "segmented " +
                                 (track.codecs.empty() ? track.mimeType : track.codecs) +
                                 " text in the DASH manifest";
            // No two of them share an address; the id keeps them apart.
            source.address = std::string(address) + "#text-" + source.label;
        } else {
            // Sidecar tracks keep their own address, which is moved only after the format has been
            // read from it.
            source.format = SubtitleFormatOf(track.address, track.mimeType);
            source.address = std::move(track.address);
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

} // namespace tarnix
