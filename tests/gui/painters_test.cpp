/*
 * Checks the GUI pixel painters by drawing into small QImage canvases and comparing the pixels
 * with hand-worked colours or with pictures built from simpler painters. Helpers at the top fill
 * canvases with a marker colour, read pixels back as SkinColour, and turn differences into
 * readable text, masks or bounding boxes. The first tests cover the primitives: gradients,
 * outlines, boxes, lines, text placement and fonts. The fixture-based tests cover buttons, the
 * progress bar and the skin images, all of which read the colours of the currently selected skin.
 */
#include "gui/painters.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tarnix {
namespace {

// A colour that no painter uses, to see which pixels a drawing touched.
constexpr SkinColour kUntouched = 0x010203;

// Returns an RGB32 canvas filled with one colour; the default marker lets a test tell pixels a
// painter never touched from painted ones.
QImage Blank(int w, int h, SkinColour colour = kUntouched) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(ToQRgb(colour));
    return image;
}

// Reads one pixel back as a SkinColour, so comparisons use the same 0xRRGGBB form that the
// painters take.
SkinColour At(const QImage& image, int x, int y) {
    return FromQRgb(image.pixel(x, y));
}

// Formats a colour as six upper-case hex digits, zero-padded, so a failing check prints e.g.
// 00FF00 instead of a decimal integer; the 16-byte buffer leaves room for any 32-bit value.
std::string Hex(SkinColour colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", colour);
    return text;
}

// The first pixel in which two pictures differ, or "" when they are equal.
std::string FirstDifference(const QImage& actual, const QImage& expected) {
    // The size mismatch is reported before any pixel is read, because the loop below indexes both
    // images with the same coordinates.
    if (actual.size() != expected.size()) {
        return "sizes differ";
    }
    // Scans row by row, so the pixel reported is the top-most, then left-most, difference, e.g.
    // "(3, 0): 000000 instead of FFFFFF".
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (At(actual, x, y) != At(expected, x, y)) {
                return "(" + std::to_string(x) + ", " + std::to_string(y) +
                       "): " + Hex(At(actual, x, y)) + " instead of " + Hex(At(expected, x, y));
            }
        }
    }
    return "";
}

