// Raster drawing: boxes, outlines, lines, gradients and text written into a
// QImage, the primitives every skinned painter is made of.
//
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

#include <span>

namespace tarnix {

// Makes `image` writable pixel by pixel (Format_RGB32); false for a null image.
bool PrepareImage(QImage& image);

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

} // namespace tarnix
