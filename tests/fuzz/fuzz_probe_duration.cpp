// The converter's "Duration: hh:mm:ss.xx," line read from its probe output.
#include "core/convert/convert.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view output = tarnix::fuzz::AsText(bytes, size);
    const std::int32_t seconds = tarnix::ParseProbeDuration(output);
    // -1 for a line that is no time of day, otherwise within one day.
    FUZZ_CHECK(seconds >= -1 && seconds < 24 * 3600);
    if (output.find("Duration: ") == std::string_view::npos)
        FUZZ_CHECK(seconds == 0);
    return 0;
}