// The pixels in which two pictures differ: where a text left ink.
QRect InkBox(const QImage& withText, const QImage& withoutText) {
    // A default QRect is null, and uniting it with the first 1x1 rect gives that rect, so the
    // result stays empty only when no pixel differs. Both images are read at the same coordinates,
    // so they must be the same size.
    QRect box;
    for (int y = 0; y < withText.height(); ++y) {
        for (int x = 0; x < withText.width(); ++x) {
            if (withText.pixel(x, y) != withoutText.pixel(x, y)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// A picture as text: 'X' for `colour`, '.' for anything else.
std::vector<std::string> Mask(const QImage& image, SkinColour colour) {
    // Each row becomes one string, so a failing comparison shows the drawn shape line by line next
    // to the expected pattern.
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            row += At(image, x, y) == colour ? 'X' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// The drawing colour for shape and text tests; it differs from kUntouched, so CheckShapes can tell
// drawn pixels from blank ones.
constexpr SkinColour kInk = 0x3355AA;

// ---------------------------------------------------------------------------
// Gradients

TEST(GradientTest, RowColoursFollowTheStopsAndTheRowRange) {
    // Single-stop arrays for the stop cases; a stop pairs a position between 0 and 1 along the
    // gradient with a colour.
    const std::array<GradientStop, 1> middle{{{0.5, 0x0000FF}}};
    const std::array<GradientStop, 1> atStart{{{0.0, 0x00FF00}}};
    const std::array<GradientStop, 1> atEnd{{{1.0, 0xFF0000}}};
    // Two stops 0.01 apart make a near step: rows up to position 0.49 blend from the start colour
    // towards 0xDFDFCF, and from 0.5 on they blend from 0xCFCFBF towards the end colour.
    const std::array<GradientStop, 2> step{{{0.49, 0xDFDFCF}, {0.5, 0xCFCFBF}}};
    struct Case {
        const char* what;
        VerticalGradient gradient;
        int row;
        SkinColour expected;
    };
    // Worked values: black to 0x0000FF over rows 0..10 gives 127.5 at row 5, expected 0x80, so
    // halves round up. With the stop at 0.5, row 75 lies half way from 0xFF to 0xC8, 227.5,
    // expected 0xE4. In the step case row 14 is position 0.467, 0.952 of the way to 0.49, so 0xFF
    // falls by about 30.5 to 0xE1. Row 28 is 0.867 of the way from 0.5 to 1, so 0xBF falls by 3.47
    // to 0xBC. Rows outside the range clamp to the nearer end, and equal rows give the start
    // colour.
    const Case cases[] = {
        {"above the start row", {0, 10, 0x000000, 0x0000FF, {}}, -5, 0x000000},
        {"start row", {0, 10, 0x000000, 0x0000FF, {}}, 0, 0x000000},
        {"half way rounds to nearest", {0, 10, 0x000000, 0x0000FF, {}}, 5, 0x000080},
        {"end row", {0, 10, 0x000000, 0x0000FF, {}}, 10, 0x0000FF},
        {"below the end row", {0, 10, 0x000000, 0x0000FF, {}}, 20, 0x0000FF},
        {"upwards: start row at the bottom", {30, 0, 0x000000, 0xFF0000, {}}, 30, 0x000000},
        {"upwards: end row at the top", {30, 0, 0x000000, 0xFF0000, {}}, 0, 0xFF0000},
        {"upwards: middle", {30, 0, 0x000000, 0xFF0000, {}}, 15, 0x800000},
        {"upwards: past the start", {30, 0, 0x000000, 0xFF0000, {}}, 40, 0x000000},
        {"before a stop", {0, 100, 0x000000, 0x0000C8, middle}, 25, 0x000080},
        {"on a stop", {0, 100, 0x000000, 0x0000C8, middle}, 50, 0x0000FF},
        {"after a stop", {0, 100, 0x000000, 0x0000C8, middle}, 75, 0x0000E4},
        {"stop at 0 replaces the start", {0, 10, 0x0000FF, 0x000000, atStart}, 0, 0x00FF00},
        {"stop at 0, half way", {0, 10, 0x0000FF, 0x000000, atStart}, 5, 0x008000},
        {"stop at 1 replaces the end", {0, 10, 0x000000, 0x0000FF, atEnd}, 10, 0xFF0000},
        {"stop at 1, half way", {0, 10, 0x000000, 0x0000FF, atEnd}, 5, 0x800000},
        {"equal rows", {7, 7, 0x112233, 0x445566, {}}, 9, 0x112233},
        // A 30-row button in the "Original" normal colours.
        {"upper half near the top", {0, 30, 0xFFFFEE, 0xCCCCBB, step}, 1, 0xFDFDEC},
        {"last row of the upper half", {0, 30, 0xFFFFEE, 0xCCCCBB, step}, 14, 0xE1E1D0},
        {"first row of the lower half", {0, 30, 0xFFFFEE, 0xCCCCBB, step}, 15, 0xCFCFBF},
        {"lower half near the bottom", {0, 30, 0xFFFFEE, 0xCCCCBB, step}, 28, 0xCCCCBC},
    };
    // SCOPED_TRACE labels each failure with the case name, because every case fails on the same
    // source line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(GradientColourAt(c.gradient, c.row)), Hex(c.expected));
    }
}

TEST(GradientTest, FillColoursWholeRowsOfTheBoxOnly) {
    QImage image = Blank(6, 6);
    // Rows 0-5 of the gradient run from black to 0x0000FF over 5 rows; the
    // box reaches above the image.
    FillGradient(image, QRect(2, -2, 3, 10), {0, 5, 0x000000, 0x0000FF, {}});
    // Five steps from 0 to 0xFF are 51 (0x33) each, so row y has blue 0x33 * y. The box spans rows
    // -2 to 7 and columns 2 to 4 and is clipped to the image's six rows. Columns 0, 1 and 5 must
    // keep the marker colour.
    const SkinColour rows[] = {0x000000, 0x000033, 0x000066, 0x000099, 0x0000CC, 0x0000FF};
    for (int y = 0; y < 6; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(At(image, 0, y), kUntouched);
        EXPECT_EQ(At(image, 1, y), kUntouched);
        for (int x = 2; x <= 4; ++x) {
            EXPECT_EQ(Hex(At(image, x, y)), Hex(rows[y]));
        }
        EXPECT_EQ(At(image, 5, y), kUntouched);
    }
}

// ---------------------------------------------------------------------------
// Boxes, outlines and lines

struct ShapeCase {
    const char* what;
    // Paints the shape under test onto the canvas that CheckShapes prepares.
    std::function<void(QImage&)> draw;
    // Also fixes the canvas size: the width comes from the first row and the height from the
    // number of rows.
    std::vector<std::string> expected;
};

// Sizes each canvas from its expected mask, so expected must not be empty. Each picture must then
// match the mask, and every pixel must be either ink or still the marker, which rules out
// anti-aliased or blended edge pixels.
void CheckShapes(const std::vector<ShapeCase>& cases) {
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image =
            Blank(static_cast<int>(c.expected[0].size()), static_cast<int>(c.expected.size()));
        c.draw(image);
        EXPECT_EQ(Mask(image, kInk), c.expected);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const SkinColour colour = At(image, x, y);
                // ASSERT stops at the first stray pixel, so a blended shape does not flood the log
                // with one failure per pixel.
                ASSERT_TRUE(colour == kInk || colour == kUntouched) << x << ", " << y;
            }
        }
    }
}

TEST(ShapeTest, OutlinesLieOnTheInsideEdgesOfTheirRectangle) {
    // In the partly outside case the rectangle spans -1..2 on both axes, so only its right column
    // and its bottom row fall on the canvas. The 2x2 box has no inside left over after its edges.
    CheckShapes({
        {"5 x 3 box",
         [](QImage& i) { DrawOutline(i, QRect(1, 1, 5, 3), kInk); },
         {"........", //
          ".XXXXX..", //
          ".X...X..", //
          ".XXXXX..", //
          "........"}},
        {"one pixel wide",
         [](QImage& i) { DrawOutline(i, QRect(2, 0, 1, 3), kInk); },
         {"..X.", //
          "..X.", //
          "..X.", //
          "...."}},
        {"one pixel high",
         [](QImage& i) { DrawOutline(i, QRect(1, 1, 3, 1), kInk); },
         {".....", //
          ".XXX.", //
          "....."}},
        {"2 x 2 box is all edge",
         [](QImage& i) { DrawOutline(i, QRect(1, 1, 2, 2), kInk); },
         {"....", //
          ".XX.", //
          ".XX.", //
          "...."}},
        {"partly outside: clipped",
         [](QImage& i) { DrawOutline(i, QRect(-1, -1, 4, 4), kInk); },
         {"..X.", //
          "..X.", //
          "XXX.", //
          "...."}},
        {"zero and negative sizes draw nothing",
         [](QImage& i) {
             // A zero width, a zero height and a negative width must each leave the canvas blank
             // rather than draw a line or a reversed box.
             DrawOutline(i, QRect(1, 1, 0, 3), kInk);
             DrawOutline(i, QRect(1, 1, 3, 0), kInk);
             DrawOutline(i, QRect(1, 1, -1, 2), kInk);
         },
         {"....", //
          "....", //
          "...."}},
    });
}

TEST(ShapeTest, BoxesAreFilledAndClipped) {
    // Boxes are clipped to the canvas. A 5x5 box at (3, 2) covers only columns 3-4 and rows 2-3 of
    // the 5x4 canvas, and a 0x0 box paints nothing.
    CheckShapes({
        {"inside",
         [](QImage& i) { FillBox(i, QRect(1, 1, 3, 2), kInk); },
         {".....", //
          ".XXX.", //
          ".XXX.", //
          "....."}},
        {"over the right and bottom edge",
         [](QImage& i) { FillBox(i, QRect(3, 2, 5, 5), kInk); },
         {".....", //
          ".....", //
          "...XX", //
          "...XX"}},
        {"empty",
         [](QImage& i) { FillBox(i, QRect(1, 1, 0, 0), kInk); },
         {"...", //
          "..."}},
    });
}

TEST(ShapeTest, LinesIncludeBothEndPoints) {
    // Lines include both end points in either direction. A zero-length line still sets its one
    // pixel, and a 45-degree line sets exactly one pixel per row.
    CheckShapes({
        {"horizontal",
         [](QImage& i) { DrawLine(i, QPoint(1, 1), QPoint(5, 1), kInk); },
         {".......", //
          ".XXXXX.", //
          "......."}},
        {"vertical, drawn upwards",
         [](QImage& i) { DrawLine(i, QPoint(2, 3), QPoint(2, 0), kInk); },
         {"..X.", //
          "..X.", //
          "..X.", //
          "..X.", //
          "...."}},
        {"diagonal",
         [](QImage& i) { DrawLine(i, QPoint(0, 0), QPoint(3, 3), kInk); },
         {"X...", //
          ".X..", //
          "..X.", //
          "...X"}},
        {"a single point",
         [](QImage& i) { DrawLine(i, QPoint(1, 1), QPoint(1, 1), kInk); },
         {"...", //
          ".X.", //
          "..."}},
        {"reaching past the edge is clipped",
         [](QImage& i) { DrawLine(i, QPoint(2, 1), QPoint(9, 1), kInk); },
         {"....", //
          "..XX", //
          "...."}},
    });
}

TEST(ShapeTest, RoundedOutlinesCutTheirCorners) {
    // With radius 3 each corner is cut by a two-step diagonal: the top row starts at column 2 and
    // the next row at column 1. A radius larger than the box is limited, so a 4x4 box loses only
    // its corner pixels. Radius 0 gives the square outline, and a box taller than the canvas shows
    // only its top corners.
    CheckShapes({
        {"radius 3",
         [](QImage& i) { DrawRoundedOutline(i, QRect(0, 0, 10, 8), 3, kInk); },
         {"..XXXXXX..", //
          ".X......X.", //
          "X........X", //
          "X........X", //
          "X........X", //
          "X........X", //
          ".X......X.", //
          "..XXXXXX.."}},
        {"radius larger than the box",
         [](QImage& i) { DrawRoundedOutline(i, QRect(0, 0, 4, 4), 10, kInk); },
         {".XX.", //
          "X..X", //
          "X..X", //
          ".XX."}},
        {"radius 0 is a plain outline",
         [](QImage& i) { DrawRoundedOutline(i, QRect(0, 0, 3, 3), 0, kInk); },
         {"XXX", //
          "X.X", //
          "XXX"}},
        {"reaching below the image",
         [](QImage& i) { DrawRoundedOutline(i, QRect(0, 0, 10, 20), 3, kInk); },
         {"..XXXXXX..", //
          ".X......X.", //
          "X........X"}},
    });
}

// ---------------------------------------------------------------------------
// Text

TEST(TextTest, CentringUsesIntegerDivisionOfEachHalf) {
    struct Case {
        QSize surface, text;
        QPoint expected;
    };
    // Each half is divided on its own: for 110 and 61, 110/2 - 61/2 = 55 - 30 = 25, and for the
    // height 30/2 - 15/2 = 8. A surface of 111x31 gives the same point, and an empty text lands at
    // the centre. A text larger than the surface gets negative coordinates, e.g. 40/2 - 101/2 =
    // -30.
    const Case cases[] = {
        {{110, 30}, {61, 15}, {25, 8}}, // not (110 - 61) / 2 = 24
        {{111, 31}, {61, 15}, {25, 8}},
        {{24, 21}, {13, 15}, {6, 3}},
        {{70, 30}, {0, 0}, {35, 15}},
        {{40, 20}, {101, 25}, {-30, -2}}, // wider and higher than the surface
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentredTextPosition(c.surface, c.text), c.expected)
            << c.surface.width() << "x" << c.surface.height();
    }
}

