// The reader of the record of a ".part"'s written stretches on any bytes:
// what it accepts lies sorted, apart and within the file, and writing it
// again reads back the same.
#include "core/transfer/piece_record.hpp"
#include "fuzz_check.hpp"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = tarnix::fuzz::AsText(bytes, size);
    for (const std::int64_t fileSize :
         {std::int64_t{1}, std::int64_t{1000}, std::int64_t{1} << 40, INT64_MAX}) {
        const auto ranges = tarnix::ParsePieceRecord(text, fileSize);
        if (!ranges)
            continue;
        std::int64_t at = 0;
        for (const tarnix::ByteRange& range : *ranges) {
            FUZZ_CHECK(range.begin >= at && range.begin < range.end && range.end <= fileSize);
            at = range.end;
        }
        const auto again =
            tarnix::ParsePieceRecord(tarnix::FormatPieceRecord(fileSize, *ranges), fileSize);
        FUZZ_CHECK(again.has_value());
        std::int64_t before = 0;
        std::int64_t after = 0;
        for (const tarnix::ByteRange& range : *ranges)
            before += range.end - range.begin;
        for (const tarnix::ByteRange& range : *again)
            after += range.end - range.begin;
        FUZZ_CHECK(before == after && again->size() <= ranges->size());
    }
    return 0;
}
