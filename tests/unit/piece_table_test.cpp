// The stretches of a file being fetched: which one another connection takes
// half of, how the file begins anew, and when the next waiting one is due.
#include "core/transfer/piece_table.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tarnix {
namespace {

using namespace std::chrono_literals;

// A stretch [next, end) as the table holds it.
struct Stretch {
    std::int64_t next;
    std::int64_t end;
    bool active;
    bool done = false;
};

PieceTable TableOf(const std::vector<Stretch>& stretches) {
    PieceTable table;
    for (std::size_t i = 1; i < stretches.size(); ++i)
        table.SplitOffSecondHalf(); // one more piece; set below
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        table[i].next = table[i].furthest = stretches[i].next;
        table[i].end = stretches[i].end;
        table[i].active = stretches[i].active;
        table[i].done = stretches[i].done;
    }
    return table;
}

TEST(PieceTable, TheLargestStretchBeingFilledIsHalved) {
    constexpr std::int64_t kSmallest = 100;
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        std::optional<std::size_t> halved; // the piece whose second half goes
        std::int64_t at = 0;               // where the new piece starts
    };
    const Case cases[] = {
        {"the one with the most left",
         {{0, 1000, true}, {1000, 1500, true}, {1500, 2900, true}},
         2,
         2200},
        {"what is left counts, not where it ends", {{600, 1000, true}, {0, 500, true}}, 1, 250},
        {"an odd stretch: the second half is the longer", {{0, 301, true}}, 0, 150},
        {"exactly twice the smallest", {{0, 200, true}}, 0, 100},
        {"less than twice the smallest", {{0, 199, true}}, std::nullopt},
        {"a waiting stretch is no connection's to share",
         {{0, 300, true}, {300, 2000, false}},
         0,
         150},
        {"nor is a finished one", {{0, 300, true}, {300, 2000, true, /*done=*/true}}, 0, 150},
        {"a stretch of unknown end is never halved", {{0, -1, true}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceTable table = TableOf(c.stretches);
        const std::vector<Stretch> before = c.stretches;
        const std::optional<std::size_t> added = table.SplitLargest(kSmallest);
        if (!c.halved) {
            EXPECT_FALSE(added.has_value());
            EXPECT_EQ(table.size(), before.size());
            continue;
        }
        ASSERT_TRUE(added.has_value());
        ASSERT_EQ(*added, before.size());
        const Piece& halved = table[*c.halved];
        const Piece& second = table[*added];
        EXPECT_EQ(halved.next, before[*c.halved].next);
        EXPECT_EQ(halved.end, c.at);
        EXPECT_EQ(second.next, c.at);
        EXPECT_EQ(second.end, before[*c.halved].end);
        // Its bytes are new from its own start on; it waits for a connection.
        EXPECT_EQ(second.furthest, c.at);
        EXPECT_EQ(second.fruitless, 0);
        EXPECT_TRUE(second.Waiting());
    }
}

TEST(PieceTable, TheProbeTakesTheSecondHalfOfTheFirstStretch) {
    PieceTable table = TableOf({{100, 1101, true}});
    const std::size_t probe = table.SplitOffSecondHalf();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[probe].next, 600);
    EXPECT_EQ(table[probe].end, 1101);
    EXPECT_EQ(table[probe].furthest, 600);
    // The first stretch keeps its end until the probe is known to be served.
    EXPECT_EQ(table[0].end, 1101);
}

TEST(PieceTable, BeginningAnewKeepsTheTriesOnlyOfTheSameFile) {
    for (const bool sameFile : {true, false}) {
        SCOPED_TRACE(sameFile ? "the same file" : "another file");
        PieceTable table = TableOf({{700, 1000, true}, {1000, 2000, true}});
        table[0].furthest = 800;
        table[0].fruitless = 2;
        table.Restart(5000, sameFile);
        ASSERT_EQ(table.size(), 1u);
        const Piece& only = table[0];
        EXPECT_EQ(only.next, 0);
        EXPECT_EQ(only.end, 5000);
        EXPECT_FALSE(only.active);
        EXPECT_FALSE(only.done);
        // Bytes of the same file count as new only past where it came before.
        EXPECT_EQ(only.furthest, sameFile ? 800 : 0);
        EXPECT_EQ(only.fruitless, sameFile ? 2 : 0);
        EXPECT_FALSE(table.AllDone());
    }
}

