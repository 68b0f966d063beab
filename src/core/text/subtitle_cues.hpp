// Subtitles of today's web as cues, and cues as the SRT text the subtitle
// tool writes: WebVTT (sidecar files and HLS segments, with their timestamp
// map) and TTML (DASH sidecars, stpp). Pure readers: bytes in, cues out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// One cue on the clip's clock. `text` is SRT-ready: lines joined by "\n",
// only <i>, <b> and <u> kept as tags, entities decoded, UTF-8.
struct SubtitleCue {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;

    bool operator==(const SubtitleCue&) const = default;
};

// An HLS WebVTT segment's "X-TIMESTAMP-MAP=MPEGTS:n,LOCAL:hh:mm:ss.mmm".
struct TimestampMap {
    std::int64_t mpegTs = 0;  // 90 kHz ticks
    std::int64_t localMs = 0; // cue time that stands at mpegTs
};

// What a subtitle file gave. `failure` names what made the file unreadable
// ("no WEBVTT header", "not TTML: <html>"); empty when it was read.
struct CueReading {
    std::vector<SubtitleCue> cues;
    std::optional<TimestampMap> timestampMap; // WebVTT only
    std::string failure;

    bool Ok() const { return failure.empty(); }
};

// A WebVTT file or segment: the header block, NOTE/STYLE/REGION blocks left
// out, cue ids and settings dropped, timestamps with and without hours.
// Cue times are as the file writes them (the map is not applied).
CueReading ReadWebVtt(std::string_view bytes);

// A TTML document: begin/end/dur as clock times or offsets (h m s ms f t),
// ttp:frameRate, ttp:tickRate; <br/> as a line break; italic and bold styles
// (inline or by style id) as <i>/<b>.
CueReading ReadTtml(std::string_view bytes);

// Moves cues of an HLS segment onto the video's clock:
// time - map.localMs + map.mpegTs / 90 - firstMediaMs.
void ApplyTimestampMap(std::vector<SubtitleCue>& cues, const TimestampMap& map,
                       std::int64_t firstMediaMs);

// Puts cues in start order and leaves out repeats (a cue that two HLS
// segments both carry) and cues that end before they start.
void MergeCues(std::vector<SubtitleCue>& cues);

// The SRT text: entries numbered from 1, "hh:mm:ss,mmm --> hh:mm:ss,mmm",
// lines and entries ended by CR LF, an empty line after each entry. No
// byte-order mark (the file writer adds it, as the subtitle tool does).
std::string CuesToSrt(const std::vector<SubtitleCue>& cues);

} // namespace tarnix
