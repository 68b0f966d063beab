// The skinned look: canvas buttons, caption buttons, the progress bar, the
// five gradient images of the window frame, the three fonts, and the raster
// primitives they are made of.
//
// Every painter draws into a QImage (Format_RGB32) that the window layer
// shows as a canvas's picture; a canvas keeps its picture between drawings,
// so a painter runs once per change of state, not on every repaint. Colours
// come from CurrentPalette() (skins.hpp), copied once at the start of every
// drawing, so a new skin shows at the next drawing.
//
// Drawing rules shared by all painters and by the frame:
// - Coordinates are pixels from the top-left corner of the surface. A
//   rectangle (x, y, w, h) covers columns x .. x+w-1 and rows y .. y+h-1;
//   whatever falls outside the surface is clipped. A rectangle with w <= 0 or
//   h <= 0 covers nothing.
// - Solid boxes, outlines (1 pixel along the inside edges of the rectangle),
//   lines (both end points included) and vertical gradients are written pixel
//   by pixel, so every pixel is exactly the colour these rules give.
// - Text is drawn with QPainter, transparent background, at the position of
//   its top-left corner; its width is the advance of the whole text and its
//   height the font's ascent + descent. Haloed text is drawn four times in
//   the halo colour at (x, y-1), (x-1, y), (x+1, y), (x, y+1), then once in
//   the text colour at (x, y). Centring uses integer division.
//
// Threads: the painters may run on any thread (the progress bar is drawn for
// the download worker). Drawings of the same QImage must not overlap; the
// owner of a canvas serialises them. The skin images and RefreshSkin belong
// to the GUI thread.
#pragma once

#include "gui/skins.hpp"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <span>