TEST(TextTest, HaloIsDrawnAroundTheTextBeforeTheText) {
    // Glyph pixels depend on the platform's font rendering, so the halo is compared with a picture
    // built from DrawTextAt calls rather than with fixed pixels.
    const QFont font = SkinFont(FontBold);
    const QString text = QStringLiteral("Tarnix 1.9.0");
    QImage haloed = Blank(120, 24, 0xCCCCBB);
    DrawHaloText(haloed, font, QPoint(6, 4), text, 0x9F9F9F, 0xFFFFFF);

    QImage expected = Blank(120, 24, 0xCCCCBB);
    // The halo is four copies of the text in the halo colour, offset one pixel up, left, right and
    // down. The text itself goes on top in its own colour; drawing it first would let the halo
    // copies cover it.
    for (const QPoint at : {QPoint(6, 3), QPoint(5, 4), QPoint(7, 4), QPoint(6, 5)}) {
        DrawTextAt(expected, font, at, text, 0x9F9F9F);
    }
    DrawTextAt(expected, font, QPoint(6, 4), text, 0xFFFFFF);
    EXPECT_EQ(FirstDifference(haloed, expected), "");

    // The halo widens the ink by one pixel on every side.
    QImage plain = Blank(120, 24, 0xCCCCBB);
    DrawTextAt(plain, font, QPoint(6, 4), text, 0xFFFFFF);
    // Both ink boxes are taken against the plain background, so each one bounds every pixel that
    // the text, or the text and its halo, changed.
    const QRect plainInk = InkBox(plain, Blank(120, 24, 0xCCCCBB));
    const QRect haloInk = InkBox(haloed, Blank(120, 24, 0xCCCCBB));
    ASSERT_FALSE(plainInk.isEmpty());
    EXPECT_EQ(haloInk, plainInk.adjusted(-1, -1, 1, 1));
}

TEST(TextTest, TextIsPlacedByItsTopLeftCorner) {
    const QFont font = SkinFont(FontText);
    // A non-Latin caption checks that glyphs outside ASCII are placed the same way.
    const QString text = QStringLiteral("Стоп");
    QImage at00 = Blank(80, 40);
    DrawTextAt(at00, font, QPoint(0, 0), text, kInk);
    QImage at73 = Blank(80, 40);
    DrawTextAt(at73, font, QPoint(7, 3), text, kInk);
    const QRect ink = InkBox(at00, Blank(80, 40));
    ASSERT_FALSE(ink.isEmpty());
    // Moving the origin by (7, 3) must shift the ink by exactly that much, so the point is the
    // top-left corner of the text's extent, with no baseline or rounding offset. The extent check
    // that follows allows two pixels of overhang left and right but none above or below.
    EXPECT_EQ(InkBox(at73, Blank(80, 40)), ink.translated(7, 3));
    // The whole ink lies within the text's extent from its corner.
    EXPECT_TRUE(QRect(QPoint(0, 0), TextExtent(font, text)).adjusted(-2, 0, 2, 0).contains(ink));
}

// ---------------------------------------------------------------------------
// Fonts

TEST(FontTest, FontsAskForTahomaAtTheirPointSizesAt96Dpi) {
    // The expected pixel sizes are points x 96 / 72, rounded, so the test stops early on a screen
    // whose logical DPI differs.
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
    struct Case {
        int number;
        int pixels;
        bool bold;
    };
    // Number 7 matches no named font, so it must get the text font's size and weight.
    const Case cases[] = {
        {FontBold, 13, true},    // 10 pt
        {FontText, 15, false},   // 11 pt: 14.67 rounded
        {FontSymbols, 13, true}, // 10 pt
        {7, 15, false},          // unknown: the text font
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const QFont font = SkinFont(c.number);
        EXPECT_EQ(font.family(), "Tahoma");
        EXPECT_EQ(font.pixelSize(), c.pixels);
        EXPECT_EQ(font.bold(), c.bold);
        // styleStrategy is a set of flags, so only the PreferQuality bit is tested rather than the
        // whole value.
        EXPECT_TRUE(font.styleStrategy() & QFont::PreferQuality);
    }
}

