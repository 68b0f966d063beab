/*
 * Byte and UTF-8 helpers for cutting, reading, encoding and cleaning text. A code point is counted
 * as a byte that is not a UTF-8 continuation byte. TextBetween uses that count to convert between
 * unit positions and byte offsets when asked for CodePoints. CleanFileName chains PrintableText, a
 * character pass, ReplaceAll, TrimSpaces and CutAtCharacter in that order. The functions hold no
 * shared state; TrimSpaces and CutAtCharacter return views into their input.
 */
#include "core/text/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace tarnix {
namespace {

// Continuation bytes have the pattern 10xxxxxx. Every other byte, whether ASCII, a lead byte or a
// stray byte, counts as the start of one character.
bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

std::size_t UnitCount(std::string_view text, TextUnit unit) {
    return unit == TextUnit::Bytes ? text.size() : CodePointCount(text);
}

// Byte offset of the unit with the 0-based index `index`, or text.size() when
// the text ends first.
std::size_t ByteOffsetOfUnit(std::string_view text, std::size_t index, TextUnit unit) {
    // In bytes, the offset is the index itself, clamped to the text's end.
    if (unit == TextUnit::Bytes)
        return std::min(index, text.size());
    // Only lead bytes are counted, so the offset returned always starts a character. For an empty
    // text, any index gives 0.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuationByte(static_cast<unsigned char>(text[i])))
            continue;
        if (seen == index)
            return i;
        ++seen;
    }
    return text.size();
}

} // namespace

std::size_t CodePointCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        count += IsContinuationByte(c) ? 0 : 1;
    return count;
}

std::string TextBetween(std::string_view text, std::string_view start, std::string_view end,
                        bool includeEnd, TextUnit unit) {
    // Positions below are 1-based unit positions, 0 meaning "not found".
    const std::size_t startFound = start.empty() ? std::string_view::npos : text.find(start);
    // Example with ASCII text "a[bc]d", start "[" and end "]": the start is found at byte 1, so s
    // = 1 + 1 + 1 = 3, the position of "b". The end is found at byte 4, so e = 5 and n = 2, giving
    // "bc", or "bc]" with includeEnd.
    std::int64_t s = static_cast<std::int64_t>(UnitCount(start, unit));
    if (startFound != std::string_view::npos)
        s += static_cast<std::int64_t>(UnitCount(text.substr(0, startFound), unit)) + 1;

    // An empty start marker leaves s at 0. It is raised to 1 here, so the cut begins at the first
    // unit.
    const std::int64_t from = std::max<std::int64_t>(s, 1);
    const std::size_t fromByte = ByteOffsetOfUnit(text, static_cast<std::size_t>(from - 1), unit);

    // The end marker is searched only from the cut's start, so an end marker that stands before or
    // inside the start marker is not taken.
    const std::size_t endFound = end.empty() ? std::string_view::npos : text.find(end, fromByte);
    std::int64_t e = 0;
    // e stays 0 when the end marker is missing or empty.
    if (endFound != std::string_view::npos)
        e = static_cast<std::int64_t>(UnitCount(text.substr(0, endFound), unit)) + 1;

    std::int64_t n = e - s;
    if (includeEnd)
        n += static_cast<std::int64_t>(UnitCount(end, unit));
    // A start position beyond the text's end also gives the empty text.
    if (n <= 0 || fromByte >= text.size())
        return {};
    const std::string_view rest = text.substr(fromByte);
    // n is counted in units from fromByte, then turned back into a byte length within rest.
    return std::string(rest.substr(0, ByteOffsetOfUnit(rest, static_cast<std::size_t>(n), unit)));
}

