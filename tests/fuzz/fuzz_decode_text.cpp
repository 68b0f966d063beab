// Received bytes made text, as UTF-8 and as Windows-1251: the result is
// always well-formed UTF-8, and well-formed input passes unchanged.
#include "core/text/decode.hpp"
#include "fuzz_check.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace tarnix::fuzz;
    const std::string_view input = AsText(bytes, size);

    const std::string utf8 = tarnix::DecodeText(input, tarnix::TextEncoding::Utf8);
    FUZZ_CHECK(IsValidUtf8(utf8));
    if (IsValidUtf8(input))
        FUZZ_CHECK(utf8 == input);
    // Each bad byte becomes one 3-byte U+FFFD at most.
    FUZZ_CHECK(utf8.size() <= 3 * input.size());

    // Windows-1251 is a single-byte code page: one character per byte.
    const std::string ansi = tarnix::DecodeText(input, tarnix::TextEncoding::Ansi);
    FUZZ_CHECK(IsValidUtf8(ansi));
    FUZZ_CHECK(CodePoints(ansi) == input.size());
    bool ascii = true;
    for (unsigned char c : input)
        ascii = ascii && c < 0x80;
    if (ascii)
        FUZZ_CHECK(ansi == input);
    return 0;
}
