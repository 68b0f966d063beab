/*
 * Tests the skin module: turning skin colours into Qt's QRgb and back, the built-in palette table,
 * choosing a skin by index, and reading the current palette. The current palette is process-wide
 * state, so the fixture clears it around each test, and every fixture test starts from the
 * all-black palette. The tests expect an index outside the table to be ignored, and CurrentPalette
 * to return one whole skin while another thread switches skins.
 */
#include "gui/skins.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

namespace tarnix {
namespace {

// Every test starts from the palette of a fresh start: all black.
class SkinsTest : public ::testing::Test {
  protected:
    // Clearing in both SetUp and TearDown stops a selection made in one test from reaching any
    // later test through the shared palette.
    void SetUp() override { ClearCurrentPalette(); }
    void TearDown() override { ClearCurrentPalette(); }
};

bool IsAllBlack(const SkinPalette& palette) {
    // A value-initialised SkinPalette counts as all black, and operator== compares every colour
    // field.
    return palette == SkinPalette{};
}

// A SkinColour is laid out as 0xBBGGRR. In 0x8888FF the lowest byte, 0xFF, is red, so ToQRgb gives
// red 0xFF, green 0x88 and blue 0x88, fully opaque.
TEST(SkinColourTest, BbggrrBecomesTheQtColourWithRedInTheLowestByte) {
    struct Case {
        SkinColour colour;
        int red, green, blue;
    };
    const Case cases[] = {
        {0x8888FF, 0xFF, 0x88, 0x88}, // light red
        {0xFFFFEE, 0xEE, 0xFF, 0xFF}, // pale cyan
        {0x0000FF, 0xFF, 0x00, 0x00}, {0x00FF00, 0x00, 0xFF, 0x00},
        {0xFF0000, 0x00, 0x00, 0xFF}, {0x000000, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE prints the colour of the failing case next to any expectation below.
        SCOPED_TRACE(c.colour);
        const QRgb rgb = ToQRgb(c.colour);
        EXPECT_EQ(qRed(rgb), c.red);
        EXPECT_EQ(qGreen(rgb), c.green);
        EXPECT_EQ(qBlue(rgb), c.blue);
        EXPECT_EQ(qAlpha(rgb), 255);
        // The round trip must return the same value, so the 255 alpha byte is not part of the
        // SkinColour that FromQRgb returns.
        EXPECT_EQ(FromQRgb(rgb), c.colour);
    }
}

TEST_F(SkinsTest, PaletteIsAllBlackBeforeTheFirstSelection) {
    EXPECT_TRUE(IsAllBlack(CurrentPalette()));
}

// A few colours of every skin, straight from the skin table, so that a
// misplaced column or row in the data shows.
TEST_F(SkinsTest, SelectingEachSkinMakesItsColoursCurrent) {
    // Nine fields are sampled from each skin, spread over the progress bar, the button states, the
    // title and the band, so a shifted row or column in the table changes a sampled value.
    struct Row {
        int index;
        const char* name;
        SkinColour progressFillMid, progressTextOutside, normalBorder, normalBottom, pressedMid1,
            hoverBorder, hoverMid2, titleMid1, bandBottom;
    };
    const Row rows[] = {
        {0, "Original", 0xDFDFBF, 0x666666, 0x9F9F9F, 0xCCCCBB, 0xDFDFC0, 0x9F9F9F, 0xCFCFBF,
         0xDFDFCF, 0xCFCFCF},
        {1, "Crimson", 0x5555AA, 0x555577, 0x6666AA, 0x5555AA, 0x6666EE, 0x6666AA, 0x6666FF,
         0x6F6FFF, 0x6666FF},
        {2, "Laguna", 0xDFAFAF, 0x775555, 0xBB3333, 0x995555, 0xDD6666, 0xBB3333, 0xFF6666,
         0xFF6F6F, 0xCC5555},
        {3, "Monochrome", 0xDFDFDF, 0x666666, 0x7F7F7F, 0x999999, 0x9F9F9F, 0x9F9F9F, 0x909090,
         0xB0B0B0, 0xCFCFCF},
        {4, "Grass", 0x5FCF5F, 0xCCEECC, 0x4F9F4F, 0x66BB66, 0x77CC77, 0x4F9F4F, 0x88E088, 0x88DD88,
         0x66BB66},
        {5, "Lemon", 0x5FCFCF, 0xFFFFFF, 0x4F7F7F, 0x4FBFBF, 0x5FCFCF, 0x4F7F7F, 0x6FDFDF, 0x6FDFDF,
         0x5FCFCF},
        {6, "Lime", 0x5FEFCF, 0xCCFFDD, 0x3F8F7F, 0xAFF2D2, 0x8FE0D0, 0x4F7F7F, 0x80E0D0, 0x8FE0D0,
         0x5FFFCF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // kSkinNames, BuiltInSkins and SelectSkin all use the same index for the same skin.
        EXPECT_EQ(kSkinNames[static_cast<std::size_t>(row.index)], row.name);
        SelectSkin(row.index);
        const SkinPalette p = CurrentPalette();
        EXPECT_EQ(p.ProgressFillMid, row.progressFillMid);
        EXPECT_EQ(p.ProgressTextOutside, row.progressTextOutside);
        EXPECT_EQ(p.NormalBorder, row.normalBorder);
        EXPECT_EQ(p.NormalBottom, row.normalBottom);
        EXPECT_EQ(p.PressedMid1, row.pressedMid1);
        EXPECT_EQ(p.HoverBorder, row.hoverBorder);
        EXPECT_EQ(p.HoverMid2, row.hoverMid2);
        EXPECT_EQ(p.TitleMid1, row.titleMid1);
        EXPECT_EQ(p.BandBottom, row.bandBottom);
        // Besides the samples, the whole current palette must equal the table entry for that
        // index.
        EXPECT_EQ(p, BuiltInSkins()[static_cast<std::size_t>(row.index)]);
    }
}

TEST_F(SkinsTest, LimeBringsAllThirtySevenColoursOfItsColumn) {
    SelectSkin(6);
    // Aggregate initialisation follows the order of declaration. The first value fills
    // ProgressFillTop and the thirty-seventh fills BandBottom, as the two checks below confirm.
    const SkinPalette expected{0xAFFFDD, 0x5FEFCF, 0x7FCFAF, 0x669977, 0x7FAF9F, 0x90B0A0, 0xCCFFDD,
                               0x7F7F7F, 0x3F8F7F, 0xFFFFFF, 0xAFF2D2, 0x8FE0D0, 0x70D0C0, 0x7FFFCF,
                               0x3F8F7F, 0xFFFFFF, 0x8FE0D0, 0x70D0C0, 0x9FE2C2, 0x8FEFBF, 0x9F9F9F,
                               0x888888, 0xE2E2E2, 0xBFBFBF, 0x4F7F7F, 0xFFFFFF, 0x9FE2C2, 0x9FF0E0,
                               0x80E0D0, 0x6FEFBF, 0x7FFFCF, 0x8FE0D0, 0x70D0C0, 0xAFF2D2, 0xAFF2D2,
                               0x9FF0E0, 0x5FFFCF};
    EXPECT_EQ(CurrentPalette(), expected);
    EXPECT_EQ(CurrentPalette().ProgressFillTop, 0xAFFFDDu);
    EXPECT_EQ(CurrentPalette().BandBottom, 0x5FFFCFu);
}

TEST_F(SkinsTest, DisabledColoursAreSharedAndStateTextsAreWhiteInEverySkin) {
    for (const SkinPalette& p : BuiltInSkins()) {
        EXPECT_EQ(p.DisabledBorder, 0x9F9F9Fu);
        EXPECT_EQ(p.DisabledText, 0x888888u);
        EXPECT_EQ(p.DisabledTop, 0xE2E2E2u);
        EXPECT_EQ(p.DisabledBottom, 0xBFBFBFu);
        EXPECT_EQ(p.NormalText, 0xFFFFFFu);
        EXPECT_EQ(p.PressedText, 0xFFFFFFu);
        EXPECT_EQ(p.HoverText, 0xFFFFFFu);
    }
}

TEST_F(SkinsTest, IndexOutsideTheSkinsAtStartLeavesEverythingBlack) {
    // Covers the index just past the last skin, 6, as well as negative numbers and both int
    // extremes. None of them may select a skin or read outside the table.
    for (int index : {7, -1, 100, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        SelectSkin(index);
        EXPECT_TRUE(IsAllBlack(CurrentPalette()));
    }
}

// After an ignored index the previous selection stays, and later valid indices still switch skins.
TEST_F(SkinsTest, IndexOutsideTheSkinsKeepsTheCurrentSkin) {
    SelectSkin(2);
    for (int index : {7, -1, INT_MIN}) {
        SCOPED_TRACE(index);
        SelectSkin(index);
        EXPECT_EQ(CurrentPalette(), BuiltInSkins()[2]);
    }
    SelectSkin(0);
    EXPECT_EQ(CurrentPalette().NormalTop, 0xFFFFEEu);
    SelectSkin(6);
    EXPECT_EQ(CurrentPalette().NormalTop, 0x7FFFCFu);
}

// A reader on another thread, as the progress bar is drawn for the download
// worker, always sees one whole skin, never a mixture of two.
TEST_F(SkinsTest, ReaderOnAnotherThreadNeverSeesAMixedPalette) {
    SelectSkin(1);
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::atomic<int> reads{0};
    // The reader loops until it is told to stop. It counts every read that matches neither of the
    // two skins being switched.
    std::thread reader([&] {
        while (!done.load()) {
            const SkinPalette p = CurrentPalette();
            if (p != BuiltInSkins()[1] && p != BuiltInSkins()[2]) {
                ++mixed;
            }
            ++reads;
        }
    });
    // The writer switches between skins 1 and 2 at least 20000 times. It keeps going until the
    // reader has made 1000 reads, so the two threads overlap even if the reader starts late.
    for (int i = 0; i < 20000 || reads.load() < 1000; ++i) {
        SelectSkin(1 + i % 2);
    }
    // done is atomic, so the reader sees the stop. Joining the thread before the check makes the
    // counters final.
    done = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

} // namespace
} // namespace tarnix
