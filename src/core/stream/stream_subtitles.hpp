// The subtitles a stream manifest offers: an HLS master's subtitle
// renditions and a DASH manifest's text sets, as subtitle sources.
#pragma once

#include "core/media/subtitle_source.hpp"

#include <string_view>
#include <vector>

namespace tarnix {

// Each rendition a source of format HlsSegments, with its GROUP-ID.
std::vector<SubtitleSource> HlsSubtitleSources(std::string_view master, std::string_view address);

// Sidecar files as WebVTT or TTML sources; segmented text (stpp or wvtt in
// fMP4, WebVTT pieces) as Unsupported sources that say what they are.
std::vector<SubtitleSource> DashSubtitleSources(std::string_view mpd, std::string_view address);

} // namespace tarnix