TEST(FontTest, SymbolCharactersBecomeTheirGlyphs) {
    struct Case {
        QString caption;
        QString glyphs;
    };
    // Each caption character maps to one glyph, in order; other characters such as "x" pass
    // through unchanged, and an empty caption stays empty.
    const Case cases[] = {
        {"6", QString(QChar(0x25BC))},
        {"0", QString(QChar(0x2581))},
        {"r", QString(QChar(0x2715))},
        {"x", "x"},
        {"", ""},
        {"r6", QString(QChar(0x2715)) + QChar(0x25BC)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SymbolGlyphs(c.caption), c.glyphs) << c.caption.toStdString();
    }
}

// ---------------------------------------------------------------------------
// Buttons

class PaintersTest : public ::testing::Test {
  protected:
    // SetUp and TearDown both select skin 0, so a test may switch skins freely and still start and
    // end on the same palette.
    void SetUp() override { SelectSkin(0); }
    void TearDown() override { SelectSkin(0); }
};

// Expected colours of one button state, used by CheckButtonPicture.
struct StateRow {
    ButtonState state;
    SkinColour border;
    SkinColour innerBorder; // 0: none
    // Colours at rows 1 or 2, 14, 15 and 27 or 28 of a 30-row button.
    std::array<std::pair<int, SkinColour>, 4> rows;
};

// Every pixel of a button without caption: the outline(s) on the edges, and
// rows of one colour inside.
void CheckButtonPicture(const QImage& image, const StateRow& row) {
    // The outer ring must have the border colour. When an inner border is given, the ring one
    // pixel inside it must have that colour. Every other pixel must equal the first interior pixel
    // of its row, so the gradient is purely vertical, and the sampled rows then pin its values.
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool outer = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const bool inner = !outer && (x == 1 || y == 1 || x == w - 2 || y == h - 2);
            SkinColour expected = 0;
            if (outer) {
                expected = row.border;
            } else if (inner && row.innerBorder != 0) {
                expected = row.innerBorder;
            } else if (row.innerBorder != 0) {
                // With an inner ring the interior starts at column 2; without one it starts at
                // column 1.
                expected = At(image, 2, y);
            } else {
                expected = At(image, 1, y);
            }
            // ASSERT ends the check at the first wrong pixel instead of reporting every pixel of a
            // wrong picture.
            ASSERT_EQ(Hex(At(image, x, y)), Hex(expected)) << x << ", " << y;
        }
    }
    // Column 3 lies inside both outlines in every state, so it shows the pure gradient colour.
    for (const auto& [y, colour] : row.rows) {
        EXPECT_EQ(Hex(At(image, 3, y)), Hex(colour)) << "row " << y;
    }
}

// The four states in "Crimson": border, inner border, colours at chosen rows.
const StateRow kCrimsonStates[] = {
    {ButtonState::Normal,
     0x6666AA,
     0,
     {{{1, 0x8787FF}, {14, 0x7878FF}, {15, 0x5555FF}, {28, 0x5555B5}}}},
    {ButtonState::Hover,
     0x6666AA,
     0,
     {{{1, 0x9898FF}, {14, 0x8989FF}, {15, 0x6666FF}, {28, 0x6666B5}}}},
    {ButtonState::Pressed,
     0x6666AA,
     0x444499,
     {{{2, 0x7575EE}, {14, 0x6767EE}, {15, 0x4444EE}, {27, 0x4444AA}}}},
    {ButtonState::Disabled,
     0x9F9F9F,
     0,
     {{{1, 0xE1E1E1}, {14, 0xD2D2D2}, {15, 0xD1D1D1}, {28, 0xC1C1C1}}}},
};

TEST_F(PaintersTest, ButtonStatesPaintTheirGradientAndOutlines) {
    // Skin 1 is the palette that kCrimsonStates was worked out for; the fixture restores skin 0
    // afterwards.
    SelectSkin(1);
    for (const StateRow& row : kCrimsonStates) {
        SCOPED_TRACE(static_cast<int>(row.state));
        QImage canvas = Blank(110, 30);
        // An empty caption leaves only the outlines and the gradient, so every pixel can be
        // predicted.
        DrawButton(canvas, row.state, QString());
        CheckButtonPicture(canvas, row);
    }
}

TEST_F(PaintersTest, CaptionButtonsHaveOnlyTheOuterOutline) {
    SelectSkin(1);
    // row is a copy, so its inner border and sample rows can be changed for each case without
    // touching the shared table.
    for (StateRow row : kCrimsonStates) {
        SCOPED_TRACE(static_cast<int>(row.state));
        // Even in the pressed state a caption button has no inner ring, so only the outer border
        // is expected.
        row.innerBorder = 0;
        QImage caption = Blank(24, 30);
        DrawCaptionButton(caption, row.state, QString());
        QImage button = Blank(24, 30);
        DrawButton(button, row.state, QString());
        // The same gradient as the text button, row by row.
        for (int y = 2; y < 28; ++y) {
            EXPECT_EQ(Hex(At(caption, 5, y)), Hex(At(button, 5, y))) << y;
        }
        // Row 1 of the caption button has no clean counterpart in the pressed text button, so its
        // colour is taken from the caption button itself; the picture check then still requires it
        // to fill the row.
        row.rows = {{{1, At(caption, 5, 1)},
                     {14, At(button, 5, 14)},
                     {15, At(button, 5, 15)},
                     {27, At(button, 5, 27)}}};
        CheckButtonPicture(caption, row);
    }
}

struct CaptionRow {
    // How one state draws its caption: haloed or plain, with the halo colour and the text colour.
    ButtonState state;
    bool haloed;
    SkinColour halo;
    SkinColour text;
};