namespace tarnix {

// ---------------------------------------------------------------------------
// Raster primitives. They write into `image` only when it is Format_RGB32
// (any other image is converted to it first; a null image is left alone).

// Fills `box` with one colour.
void FillBox(QImage& image, const QRect& box, SkinColour colour);

// A 1-pixel border along the inside edges of `box`. A box 1 pixel wide or
// high is filled completely.
void DrawOutline(QImage& image, const QRect& box, SkinColour colour);

// A straight line from `from` to `to`, both end points included.
void DrawLine(QImage& image, QPoint from, QPoint to, SkinColour colour);

// The outline of `box` with its four corners rounded to quarter circles of
// `radius` pixels (0 gives a plain outline). The radius is limited to what
// fits into the box.
void DrawRoundedOutline(QImage& image, const QRect& box, int radius, SkinColour colour);

// An intermediate colour of a gradient, at `position` between 0 (start) and
// 1 (end).
struct GradientStop {
    double position;
    SkinColour colour;
};

// A vertical gradient: row y has the position p = (y - startRow) /
// (endRow - startRow), limited to 0..1 (0 for every row when the two rows are
// equal). The colour at p is interpolated channel by channel between the two
// neighbouring stops, rounded to the nearest integer; `start` is the stop at
// 0 and `end` the stop at 1, and a stop placed exactly at 0 or 1 takes their
// place. Columns do not matter. startRow may lie below endRow, and either
// may lie outside the filled box.
struct VerticalGradient {
    int startRow = 0;
    int endRow = 0;
    SkinColour start = 0;
    SkinColour end = 0;
    std::span<const GradientStop> stops = {}; // in ascending position
};

// The colour of row `row` of a gradient.
SkinColour GradientColourAt(const VerticalGradient& gradient, int row);

// Fills `box` row by row with the gradient.
void FillGradient(QImage& image, const QRect& box, const VerticalGradient& gradient);

// Width (advance of the whole text) and height (ascent + descent) of a text.
QSize TextExtent(const QFont& font, const QString& text);

// The top-left corner that centres a text of size `text` on a surface of size
// `surface`: (w / 2 - textWidth / 2, h / 2 - textHeight / 2), integer
// divisions. Negative when the text is larger than the surface.
QPoint CentredTextPosition(QSize surface, QSize text);

// Text in one colour with its top-left corner at `topLeft`.
void DrawTextAt(QImage& image, const QFont& font, QPoint topLeft, const QString& text,
                SkinColour colour);

// Haloed text: four times in `halo` around `topLeft`, then once in `colour`.
void DrawHaloText(QImage& image, const QFont& font, QPoint topLeft, const QString& text,
                  SkinColour halo, SkinColour colour);

// ---------------------------------------------------------------------------
// Fonts, by number. Created once (CreateSkinFonts, or on first use) and never
// changed. Each asks for "Tahoma" and takes what fontconfig substitutes;
// point sizes become pixel heights with the primary screen's vertical DPI
// (size * dpi / 72, rounded; 96 DPI without a screen).

enum SkinFontId : int {
    FontBold = 0,    // 10 pt bold: frame title, progress percentage
    FontText = 1,    // 11 pt regular: link field, captions of text buttons
    FontSymbols = 2, // 10 pt bold: glyphs of the caption buttons (see SymbolGlyphs)
};

// Creates the three fonts; call once on the GUI thread at start.
void CreateSkinFonts();

// A copy of font `number`; FontText for an unknown number.
QFont SkinFont(int number);

// The caption of a caption button as it is drawn: the symbol characters "6"
// (down-pointing triangle), "0" (minimise bar) and "r" (close cross) become
// U+25BC, U+2581 and U+2715; any other character stays as it is.
QString SymbolGlyphs(const QString& caption);

// ---------------------------------------------------------------------------
// Buttons.

enum class ButtonState : int {
    Normal = 0,   // idle look
    Hover = 1,    // the mouse is over the button
    Pressed = 2,  // the left mouse button is held down on it
    Disabled = 3, // the button does not react
};

// Paints a text button over the whole canvas (its current size): a vertical
// gradient in the state's colours (stops 0.49 and 0.5 make a sharp step
// between the halves; disabled has none), the state's outline (pressed adds
// an inner one in PressedBottom) and `caption` centred in FontText, haloed in
// the normal and hover states. Any other state value leaves the canvas as it
// was.
void DrawButton(QImage& canvas, ButtonState state, const QString& caption);

// The same for a caption button of the title bar: `caption` is its symbol
// character ("6", "0" or "r", see SymbolGlyphs) in FontSymbols, haloed in
// 555555 except when disabled; the pressed state has only the outer outline.
void DrawCaptionButton(QImage& canvas, ButtonState state, const QString& caption);

// ---------------------------------------------------------------------------
// Progress bar.

inline constexpr int kProgressBarWidth = 254;
inline constexpr int kProgressBarHeight = 30;

// Paints the whole progress bar into `canvas` (made 254 x 30 RGB32 first
// when it is not): the filled part, percent * 2.54 rounded pixels wide, the
// empty rest, the edge line between them when 0 < percent < 100, the
// percentage text unless `hideText` (beside the edge on the empty part when
// it fits, otherwise haloed at the end of the filled part), the light inner
// rim of the filled part and the border. A percentage outside 0..100 is
// drawn as the nearer of 0 and 100.
void DrawProgressBar(QImage& canvas, int percent, bool hideText);

// ---------------------------------------------------------------------------
// Skin images: the gradients that the frame pastes onto the main window.

enum SkinImageId : int {
    ImageBandTop = 100,    // 361 x 9,  placed at (0, 24)
    ImageBandLeft = 101,   // 10 x 40,  placed at (0, 24)
    ImageBandRight = 102,  // 11 x 40,  placed at (350, 24)
    ImageBandBottom = 103, // 340 x 11, placed at (10, 55)
    ImageTitleBar = 104,   // 275 x 24, placed at (0, 0) and (345, 0)
};

// Creates the five images with their sizes, black. GUI thread.
void CreateSkinImages();

// Paints the five images from the current palette (creating them first when
// needed): the band gradient BandTop -> BandMid -> BandBottom behind the link
// field, and the title bar gradient. GUI thread.
void RenderSkinImages();

// Image `number` (100-104); a null image for any other number or before the
// images are created. GUI thread.
const QImage& SkinImage(int number);

// ---------------------------------------------------------------------------
// Skin change.

// What the window layer does after the images are repainted on a skin
// change, in this order: DrawProgressBar(0, hidden) on the progress canvas;
// invalidate the whole main window so that the frame is painted anew; caption
// buttons Minimize, Close, Menu painted Normal; Download, Update, Settings
// painted Normal and Stop Disabled (each shown again after painting).
void SetSkinRepaintHook(std::function<void()> hook);

// Redraws everything skinned after SelectSkin: RenderSkinImages, then the
// repaint hook (if one is set). GUI thread.
void RefreshSkin();

} // namespace tarnix
