/*
 * Implements the raster primitives for skinned drawing. Each public drawer first calls
 * PrepareImage so that the image is RGB32. Box-shaped fills are clipped to the image and written
 * row by row through FillRaw, and single points go through PutPixel, which drops any point off the
 * image. Gradient rows get their colour from GradientColourAt, which blends channels with Mix.
 * Plain and haloed text share DrawTextPasses, which draws through QPainter. No state is kept
 * between calls.
 */
#include "gui/raster.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tarnix {
namespace {

// The part of `box` that lies on the image.
QRect Clipped(const QImage& image, const QRect& box) {
    // An empty or negative box yields a null rectangle, which FillRaw skips.
    if (box.width() <= 0 || box.height() <= 0) {
        return {};
    }
    return box.intersected(image.rect());
}

// Lines and arcs can run past the image; out-of-range points are dropped one by one.
void PutPixel(QImage& image, int x, int y, QRgb rgb) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
        return;
    }
    // Writes one 32-bit word, so the image must already be RGB32.
    reinterpret_cast<QRgb*>(image.scanLine(y))[x] = rgb;
}

// Fills `area` (already clipped) of a prepared image.
void FillRaw(QImage& image, const QRect& area, QRgb rgb) {
    if (area.isEmpty()) {
        return;
    }
    // QRect's right() and bottom() are inclusive, hence the + 1 on the end of each row.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row + area.left(), row + area.right() + 1, rgb);
    }
}

int Channel(SkinColour colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

// Only the three channels at shifts 0, 8 and 16 are blended; higher bits of the result stay 0. A
// channel going from 0 to 255 at t = 0.5 gives 127.5, which lround takes to 128.
SkinColour Mix(SkinColour from, SkinColour to, double t) {
    SkinColour result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = Channel(from, shift);
        const double b = Channel(to, shift);
        const long value = std::lround(a + (b - a) * t);
        result |= static_cast<SkinColour>(std::clamp(value, 0L, 255L)) << shift;
    }
    return result;
}

// Text at `topLeft` in `colour`, first four times around it in `halo` when
// `haloed`.
void DrawTextPasses(QImage& image, const QFont& font, QPoint topLeft, const QString& text,
                    bool haloed, SkinColour halo, SkinColour colour) {
    if (text.isEmpty() || !PrepareImage(image)) {
        return;
    }
    QPainter painter(&image);
    painter.setFont(font);
    painter.setBackgroundMode(Qt::TransparentMode);
    // drawText places the baseline at y, so the ascent is added to put the text's top at
    // topLeft.y.
    const int ascent = QFontMetrics(font).ascent();
    auto draw = [&](int x, int y, SkinColour c) {
        painter.setPen(QColor::fromRgb(ToQRgb(c)));
        painter.drawText(QPoint(x, y + ascent), text);
    };
    const int x = topLeft.x();
    const int y = topLeft.y();
    // The halo passes come first so that the text colour lies on top.
    if (haloed) {
        draw(x, y - 1, halo);
        draw(x - 1, y, halo);
        draw(x + 1, y, halo);
        draw(x, y + 1, halo);
    }
    draw(x, y, colour);
}
} // namespace