// The button with a caption is the button without one plus the caption,
// centred, in the state's colours.
void CheckCaption(bool captionButton, const CaptionRow& row, QSize size, const QString& caption) {
    // Caption buttons draw the mapped glyphs in the symbol font; text buttons draw the caption as
    // given in the text font.
    const QFont font = SkinFont(captionButton ? FontSymbols : FontText);
    const QString drawn = captionButton ? SymbolGlyphs(caption) : caption;
    QImage actual = Blank(size.width(), size.height());
    QImage expected = Blank(size.width(), size.height());
    if (captionButton) {
        DrawCaptionButton(actual, row.state, caption);
        DrawCaptionButton(expected, row.state, QString());
    } else {
        DrawButton(actual, row.state, caption);
        DrawButton(expected, row.state, QString());
    }
    // The copy is taken before the caption is added, so the ink check below measures only the
    // caption.
    const QImage withoutCaption = expected;
    // The caption is centred on the whole button by its measured extent.
    const QPoint at = CentredTextPosition(size, TextExtent(font, drawn));
    if (row.haloed) {
        DrawHaloText(expected, font, at, drawn, row.halo, row.text);
    } else {
        DrawTextAt(expected, font, at, drawn, row.text);
    }
    // The single painter call must equal the bare button plus the caption pixel for pixel, which
    // pins both the painting order and the colours.
    EXPECT_EQ(FirstDifference(actual, expected), "");
    // Guards against passing when neither picture has any caption at all.
    EXPECT_FALSE(InkBox(actual, withoutCaption).isEmpty()) << "no caption drawn";
}

TEST_F(PaintersTest, ButtonCaptionsAreCentredInTheStateColours) {
    SelectSkin(1);
    // In skin 1, normal and hover captions are white with a halo, pressed captions are drawn once
    // in white, and disabled captions are drawn once in grey.
    const CaptionRow rows[] = {
        {ButtonState::Normal, true, 0x6666AA, 0xFFFFFF}, // halo NormalBorder
        {ButtonState::Hover, true, 0x6666FF, 0xFFFFFF},  // halo HoverMid2
        {ButtonState::Pressed, false, 0, 0xFFFFFF},      // once, PressedText
        {ButtonState::Disabled, false, 0, 0x888888},     // once, DisabledText
    };
    for (const CaptionRow& row : rows) {
        // The odd size 91x31 exercises centring with odd halves as well as the even 110x30.
        for (const QSize size : {QSize(110, 30), QSize(91, 31)}) {
            SCOPED_TRACE(static_cast<int>(row.state));
            CheckCaption(false, row, size, QStringLiteral("Сваляне"));
        }
    }
}

TEST_F(PaintersTest, CaptionButtonGlyphsHaveADarkGreyHalo) {
    SelectSkin(1);
    // Every enabled state uses the same dark grey halo and white glyph; disabled glyphs are drawn
    // once in 0x888888.
    const CaptionRow rows[] = {
        {ButtonState::Normal, true, 0x555555, 0xFFFFFF},
        {ButtonState::Hover, true, 0x555555, 0xFFFFFF},
        {ButtonState::Pressed, true, 0x555555, 0xFFFFFF},
        {ButtonState::Disabled, false, 0, 0x888888},
    };
    for (const CaptionRow& row : rows) {
        for (const char* symbol : {"6", "0", "r"}) {
            SCOPED_TRACE(std::string(symbol) + " in state " +
                         std::to_string(static_cast<int>(row.state)));
            // Each symbol character goes through SymbolGlyphs inside CheckCaption before it is
            // measured and centred.
            CheckCaption(true, row, QSize(24, 21), QString::fromLatin1(symbol));
        }
    }
}

TEST_F(PaintersTest, UnknownStatesLeaveTheCanvasAsItWas) {
    // Each value is cast to ButtonState; both painters must then leave the canvas exactly as it
    // was, caption and all.
    for (const int state : {4, -1, 100}) {
        SCOPED_TRACE(state);
        QImage canvas = Blank(70, 30);
        // Painting a hover button first gives a full picture that any stray write would change.
        DrawButton(canvas, ButtonState::Hover, QStringLiteral("Стоп"));
        const QImage before = canvas;
        DrawButton(canvas, static_cast<ButtonState>(state), QStringLiteral("Стоп"));
        EXPECT_EQ(FirstDifference(canvas, before), "");
        DrawCaptionButton(canvas, static_cast<ButtonState>(state), QStringLiteral("r"));
        EXPECT_EQ(FirstDifference(canvas, before), "");
    }
}

TEST_F(PaintersTest, CaptionWiderThanTheButtonIsClippedOnBothSides) {
    // Twelve wide letters are wider than the 40-pixel button, so the centred position is negative.
    // The ink must reach both edge columns, 0 and 39, which shows the text is clipped at the
    // canvas rather than shifted inside it.
    const QString caption = QStringLiteral("WWWWWWWWWWWW");
    QImage canvas = Blank(40, 30);
    DrawButton(canvas, ButtonState::Normal, caption);
    QImage bare = Blank(40, 30);
    DrawButton(bare, ButtonState::Normal, QString());
    const QRect ink = InkBox(canvas, bare);
    EXPECT_EQ(ink.left(), 0);
    EXPECT_EQ(ink.right(), 39);
    EXPECT_LT(CentredTextPosition(QSize(40, 30), TextExtent(SkinFont(FontText), caption)).x(), 0);
    // 0x9F9F9F is the normal border of skin 0, which the fixture selected. The full comparison
    // shows that the clipped caption is otherwise the usual centred, haloed text.
    CheckCaption(false, {ButtonState::Normal, true, 0x9F9F9F, 0xFFFFFF}, QSize(40, 30), caption);
}

TEST_F(PaintersTest, AButtonIsRepaintedWholeOverItsOldPicture) {
    // Starting from a pressed button with a caption, repainting it as normal must reach every
    // pixel. The result must equal a normal button drawn on white, so neither the old caption, the
    // inner ring nor the marker background may show through.
    QImage canvas = Blank(70, 30);
    DrawButton(canvas, ButtonState::Pressed, QStringLiteral("Стоп"));
    DrawButton(canvas, ButtonState::Normal, QString());
    QImage fresh = Blank(70, 30, 0xFFFFFF);
    DrawButton(fresh, ButtonState::Normal, QString());
    EXPECT_EQ(FirstDifference(canvas, fresh), "");
}

// ---------------------------------------------------------------------------
// Progress bar ("Original" colours)

// Colours of the filled and the empty part at chosen rows.
struct BarRow {
    int y;
    SkinColour fill;
    SkinColour empty;
};
// Rows 2 to 20 lie inside the rim, where each column of the filled part has the fill colour and
// each column of the empty part has the empty colour.
constexpr BarRow kBarRows[] = {
    {2, 0xF0F0ED, 0xD0D0CF},
    {10, 0xE9E9D9, 0xC6C6C1},
    {15, 0xE4E4CC, 0xC1C1B9},
    {20, 0xDFDFBF, 0xBBBBB0},
};
constexpr SkinColour kBarBorder = 0x9F9F9F; // ProgressBorder
constexpr SkinColour kBarRim = 0xF2F2F2;    // ProgressFillTop

