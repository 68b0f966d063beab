// The converter's "time=" values, read alone and as its output streams in.
// However the output is cut into reads, the reader ends at the same position.
#include "core/convert/convert.hpp"
#include "fuzz_check.hpp"

#include <cmath>
#include <optional>

namespace {

using tarnix::fuzz::InputReader;

void CheckPosition(const std::optional<double>& seconds) {
    if (seconds)
        FUZZ_CHECK(std::isfinite(*seconds) && *seconds >= 0);
}

// The last position the reader reported over all reads.
std::optional<double> LastPosition(std::string_view output, std::size_t readSize) {
    tarnix::ProgressReader reader;
    std::optional<double> last;
    for (std::size_t at = 0; at < output.size(); at += readSize) {
        const auto seconds = reader.Feed(output.substr(at, readSize));
        CheckPosition(seconds);
        if (seconds)
            last = seconds;
    }
    return last;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = tarnix::fuzz::AsText(bytes, size);
    CheckPosition(tarnix::ParseProgressTime(input));

    InputReader reader(input);
    const std::size_t readSize = reader.Byte() % 64 + 1;
    const std::string_view output = reader.Rest();
    const auto whole = LastPosition(output, output.size() + 1);
    const auto pieces = LastPosition(output, readSize);
    // The reader keeps at most 4 KiB of unfinished output, so only shorter
    // output is the same however it is cut.
    if (output.size() < 4000) {
        FUZZ_CHECK(whole.has_value() == pieces.has_value());
        if (whole && pieces)
            FUZZ_CHECK(*whole == *pieces);
    }
    return 0;
}