std::int64_t ReadInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate negatively so that the most negative value fits as well.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // value * 10 - digit would fall below kMin exactly when value is below (kMin + digit) /
        // 10. Once saturated, value stays kMin for every further digit, because kMin is below that
        // bound as well.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // Example: "9223372036854775808" reaches kMin exactly and comes back as the largest value.
    // "-9223372036854775808" returns kMin unchanged.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::string_view TrimSpaces(std::string_view text) {
    // Only the space character is trimmed; tabs and line ends stay.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The bytes up to the next "%" pass in one piece.
        const std::size_t percent = std::min(text.find('%', i), text.size());
        out.append(text.substr(i, percent - i));
        i = percent;
        // This check also ends the loop when no "%" was left, since i is then text.size(). It
        // drops a "%" with fewer than two bytes after it.
        if (i + 2 >= text.size())
            break;
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            break;
        // Example: "%4a" gives 4 * 16 + 10 = 74.
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return out;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, with upper-case digits: a space (0x20) becomes "%20" and byte
            // 0xE9 becomes "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string SizeText(std::int64_t bytes) {
    static constexpr std::array<const char*, 4> kUnits = {" KB", " MB", " GB", " TB"};
    // Negative counts are below 1024 as well and take this branch.
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    // Each step multiplies the divisor and the limit by 1024. Example: 1536 bytes stop at KB with
    // 1536 / 1024 = 1.50, giving "1.50 KB". A count of 1024^5 or more passes all four units.
    double divisor = 1024.0;
    std::int64_t limit = std::int64_t{1024} * 1024;
    for (const char* unit : kUnits) {
        if (bytes < limit) {
            // to_chars never looks at the locale: always "1.50", never "1,50".
            char buffer[64];
            const auto result =
                std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / divisor,
                              std::chars_format::fixed, 2);
            return std::string(buffer, result.ptr) + unit;
        }
        divisor *= 1024.0;
        limit *= 1024;
    }
    return {};
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern would match at every position without advancing, so the text is returned as
    // it is.
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // Matches do not overlap, because the search resumes after each match. Replacing "aa" in
        // "aaa" makes one replacement followed by the remaining "a".
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

namespace {

// How many bytes at `at` make one character PrintableText drops; 0 for a
// character it keeps.
std::size_t ControlSequenceLength(std::string_view text, std::size_t at) {
    // Bytes past the end read as 0, which none of the ranges below accepts. A multi-byte sequence
    // cut short at the text's end is therefore kept, and nothing is read out of bounds.
    const auto byte = [text](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned c = byte(at);
    // This range includes tab, LF and CR, so line breaks are dropped too.
    if (c < 0x20 || c == 0x7F)
        return 1; // NUL and the other C0 controls, DEL
    if (c == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F)
        return 2; // C1 controls, U+0080-U+009F
    if (c == 0xE2 && byte(at + 1) == 0x80 && byte(at + 2) >= 0xAA && byte(at + 2) <= 0xAE)
        return 3; // embeddings and overrides, U+202A-U+202E
    if (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) >= 0xA6 && byte(at + 2) <= 0xA9)
        return 3; // isolates, U+2066-U+2069
    return 0;
}

} // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // A dropped sequence is skipped whole. Any other byte, including a lone lead byte, is
        // copied on its own.
        if (const std::size_t skip = ControlSequenceLength(text, at)) {
            at += skip;
        } else {
            out += text[at];
            ++at;
        }
    }
    return out;
}

std::string CleanFileName(std::string_view title) {
    const std::string printable = PrintableText(title);
    std::string out;
    out.reserve(printable.size());
    // A character that goes between two spaces ("a / b") leaves one of them.
    bool dropped = false;
    for (char c : printable) {
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '<':
        case '>':
        case '|':
            dropped = true;
            break;
        case '"':
            // A double quote becomes a kept character, so it clears the dropped flag.
            out += '\'';
            dropped = false;
            break;
        case ' ':
            // Example: "a / b" gives "a b". The "/" sets dropped, and the space after it is not
            // added because out already ends with one. A space does not clear dropped, so every
            // further space in that run is skipped too.
            if (!(dropped && !out.empty() && out.back() == ' '))
                out += c;
            break;
        default:
            out += c;
            dropped = false;
        }
    }
    // The character pass keeps "&", "q" and ";", so the entity is still whole at this point.
    out = ReplaceAll(out, "&quot;", "'");
    // A name that starts with a dot is hidden ("../.bashrc" would be
    // ".bashrc"): leading dots go with the leading spaces.
    std::string_view trimmed = TrimSpaces(out);
    while (!trimmed.empty() && (trimmed.front() == '.' || trimmed.front() == ' '))
        trimmed.remove_prefix(1);
    // The cut can end just after a space, hence the second trim.
    if (trimmed.size() > kMaxFileStemBytes)
        trimmed = TrimSpaces(CutAtCharacter(trimmed, kMaxFileStemBytes));
    return std::string(trimmed);
}

std::string_view CutAtCharacter(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    // text[cut] is the first byte left out. While it continues a character, the cut moves back
    // onto that character's lead byte. Example: with maxBytes 200 and a two-byte character at
    // bytes 199 and 200, the cut becomes 199.
    while (cut > 0 && IsContinuationByte(static_cast<unsigned char>(text[cut])))
        --cut;
    return text.substr(0, cut);
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    // Different lengths can never match, because the folding never changes a text's length.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace tarnix