TEST_F(PaintersTest, ProgressBarPartsEdgeLineAndOutlines) {
    struct Case {
        int percent;
        int filled;
        bool edge;
    };
    // The filled count is 254 x percent / 100 rounded to nearest: 1% gives 2.54, expected 3, and
    // 99% gives 251.46, expected 251. The filled part covers columns 1 to filled - 1, with its
    // first and last columns in the rim colour. For 1-99% a border-coloured line stands at column
    // filled; at 0% and 100% there is none.
    const Case cases[] = {
        {0, 0, false}, {1, 3, true}, {50, 127, true}, {99, 251, true}, {100, 254, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        QImage bar;
        // true gives the bar without its percentage text; the text tests below compare it with the
        // false variant.
        DrawProgressBar(bar, c.percent, true);
        ASSERT_EQ(bar.size(), QSize(254, 30));
        // The border of the whole bar.
        for (int x = 0; x < 254; ++x) {
            ASSERT_EQ(Hex(At(bar, x, 0)), Hex(kBarBorder)) << x;
            ASSERT_EQ(Hex(At(bar, x, 29)), Hex(kBarBorder)) << x;
        }
        for (int y = 0; y < 30; ++y) {
            ASSERT_EQ(Hex(At(bar, 0, y)), Hex(kBarBorder)) << y;
            ASSERT_EQ(Hex(At(bar, 253, y)), Hex(kBarBorder)) << y;
        }
        // Chosen rows, column by column.
        for (const BarRow& row : kBarRows) {
            for (int x = 1; x < 253; ++x) {
                // The rim colour at columns 1 and filled - 1 overrides the fill, and the edge line
                // overrides both.
                SkinColour expected = x < c.filled ? row.fill : row.empty;
                if (x < c.filled && (x == 1 || x == c.filled - 1)) {
                    expected = kBarRim;
                }
                if (c.edge && x == c.filled) {
                    expected = kBarBorder;
                }
                ASSERT_EQ(Hex(At(bar, x, row.y)), Hex(expected)) << "x " << x << " y " << row.y;
            }
        }
        // The rim's top and bottom rows over the filled part, and the edge
        // line from top to bottom.
        for (int x = 1; x < c.filled && x < 253; ++x) {
            ASSERT_EQ(Hex(At(bar, x, 1)), Hex(kBarRim)) << x;
            ASSERT_EQ(Hex(At(bar, x, 28)), Hex(kBarRim)) << x;
        }
        if (c.edge) {
            // The edge line covers the border rows too, from row 0 to row 29.
            for (int y = 0; y < 30; ++y) {
                ASSERT_EQ(Hex(At(bar, c.filled, y)), Hex(kBarBorder)) << y;
            }
        }
    }
}

TEST_F(PaintersTest, ProgressTextBesideTheEdgeOrHaloedAtTheEndOfTheFill) {
    const QFont font = SkinFont(FontBold);
    struct Case {
        int percent;
        bool inside;
        int x; // for text inside: the column just after its last pixel
    };
    // Outside text starts 4 pixels past the filled part: 0 + 4, 3 + 4 and 127 + 4. Inside text
    // ends 4 pixels before the edge line (251 - 4 = 247), or before the right end of the bar (254
    // - 4 = 250).
    const Case cases[] = {
        {0, false, 4},    // no filled part
        {1, false, 7},    // filled 3
        {50, false, 131}, // filled 127
        {99, true, 247},  // filled 251: ends 4 before the edge
        {100, true, 250}, // ends 4 before the right edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        const QString text = QString::number(c.percent) + "%";
        const QSize extent = TextExtent(font, text);
        QImage bar;
        DrawProgressBar(bar, c.percent, false);
        QImage expected;
        DrawProgressBar(expected, c.percent, true);
        const QImage bare = expected;
        // The text is centred vertically on row 15 using half its extent height, rounded down.
        const int ty = 15 - extent.height() / 2;
        // Inside text has a halo in 0xDFDFBF, the fill colour of row 20, and grey text; outside
        // text is drawn once in a darker grey.
        if (c.inside) {
            DrawHaloText(expected, font, QPoint(c.x - extent.width(), ty), text, 0xDFDFBF,
                         0x999999);
        } else {
            DrawTextAt(expected, font, QPoint(c.x, ty), text, 0x666666);
        }
        EXPECT_EQ(FirstDifference(bar, expected), "");
        // Measured against the bar without text, so the ink box holds only the text and its halo.
        const QRect ink = InkBox(bar, bare);
        ASSERT_FALSE(ink.isEmpty());
        if (!c.inside) {
            EXPECT_GE(ink.left(), c.x);
        } else {
            EXPECT_LE(ink.right(), c.x);
        }
    }
}

// Over all percentages: the text stays on the empty part only while it
// leaves more than 4 pixels free on both of its sides there.
TEST_F(PaintersTest, ProgressTextMovesInsideWhenTheEmptyPartIsTooNarrow) {
    const QFont font = SkinFont(FontBold);
    int outsideCount = 0;
    int insideCount = 0;
    // 0% and 100% are left out because neither has an edge line to measure from.
    for (int percent = 1; percent < 100; ++percent) {
        SCOPED_TRACE(percent);
        QImage bar;
        DrawProgressBar(bar, percent, false);
        QImage bare;
        DrawProgressBar(bare, percent, true);
        int edge = 0;
        // The first border-coloured column of row 15 after the left border is the edge line.
        for (int x = 1; x < 253 && edge == 0; ++x) {
            if (At(bare, x, 15) == kBarBorder) {
                edge = x;
            }
        }
        ASSERT_GT(edge, 0);
        // rest counts the columns from the edge line to the bar's right end.
        const int rest = 254 - edge;
        const int width = TextExtent(font, QString::number(percent) + "%").width();
        const QRect ink = InkBox(bar, bare);
        ASSERT_FALSE(ink.isEmpty());
        // A 4-pixel gap on each side of the text makes 8; the text stays outside only when it fits
        // strictly within rest together with both gaps.
        if (width + 8 < rest) {
            ++outsideCount;
            EXPECT_GE(ink.left(), edge + 4);
        } else {
            ++insideCount;
            EXPECT_LE(ink.right(), edge - 4);
        }
    }
    // Both counts must be non-zero, so the sweep really crosses from outside text to inside text.
    EXPECT_GT(outsideCount, 0);
    EXPECT_GT(insideCount, 0);
}

TEST_F(PaintersTest, ProgressOutsideTheRangeIsDrawnAsItsNearestEnd) {
    struct Case {
        int percent;
        int drawnAs;
    };
    // Below 0 must draw as 0% and above 100 as 100%, compared over the whole picture, text
    // included.
    for (const Case c : {Case{-5, 0}, Case{-1000, 0}, Case{101, 100}, Case{150, 100}}) {
        SCOPED_TRACE(c.percent);
        QImage bar;
        DrawProgressBar(bar, c.percent, false);
        QImage expected;
        DrawProgressBar(expected, c.drawnAs, false);
        EXPECT_EQ(FirstDifference(bar, expected), "");
    }
}

TEST_F(PaintersTest, ProgressCanvasIsMadeTheBarsSize) {
    // A null canvas, a too-small one and one in the wrong format are each replaced by a 254x30
    // RGB32 image. Column 127 at 50% is the edge line, which shows the bar was drawn and not just
    // resized.
    for (QImage canvas :
         {QImage(), QImage(10, 10, QImage::Format_RGB32), QImage(254, 30, QImage::Format_ARGB32)}) {
        DrawProgressBar(canvas, 50, true);
        EXPECT_EQ(canvas.size(), QSize(254, 30));
        EXPECT_EQ(canvas.format(), QImage::Format_RGB32);
        EXPECT_EQ(Hex(At(canvas, 127, 15)), Hex(kBarBorder));
    }
}

// ---------------------------------------------------------------------------
// Skin images ("Original" colours)

TEST_F(PaintersTest, SkinImagesHaveTheirSizesAndGradients) {
    // Renders with skin 0, selected by the fixture, so the expected colours are that skin's.
    RenderSkinImages();
    struct Case {
        int number;
        QSize size;
        std::vector<std::pair<int, SkinColour>> rows;
    };
    // Each image is a vertical gradient. The sampled rows give its two ends and, for the title
    // bar, the jump between rows 12 and 13.
    const Case cases[] = {
        {ImageBandTop, {361, 9}, {{0, 0xF2F2F2}, {8, 0xECECE3}}},
        {ImageBandLeft, {10, 40}, {{0, 0xF2F2F2}, {39, 0xD0D0CE}}},
        {ImageBandRight, {11, 40}, {{0, 0xF2F2F2}, {39, 0xD0D0CE}}},
        {ImageBandBottom, {340, 11}, {{0, 0xDBDBC3}, {10, 0xCFCFCF}}},
        {ImageTitleBar, {275, 24}, {{0, 0xFFFFEE}, {12, 0xE0E0D0}, {13, 0xCFCFBF}, {23, 0xCCCCBB}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const QImage& image = SkinImage(c.number);
        ASSERT_EQ(image.size(), c.size);
        for (const auto& [y, colour] : c.rows) {
            EXPECT_EQ(Hex(At(image, 0, y)), Hex(colour)) << "row " << y;
        }
        // Every row is one colour, over the whole width.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 1; x < image.width(); ++x) {
                ASSERT_EQ(At(image, x, y), At(image, 0, y)) << x << ", " << y;
            }
        }
    }
    // Numbers that match no skin image give a null QImage.
    EXPECT_TRUE(SkinImage(99).isNull());
    EXPECT_TRUE(SkinImage(105).isNull());
}

TEST_F(PaintersTest, RefreshSkinRepaintsTheImagesBeforeCallingTheWindowHook) {
    RenderSkinImages();
    int calls = 0;
    SkinColour titleSeenByHook = 0;
    // The hook reads the title bar image when it runs, so its value shows whether the images were
    // re-rendered before the call.
    SetSkinRepaintHook([&] {
        ++calls;
        titleSeenByHook = At(SkinImage(ImageTitleBar), 0, 0);
    });
    SelectSkin(1);
    // Selecting the skin triggers nothing on its own; RefreshSkin re-renders the images and then
    // calls the hook once.
    RefreshSkin();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Hex(titleSeenByHook), "8888FF"); // "Crimson" TitleTop
    // Confirming the skin that is already current still redraws.
    RefreshSkin();
    EXPECT_EQ(calls, 2);
    // With the hook cleared, RefreshSkin still re-renders the images, so the title shows skin 0
    // again, but no call is counted.
    SetSkinRepaintHook(nullptr);
    SelectSkin(0);
    RefreshSkin();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Hex(At(SkinImage(ImageTitleBar), 0, 0)), "FFFFEE");
}

