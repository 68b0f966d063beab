/*
 * Converts received bytes to valid UTF-8 text. UTF-8 input is checked sequence by sequence:
 * well-formed sequences are kept as they are, and each byte that does not start one becomes
 * U+FFFD. Windows-1251 input goes through the platform's code-page conversion, and when that
 * yields nothing the bytes are decoded as UTF-8 instead.
 */
#include "core/text/decode.hpp"

#include "core/platform/codepage.hpp"

#include <cstdint>
#include <optional>

namespace tarnix {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

std::string DecodeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= bytes.size();
        // The lead byte keeps its low 7 - length bits: e.g. 0xE2 with length 3 keeps 0x02.
        std::uint32_t codePoint = length > 0 ? (c & (0x7F >> length)) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, values past U+10FFFF and surrogates; e.g. 0xC0 0xAF decodes to
        // 0x2F, below the 0x80 minimum.
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF &&
                !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append(kReplacementCharacter);
            // Only the lead byte is replaced and the scan resumes at the next byte, so a broken
            // sequence can give one U+FFFD per byte.
            ++i;
        }
    }
    return out;
}

std::string DecodeWindows1251(std::string_view bytes) {
    if (std::optional<std::string> text = Windows1251ToUtf8(bytes))
        return *std::move(text);
    return DecodeUtf8(bytes);
}

} // namespace

std::string DecodeText(std::string_view bytes, TextEncoding encoding) {
    return encoding == TextEncoding::Ansi ? DecodeWindows1251(bytes) : DecodeUtf8(bytes);
}

} // namespace tarnix
