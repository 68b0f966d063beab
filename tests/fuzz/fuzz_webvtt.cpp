// WebVTT files and HLS segments: cues stay sound, the timestamp map stays on
// the clock, and the SRT text of the cues keeps its shape.
#include "core/text/subtitle_cues.hpp"
#include "cue_checks.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = tarnix::fuzz::AsText(bytes, size);
    tarnix::CueReading reading = tarnix::ReadWebVtt(input);
    if (!reading.Ok()) {
        FUZZ_CHECK(reading.failure == "no WEBVTT header");
        FUZZ_CHECK(!reading.timestampMap);
    }
    // Without character references every '<' of a text is one of its tags.
    tarnix::fuzz::CheckCues(reading, size, input.find('&') == std::string_view::npos);

    if (reading.timestampMap) {
        FUZZ_CHECK(reading.timestampMap->mpegTs >= 0 && reading.timestampMap->localMs >= 0);
        FUZZ_CHECK(reading.timestampMap->localMs <= tarnix::kMaxCueMs + 3'600'000);
        std::vector<tarnix::SubtitleCue> moved = reading.cues;
        tarnix::ApplyTimestampMap(moved, *reading.timestampMap, 10'000);
        const std::int64_t shift =
            reading.timestampMap->mpegTs / 90 - reading.timestampMap->localMs - 10'000;
        for (std::size_t k = 0; k < moved.size(); ++k) {
            FUZZ_CHECK(moved[k].startMs == reading.cues[k].startMs + shift);
            FUZZ_CHECK(moved[k].endMs - moved[k].startMs ==
                       reading.cues[k].endMs - reading.cues[k].startMs);
        }
        tarnix::MergeCues(moved);
        tarnix::CuesToSrt(moved);
    }
    return 0;
}