// ---------------------------------------------------------------------------
// Every skin, every painter

TEST_F(PaintersTest, EverySkinShowsItsColoursInEveryPainter) {
    struct Row {
        int index;
        SkinColour normalBorder, normalMid2, hoverBorder, hoverMid2, pressedBorder, pressedMid2,
            pressedBottom, progressBorder, progressFillTop, titleTop, bandTop, bandBottom;
    };
    const Row rows[] = {
        {0, 0x9F9F9F, 0xCFCFBF, 0x9F9F9F, 0xCFCFBF, 0x9F9F9F, 0xCFCFBF, 0xFFFFEE, 0x9F9F9F,
         0xF2F2F2, 0xFFFFEE, 0xF2F2F2, 0xCFCFCF},
        {1, 0x6666AA, 0x5555FF, 0x6666AA, 0x6666FF, 0x6666AA, 0x4444EE, 0x444499, 0x6666AA,
         0xAAAACC, 0x8888FF, 0xAAAAFF, 0x6666FF},
        {2, 0xBB3333, 0xEE6666, 0xBB3333, 0xFF6666, 0xBB3333, 0xDD5555, 0x995555, 0xAA6666,
         0xF2F2F2, 0xFF8888, 0xFF8888, 0xCC5555},
        {3, 0x7F7F7F, 0x808080, 0x9F9F9F, 0x909090, 0x7F7F7F, 0x8F8F8F, 0xAFAFAF, 0x9F9F9F,
         0xF2F2F2, 0xDDDDDD, 0xF2F2F2, 0xCFCFCF},
        {4, 0x4F9F4F, 0x77D077, 0x4F9F4F, 0x88E088, 0x4F9F4F, 0x66C066, 0x55AA55, 0x4F9F4F,
         0xAFF2AF, 0xAAFFAA, 0xAAFFAA, 0x66BB66},
        {5, 0x4F7F7F, 0x5FCFCF, 0x4F7F7F, 0x6FDFDF, 0x4FBFBF, 0x4FBFBF, 0x3FAFAF, 0x4FBFBF,
         0xAFF2FF, 0xAFF2F2, 0xAFF2F2, 0x5FCFCF},
        {6, 0x3F8F7F, 0x70D0C0, 0x4F7F7F, 0x80E0D0, 0x3F8F7F, 0x70D0C0, 0x9FE2C2, 0x7F7F7F,
         0xAFFFDD, 0xAFF2D2, 0xAFF2D2, 0x5FFFCF},
    };
    for (const Row& row : rows) {
        // kSkinNames is indexed by skin number, giving each failure the skin's name.
        SCOPED_TRACE(std::string(kSkinNames[static_cast<std::size_t>(row.index)]));
        SelectSkin(row.index);
        struct Expect {
            ButtonState state;
            SkinColour border, mid2;
        };
        // Disabled buttons use the same grey border and middle colour in every skin.
        for (const Expect& e : {Expect{ButtonState::Normal, row.normalBorder, row.normalMid2},
                                Expect{ButtonState::Hover, row.hoverBorder, row.hoverMid2},
                                Expect{ButtonState::Pressed, row.pressedBorder, row.pressedMid2},
                                Expect{ButtonState::Disabled, 0x9F9F9F, 0xD1D1D1}}) {
            SCOPED_TRACE(static_cast<int>(e.state));
            QImage button = Blank(110, 30);
            DrawButton(button, e.state, QString());
            EXPECT_EQ(Hex(At(button, 0, 0)), Hex(e.border));
            EXPECT_EQ(Hex(At(button, 109, 29)), Hex(e.border));
            // Opposite corners give the border, and (5, 15), the first row of the lower half,
            // gives the second middle colour.
            EXPECT_EQ(Hex(At(button, 5, 15)), Hex(e.mid2));
            QImage caption = Blank(24, 30);
            DrawCaptionButton(caption, e.state, QString());
            // The top-right corner of the caption button must also have the border colour.
            EXPECT_EQ(Hex(At(caption, 23, 0)), Hex(e.border));
            EXPECT_EQ(Hex(At(caption, 5, 15)), Hex(e.mid2));
        }
        QImage pressed = Blank(110, 30);
        DrawButton(pressed, ButtonState::Pressed, QString());
        // (1, 5) lies on the pressed button's inner ring, whose colour is the skin's pressed
        // bottom entry.
        EXPECT_EQ(Hex(At(pressed, 1, 5)), Hex(row.pressedBottom));

        QImage bar;
        DrawProgressBar(bar, 50, true);
        EXPECT_EQ(Hex(At(bar, 0, 0)), Hex(row.progressBorder));
        // At 50% column 127 is the edge line, and (1, 10) is the rim column of the filled part.
        EXPECT_EQ(Hex(At(bar, 127, 15)), Hex(row.progressBorder));
        EXPECT_EQ(Hex(At(bar, 1, 10)), Hex(row.progressFillTop));

        RenderSkinImages();
        // Column 5 is away from any edge. The top row is sampled, except for the bottom band,
        // whose last row, 10, is sampled.
        EXPECT_EQ(Hex(At(SkinImage(ImageTitleBar), 5, 0)), Hex(row.titleTop));
        EXPECT_EQ(Hex(At(SkinImage(ImageBandTop), 5, 0)), Hex(row.bandTop));
        EXPECT_EQ(Hex(At(SkinImage(ImageBandLeft), 5, 0)), Hex(row.bandTop));
        EXPECT_EQ(Hex(At(SkinImage(ImageBandBottom), 5, 10)), Hex(row.bandBottom));
    }
}