// Makes `image` writable pixel by pixel; false for a null image.
bool PrepareImage(QImage& image) {
    if (image.isNull()) {
        return false;
    }
    // Converts in place, so the caller's image changes format.
    if (image.format() != QImage::Format_RGB32) {
        image.convertTo(QImage::Format_RGB32);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Raster primitives

void FillBox(QImage& image, const QRect& box, SkinColour colour) {
    if (!PrepareImage(image)) {
        return;
    }
    FillRaw(image, Clipped(image, box), ToQRgb(colour));
}

// Four one-pixel strips, each clipped on its own, so a box partly off the image keeps its visible
// edges. In a box one pixel wide, left and right coincide.
void DrawOutline(QImage& image, const QRect& box, SkinColour colour) {
    if (!PrepareImage(image) || box.width() <= 0 || box.height() <= 0) {
        return;
    }
    const QRgb rgb = ToQRgb(colour);
    const int left = box.x();
    const int top = box.y();
    const int right = box.x() + box.width() - 1;
    const int bottom = box.y() + box.height() - 1;
    FillRaw(image, Clipped(image, QRect(left, top, box.width(), 1)), rgb);
    FillRaw(image, Clipped(image, QRect(left, bottom, box.width(), 1)), rgb);
    FillRaw(image, Clipped(image, QRect(left, top, 1, box.height())), rgb);
    FillRaw(image, Clipped(image, QRect(right, top, 1, box.height())), rgb);
}

// From (0,0) to (3,1): dx = 3, dy = -1, error = 2. The pixels come out as (0,0), (1,0), (2,1),
// (3,1): x steps each time, and y steps once, when twice the error (2) is at most dx.
void DrawLine(QImage& image, QPoint from, QPoint to, SkinColour colour) {
    if (!PrepareImage(image)) {
        return;
    }
    const QRgb rgb = ToQRgb(colour);
    // Bresenham: every step moves one pixel along the major axis.
    int x = from.x();
    int y = from.y();
    const int dx = std::abs(to.x() - x);
    const int dy = -std::abs(to.y() - y);
    const int stepX = x < to.x() ? 1 : -1;
    const int stepY = y < to.y() ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        PutPixel(image, x, y, rgb);
        if (x == to.x() && y == to.y()) {
            break;
        }
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

void DrawRoundedOutline(QImage& image, const QRect& box, int radius, SkinColour colour) {
    if (!PrepareImage(image) || box.width() <= 0 || box.height() <= 0) {
        return;
    }
    // The radius cannot exceed half the shorter side less one. For a 10 × 6 box and radius 5 it
    // becomes (6 - 1) / 2 = 2, and a negative radius becomes 0.
    const int r = std::clamp(radius, 0, (std::min(box.width(), box.height()) - 1) / 2);
    if (r == 0) {
        DrawOutline(image, box, colour);
        return;
    }
    const QRgb rgb = ToQRgb(colour);
    const int left = box.x();
    const int top = box.y();
    const int right = box.x() + box.width() - 1;
    const int bottom = box.y() + box.height() - 1;
    // Straight edges between the corner arcs.
    FillRaw(image, Clipped(image, QRect(QPoint(left + r, top), QPoint(right - r, top))), rgb);
    FillRaw(image, Clipped(image, QRect(QPoint(left + r, bottom), QPoint(right - r, bottom))), rgb);
    FillRaw(image, Clipped(image, QRect(QPoint(left, top + r), QPoint(left, bottom - r))), rgb);
    FillRaw(image, Clipped(image, QRect(QPoint(right, top + r), QPoint(right, bottom - r))), rgb);
    // Corner arcs: the midpoint circle, each octant point mirrored into the
    // quadrant that belongs to its corner.
    const int centreLeft = left + r;
    const int centreRight = right - r;
    const int centreTop = top + r;
    const int centreBottom = bottom - r;
    auto plot = [&](int a, int b) {
        PutPixel(image, centreLeft - a, centreTop - b, rgb);
        PutPixel(image, centreRight + a, centreTop - b, rgb);
        PutPixel(image, centreLeft - a, centreBottom + b, rgb);
        PutPixel(image, centreRight + a, centreBottom + b, rgb);
    };
    int a = 0;
    int b = r;
    // With r = 2 the loop yields the octant points (0,2) and (1,2), each also mirrored as (2,0)
    // and (2,1), and stops when a passes b. A point with a == b is plotted twice, with the same
    // result.
    int decision = 1 - r;
    while (a <= b) {
        plot(a, b);
        plot(b, a);
        ++a;
        if (decision < 0) {
            decision += 2 * a + 1;
        } else {
            --b;
            decision += 2 * (a - b) + 1;
        }
    }
}

// With startRow 0 and endRow 10, row 5 gives p = 0.5, and rows above 10 or below 0 stay at the
// ends. Several stops at 0 (or at 1) each overwrite the previous one, so the last one given wins.
SkinColour GradientColourAt(const VerticalGradient& gradient, int row) {
    double p = 0.0;
    if (gradient.endRow != gradient.startRow) {
        p = static_cast<double>(row - gradient.startRow) /
            static_cast<double>(gradient.endRow - gradient.startRow);
        p = std::clamp(p, 0.0, 1.0);
    }
    // The stops in order, the start colour at 0 and the end colour at 1; a
    // stop at 0 or 1 replaces them.
    std::vector<GradientStop> points;
    points.reserve(gradient.stops.size() + 2);
    points.push_back({0.0, gradient.start});
    GradientStop last{1.0, gradient.end};
    for (const GradientStop& stop : gradient.stops) {
        if (stop.position <= 0.0) {
            points.front().colour = stop.colour;
        } else if (stop.position >= 1.0) {
            last.colour = stop.colour;
        } else {
            points.push_back(stop);
        }
    }
    points.push_back(last);
    // Ascending order is not enforced on the input, so the points are sorted here. The stable sort
    // keeps stops at an equal position in their given order.
    std::stable_sort(
        points.begin(), points.end(),
        [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
    // Takes the first segment that ends at or after p. With one stop M at 0.5, p = 0.25 blends
    // start and M at t = 0.5.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const GradientStop& from = points[i];
        const GradientStop& to = points[i + 1];
        if (p <= to.position) {
            const double span = to.position - from.position;
            // A segment of zero length between stops at the same position yields its later colour.
            const double t = span > 0.0 ? (p - from.position) / span : 1.0;
            return Mix(from.colour, to.colour, std::clamp(t, 0.0, 1.0));
        }
    }
    return points.back().colour;
}

void FillGradient(QImage& image, const QRect& box, const VerticalGradient& gradient) {
    if (!PrepareImage(image)) {
        return;
    }
    const QRect area = Clipped(image, box);
    if (area.isEmpty()) {
        return;
    }
    // The colour depends on the image row y, not on the row within the box, so adjacent boxes with
    // one gradient join without a seam.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        FillRaw(image, QRect(area.left(), y, area.width(), 1),
                ToQRgb(GradientColourAt(gradient, y)));
    }
}

QSize TextExtent(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// A 41 × 13 text on a 76 × 25 surface goes to (38 - 20, 12 - 6) = (18, 6).
QPoint CentredTextPosition(QSize surface, QSize text) {
    return {surface.width() / 2 - text.width() / 2, surface.height() / 2 - text.height() / 2};
}

void DrawTextAt(QImage& image, const QFont& font, QPoint topLeft, const QString& text,
                SkinColour colour) {
    // The halo colour is unused when haloed is false.
    DrawTextPasses(image, font, topLeft, text, false, 0, colour);
}

void DrawHaloText(QImage& image, const QFont& font, QPoint topLeft, const QString& text,
                  SkinColour halo, SkinColour colour) {
    DrawTextPasses(image, font, topLeft, text, true, halo, colour);
}

} // namespace tarnix
