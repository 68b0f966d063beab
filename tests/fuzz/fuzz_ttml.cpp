// TTML documents: a reading either fails with its reason or gives sound
// cues, and the SRT text of the cues keeps its shape.
#include "core/text/subtitle_cues.hpp"
#include "cue_checks.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = tarnix::fuzz::AsText(bytes, size);
    const tarnix::CueReading reading = tarnix::ReadTtml(input);
    if (!reading.Ok())
        FUZZ_CHECK(reading.failure.starts_with("not XML: ") ||
                   (reading.failure.starts_with("not TTML: <") && reading.failure.ends_with(">")));
    FUZZ_CHECK(!reading.timestampMap);
    // A '<' in the text can only come from a reference or CDATA, and input in
    // UTF-16 or UTF-32 hides both from a byte search.
    const bool plainBytes = input.find('&') == std::string_view::npos &&
                            input.find("CDATA") == std::string_view::npos &&
                            input.find('\0') == std::string_view::npos &&
                            (input.empty() || static_cast<unsigned char>(input[0]) < 0xFE);
    tarnix::fuzz::CheckCues(reading, size, plainBytes);
    return 0;
}