TEST_F(PaintersTest, WithoutASkinEverythingIsBlackButTheFixedHalo) {
    // With the palette cleared, the negative index and 7 must both leave no skin selected rather
    // than pick a default.
    ClearCurrentPalette();
    SelectSkin(-1);
    SelectSkin(7);

    QImage bar;
    DrawProgressBar(bar, 50, false);
    QImage button = Blank(110, 30);
    DrawButton(button, ButtonState::Normal, QStringLiteral("Сваляне"));
    for (const QImage* image : {&bar, &button}) {
        // The bar and the captioned button come out entirely black, text included.
        EXPECT_EQ(FirstDifference(*image, Blank(image->width(), image->height(), 0)), "");
    }

    // The glyph keeps its fixed dark grey halo around a black glyph.
    QImage caption = Blank(24, 21);
    DrawCaptionButton(caption, ButtonState::Normal, QStringLiteral("r"));
    // The corners of the caption button are black too.
    EXPECT_EQ(Hex(At(caption, 0, 0)), "000000");
    EXPECT_EQ(Hex(At(caption, 1, 1)), "000000");
    // Only the halo keeps its 0x555555; the glyph drawn on top is black.
    CheckCaption(true, {ButtonState::Normal, true, 0x555555, 0x000000}, QSize(24, 21),
                 QStringLiteral("r"));

    RenderSkinImages();
    const QImage& title = SkinImage(ImageTitleBar);
    // Skin images rendered without a palette are black as well.
    EXPECT_EQ(FirstDifference(title, Blank(title.width(), title.height(), 0)), "");
}

// The worker draws the progress bar while the GUI thread changes the skin:
// each drawing uses the colours of one skin.
TEST_F(PaintersTest, ProgressDrawingOnAnotherThreadUsesOneSkinPerDrawing) {
    SelectSkin(1);
    // done is atomic because the main thread polls it while the worker sets it. seen is written
    // only by the worker and read only after join.
    std::atomic<bool> done{false};
    std::vector<std::pair<SkinColour, SkinColour>> seen;
    std::thread worker([&] {
        QImage bar;
        for (int i = 0; i < 300; ++i) {
            // Percentages 1 to 100 always fill column 1, so (1, 10) is a rim pixel and (0, 0) is
            // the border.
            DrawProgressBar(bar, 1 + i % 100, false);
            seen.emplace_back(At(bar, 0, 0), At(bar, 1, 10));
        }
        done = true;
    });
    for (int i = 0; !done.load(); ++i) {
        // Switches between skins 1 and 2 as fast as possible until the worker finishes.
        SelectSkin(1 + i % 2);
    }
    worker.join();
    for (const auto& [border, rim] : seen) {
        // A pair mixing the two skins would mean one drawing took colours from both.
        const bool crimson = border == 0x6666AA && rim == 0xAAAACC;
        const bool laguna = border == 0xAA6666 && rim == 0xF2F2F2;
        EXPECT_TRUE(crimson || laguna) << Hex(border) << " " << Hex(rim);
    }
}

} // namespace
} // namespace tarnix
