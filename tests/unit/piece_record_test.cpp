// The record of the stretches of a ".part" really written: what is written
// reads back as it was, and anything short of a whole, consistent record
// for the file's size reads as no record.
#include "core/transfer/piece_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnix {
namespace {

using Ranges = std::vector<ByteRange>;

// FormatPieceRecord writes the given stretches for a size, and ParsePieceRecord must read them
// back for that same size sorted by start, with touching stretches merged and empty ones dropped.
// For example, {0,100},{100,250},{500,600} comes back as {0,250},{500,600}. The last case checks
// that a size and offsets beyond 32 bits survive the round trip.
TEST(PieceRecord, WhatIsWrittenReadsBackSortedAndJoined) {
    struct Case {
        const char* name;
        std::int64_t size;
        Ranges written;
        Ranges read;
    };
    const Case cases[] = {
        {"nothing yet", 1000, {}, {}},
        {"one stretch from byte 0", 1000, {{0, 400}}, {{0, 400}}},
        {"the whole file", 1000, {{0, 1000}}, {{0, 1000}}},
        {"out of order", 1000, {{600, 700}, {0, 100}}, {{0, 100}, {600, 700}}},
        {"touching stretches join",
         1000,
         {{0, 100}, {100, 250}, {500, 600}},
         {{0, 250}, {500, 600}}},
        {"empty stretches are left out", 1000, {{10, 10}, {20, 30}}, {{20, 30}}},
        {"a stretch at the very end",
         5000000000,
         {{4999999000, 5000000000}},
         {{4999999000, 5000000000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is printed when parsing fails, so a rejected record shows exactly what was
        // written.
        const std::string text = FormatPieceRecord(c.size, c.written);
        const auto read = ParsePieceRecord(text, c.size);
        // ASSERT rather than EXPECT, so a missing result ends this case before the dereference
        // below.
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, c.read);
    }
}

// Each case breaks the known-good record in a single way, or parses it against another size, and
// must yield no record at all rather than a partial list. Only a whole, ordered, in-bounds record
// whose size line equals the expected size, ending with "end\n" as its very last bytes, is
// accepted.
TEST(PieceRecord, AnythingButAWholeRecordOfTheSameSizeIsNoRecord) {
    const std::string good = "tarnix part pieces 1\nsize 1000\n0 100\n500 600\nend\n";
    // Checks that the base text passes, so the "another size" failures come from the size argument
    // alone.
    ASSERT_TRUE(ParsePieceRecord(good, 1000).has_value());
    struct Case {
        const char* name;
        std::string text;
        // The default of 1000 matches every text's size line, so only the named fault differs.
        std::int64_t size = 1000;
    };
    const Case cases[] = {
        {"another size", good, 1001},
        {"no size to compare with", good, 0},
        {"empty", ""},
        {"another first line", "tarnix part pieces 2\nsize 1000\n0 100\nend\n"},
        {"no size line", "tarnix part pieces 1\n0 100\nend\n"},
        {"size with a sign", "tarnix part pieces 1\nsize +1000\nend\n"},
        {"size with trailing text", "tarnix part pieces 1\nsize 1000x\nend\n"},
        {"cut before the end line", "tarnix part pieces 1\nsize 1000\n0 100\n"},
        {"cut inside a line", "tarnix part pieces 1\nsize 1000\n0 10"},
        {"end line without its newline", "tarnix part pieces 1\nsize 1000\n0 100\nend"},
        {"bytes after the end line", good + "700 800\n"},
        {"an empty stretch", "tarnix part pieces 1\nsize 1000\n100 100\nend\n"},
        {"a stretch backwards", "tarnix part pieces 1\nsize 1000\n200 100\nend\n"},
        {"past the end of the file", "tarnix part pieces 1\nsize 1000\n900 1001\nend\n"},
        {"overlapping", "tarnix part pieces 1\nsize 1000\n0 500\n400 600\nend\n"},
        {"out of order", "tarnix part pieces 1\nsize 1000\n500 600\n0 100\nend\n"},
        {"a negative start", "tarnix part pieces 1\nsize 1000\n-5 100\nend\n"},
        {"one number", "tarnix part pieces 1\nsize 1000\n100\nend\n"},
        {"three numbers", "tarnix part pieces 1\nsize 1000\n0 100 200\nend\n"},
        {"two spaces", "tarnix part pieces 1\nsize 1000\n0  100\nend\n"},
        {"not a number", "tarnix part pieces 1\nsize 1000\n0 1e2\nend\n"},
        {"too large a number", "tarnix part pieces 1\nsize 1000\n0 99999999999999999999\nend\n"},
        {"a carriage return", "tarnix part pieces 1\r\nsize 1000\r\n0 100\r\nend\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ParsePieceRecord(c.text, c.size).has_value());
    }
}

} // namespace
} // namespace tarnix
