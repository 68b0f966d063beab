// Percent decoding and the marker cut every scraper uses. The first bytes
// pick the markers and the options, the rest is the text.
#include "core/text/text.hpp"
#include "fuzz_check.hpp"

#include <string>

namespace {

using tarnix::fuzz::AsText;
using tarnix::fuzz::InputReader;

bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void CheckPercent(std::string_view input) {
    const std::string decoded = tarnix::PercentDecode(input);
    FUZZ_CHECK(decoded.size() <= input.size());
    if (input.find('%') == std::string_view::npos)
        FUZZ_CHECK(decoded == input);

    // Whatever is escaped comes back unchanged.
    const std::string encoded = tarnix::PercentEncode(input);
    for (std::size_t i = 0; i < encoded.size(); ++i)
        FUZZ_CHECK(IsUnreserved(encoded[i]) || (encoded[i] == '%' && i + 2 < encoded.size()));
    FUZZ_CHECK(tarnix::PercentDecode(encoded) == input);
}

void CheckTextBetween(std::string_view input) {
    InputReader reader(input);
    const std::uint8_t options = reader.Byte();
    const std::string_view start = reader.Piece(12);
    const std::string_view end = reader.Piece(12);
    const std::string_view text = reader.Rest();
    const bool includeEnd = (options & 1) != 0;
    const auto unit = (options & 2) != 0 ? tarnix::TextUnit::Bytes : tarnix::TextUnit::CodePoints;

    const std::string cut = tarnix::TextBetween(text, start, end, includeEnd, unit);
    // Always a piece of the text itself.
    FUZZ_CHECK(text.find(cut) != std::string_view::npos);
    // Without the end marker anywhere there is nothing to cut.
    if (!includeEnd && (end.empty() || text.find(end) == std::string_view::npos))
        FUZZ_CHECK(cut.empty());
    // Both markers in order: the cut is exactly the bytes between them.
    const std::size_t startAt = start.empty() ? std::string_view::npos : text.find(start);
    if (!includeEnd && startAt != std::string_view::npos && !end.empty()) {
        const std::size_t from = startAt + start.size();
        const std::size_t endAt = text.find(end, from);
        // Code points are counted right only in well-formed text and markers,
        // which is all the scrapers ever pass.
        using tarnix::fuzz::IsValidUtf8;
        const bool wellFormed = IsValidUtf8(text) && IsValidUtf8(start) && IsValidUtf8(end);
        if (endAt != std::string_view::npos && (wellFormed || unit == tarnix::TextUnit::Bytes))
            FUZZ_CHECK(cut == text.substr(from, endAt - from));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = AsText(bytes, size);
    CheckPercent(input);
    CheckTextBetween(input);
    return 0;
}
