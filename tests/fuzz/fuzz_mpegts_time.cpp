// MPEG-TS segments: the first presentation time, when found, is a 33-bit
// PTS.
#include "core/formats/mpegts_time.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto pts = tarnix::FirstPresentationTime(tarnix::fuzz::AsText(bytes, size));
    if (pts)
        FUZZ_CHECK(*pts >= 0 && *pts < (std::int64_t{1} << 33));
    return 0;
}