TEST(PieceTable, TheNextDueWaitingStretchSetsTheWait) {
    const auto now = Piece::Clock::now();
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        std::vector<std::chrono::milliseconds> dueIn; // from now, per piece
        std::chrono::milliseconds least, most;
    };
    const Case cases[] = {
        {"nothing waits", {{0, 100, true}}, {-1000ms}, 500ms, 500ms},
        {"the soonest of those waiting",
         {{0, 100, false}, {100, 200, false}},
         {300ms, 120ms},
         60ms,
         120ms},
        {"one due already", {{0, 100, true}, {100, 200, false}}, {0ms, -50ms}, 0ms, 0ms},
        {"connections under way and finished stretches wait for nothing",
         {{0, 100, true}, {100, 200, true, true}, {200, 300, false}},
         {-100ms, -100ms, 200ms},
         140ms,
         200ms},
        {"never beyond the longest", {{0, 100, false}}, {5000ms}, 500ms, 500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceTable table = TableOf(c.stretches);
        for (std::size_t i = 0; i < c.dueIn.size(); ++i)
            table[i].startAt = now + c.dueIn[i];
        const auto wait = table.UntilDue(500ms);
        EXPECT_GE(wait, c.least);
        EXPECT_LE(wait, c.most);
    }
}

TEST(PieceTable, AllDoneOnlyWhenEveryStretchIs) {
    EXPECT_FALSE(PieceTable().AllDone());
    PieceTable table = TableOf({{100, 100, false, true}, {100, 200, false}});
    EXPECT_FALSE(table.AllDone());
    table[1].done = true;
    EXPECT_TRUE(table.AllDone());
}

TEST(PieceTable, ResumingWaitsOnlyForTheGapsOfTheRecord) {
    struct Case {
        const char* name;
        std::vector<ByteRange> written;
        std::vector<ByteRange> waiting; // the stretches left to fetch
        bool allDone = false;
    };
    const Case cases[] = {
        {"nothing written", {}, {{0, 1000}}},
        {"the start written", {{0, 300}}, {{300, 1000}}},
        {"the end written", {{700, 1000}}, {{0, 700}}},
        {"gaps between", {{0, 100}, {400, 500}, {900, 1000}}, {{100, 400}, {500, 900}}},
        {"a stretch in the middle", {{200, 300}}, {{0, 200}, {300, 1000}}},
        {"everything written", {{0, 1000}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceTable table;
        table.ResumeFrom(1000, c.written);
        std::vector<ByteRange> waiting;
        for (const Piece& piece : table.pieces()) {
            if (piece.Waiting()) {
                waiting.push_back({piece.next, piece.end});
                EXPECT_EQ(piece.furthest, piece.next);
            }
        }
        EXPECT_EQ(waiting, c.waiting);
        EXPECT_EQ(table.AllDone(), c.allDone);
        // The record written again from the table claims what it claimed.
        EXPECT_EQ(table.Written(), c.written);
        std::int64_t bytes = 0;
        for (const ByteRange& range : c.written)
            bytes += range.end - range.begin;
        EXPECT_EQ(table.WrittenBytes(), bytes);
    }
}

TEST(PieceTable, OnlyBytesFilledInCountAsWritten) {
    // One connection came to byte 300 of 1000; the rest is split for
    // another, which wrote 50 bytes of its half.
    PieceTable table;
    table.Restart(1000, false);
    table[0].next = 300;
    table[0].active = true;
    const auto split = table.SplitLargest(100);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(table.Written(), (std::vector<ByteRange>{{0, 300}}));
    table[*split].next += 50;
    EXPECT_EQ(table.Written(), (std::vector<ByteRange>{{0, 300}, {650, 700}}));
    // A probe's half holds nothing until bytes come.
    PieceTable probed;
    probed.Restart(1000, false);
    probed[0].next = 10;
    probed.SplitOffSecondHalf();
    EXPECT_EQ(probed.Written(), (std::vector<ByteRange>{{0, 10}}));
    // Beginning anew writes off everything.
    table.Restart(1000, true);
    EXPECT_TRUE(table.Written().empty());
}

} // namespace
} // namespace tarnix
