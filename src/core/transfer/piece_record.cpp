/*
 * Writes and reads the text record of written stretches. The record holds a fixed first line, a
 * "size N" line, one "begin end" line per range and a closing "end" line, each ended by a newline.
 * ParsePieceRecord accepts only a record that stops right after "end" and whose size and ranges
 * fit the file asked about.
 */
#include "core/transfer/piece_record.hpp"

#include <algorithm>
#include <charconv>

namespace tarnix {
namespace {

constexpr std::string_view kFirstLine = "tarnix part pieces 1";
constexpr std::string_view kLastLine = "end";

// The next line of `text` (without its '\n'); false when none ends there.
bool NextLine(std::string_view& text, std::string_view& line) {
    // A last line without its newline is not returned, so a record cut off inside "end" reads as
    // cut short.
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos)
        return false;
    line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    return true;
}

// A whole decimal number, nothing before or after it.
std::optional<std::int64_t> Number(std::string_view text) {
    std::int64_t value = 0;
    // std::from_chars takes a leading '-' for a signed type, so signs are refused here. A value
    // too large for 64 bits fails with an error.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string FormatPieceRecord(std::int64_t size, std::vector<ByteRange> written) {
    std::sort(written.begin(), written.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : written) {
        if (range.end <= range.begin)
            continue;
        // Ranges that overlap or touch are joined. For example, {0,10},{10,20},{30,40} are written
        // as "0 20" and "30 40".
        if (!joined.empty() && range.begin <= joined.back().end)
            joined.back().end = std::max(joined.back().end, range.end);
        else
            joined.push_back(range);
    }
    std::string text = std::string(kFirstLine) + "\nsize " + std::to_string(size) + "\n";
    for (const ByteRange& range : joined)
        text += std::to_string(range.begin) + " " + std::to_string(range.end) + "\n";
    text += std::string(kLastLine) + "\n";
    return text;
}

std::optional<std::vector<ByteRange>> ParsePieceRecord(std::string_view text, std::int64_t size) {
    std::string_view line;
    if (size <= 0 || !NextLine(text, line) || line != kFirstLine || !NextLine(text, line) ||
        line.substr(0, 5) != "size " || Number(line.substr(5)) != size)
        return std::nullopt;
    std::vector<ByteRange> ranges;
    while (NextLine(text, line)) {
        if (line == kLastLine)
            return text.empty() ? std::optional(ranges) : std::nullopt;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        const auto begin = Number(line.substr(0, space));
        const auto end = Number(line.substr(space + 1));
        // Each range must start at or after the previous one's end. Touching ranges still read
        // back, while overlapping or unordered ones fail.
        const std::int64_t earliest = ranges.empty() ? 0 : ranges.back().end;
        if (!begin || !end || *begin < earliest || *end <= *begin || *end > size)
            return std::nullopt;
        ranges.push_back({*begin, *end});
    }
    return std::nullopt; // cut short before its last line
}

std::string PartPiecesPath(const std::string& target) {
    return target + ".part.pieces";
}

} // namespace tarnix
