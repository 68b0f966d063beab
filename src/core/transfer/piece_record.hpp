// The record kept beside a ".part" filled by several connections at once:
// the file's size and the stretches of it really written, so that a later
// run fetches only the gaps. A record that does not read back whole and
// consistent is no record at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// The bytes [begin, end) of the file.
struct ByteRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// The record's text for a file of `size` bytes of which `written` stand on
// disk; the ranges are sorted and joined where they touch.
std::string FormatPieceRecord(std::int64_t size, std::vector<ByteRange> written);

// The written ranges of a record for a file of `size` bytes: nothing when
// the text is not such a record whole (cut short, another size, ranges that
// are empty, overlap, stand out of order or past the end).
std::optional<std::vector<ByteRange>> ParsePieceRecord(std::string_view text, std::int64_t size);

// Where the record of the ".part" of `target` is kept.
std::string PartPiecesPath(const std::string& target);

} // namespace tarnix
