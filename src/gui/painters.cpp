/*
 * Software-renders the skin onto RGB32 QImages from the current palette. Raster primitives (boxes,
 * outlines, Bresenham lines, rounded outlines, multi-stop vertical gradients and haloed text)
 * build the text buttons, caption buttons, progress bar and five band and title images. Each
 * primitive first converts its image to RGB32 and clips to it, so callers may pass boxes that run
 * off the image. Fonts, images and the repaint hook live in function-local statics: fonts are made
 * once, images on first render. RefreshSkin re-renders the images and then runs the hook set by
 * SetSkinRepaintHook.
 */
#include "gui/painters.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnix {
namespace {

// Fixed halo colour of the caption button glyphs (BBGGRR).
constexpr SkinColour kCaptionHalo = 0x555555;

// Makes `image` writable pixel by pixel; false for a null image.
bool PrepareImage(QImage& image) {
    // A null image gives false, and every caller then draws nothing.
    if (image.isNull()) {
        return false;
    }
    // The conversion happens in place, so the caller's image may change format; the raw scanline
    // writes below depend on 32-bit pixels.
    if (image.format() != QImage::Format_RGB32) {
        image.convertTo(QImage::Format_RGB32);
    }
    return true;
}

// The part of `box` that lies on the image.
QRect Clipped(const QImage& image, const QRect& box) {
    // A box of zero or negative size clips to an empty rect, which FillRaw skips.
    if (box.width() <= 0 || box.height() <= 0) {
        return {};
    }
    return box.intersected(image.rect());
}

void PutPixel(QImage& image, int x, int y, QRgb rgb) {
    // Points off the image are dropped, so lines and arcs may run past its edges without harm to
    // memory.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
        return;
    }
    reinterpret_cast<QRgb*>(image.scanLine(y))[x] = rgb;
}

// Fills `area` (already clipped) of a prepared image.
void FillRaw(QImage& image, const QRect& area, QRgb rgb) {
    if (area.isEmpty()) {
        return;
    }
    // QRect's right and bottom are inclusive, hence the + 1 at the end of each row.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row + area.left(), row + area.right() + 1, rgb);
    }
}

int Channel(SkinColour colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
}

SkinColour Mix(SkinColour from, SkinColour to, double t) {
    SkinColour result = 0;
    // Shifts 0, 8 and 16 cover the three channels and the top byte stays zero; mixing 0x000000 to
    // 0x0000FF at t = 0.5 gives 127.5, rounded to 0x80.
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = Channel(from, shift);
        const double b = Channel(to, shift);
        const long value = std::lround(a + (b - a) * t);
        result |= static_cast<SkinColour>(std::clamp(value, 0L, 255L)) << shift;
    }
    return result;
}

// Uses the primary screen's logical DPI, or 96 when there is no QGuiApplication or no screen; 10
// points at 96 dpi is about 13.3 pixels.
double PixelsForPoints(int points) {
    double dpi = 96.0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            dpi = screen->logicalDotsPerInchY();
        }
    }
    return points * dpi / 72.0;
}

QFont MakeFont(int points, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    // A pixel size rounded from PixelsForPoints and kept at least 1: 11 points at 96 dpi gives 15
    // pixels.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(PixelsForPoints(points)))));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferQuality);
    return font;
}

struct FontStore {
    std::once_flag once;
    std::array<QFont, 3> fonts;
};

FontStore& Fonts() {
    static FontStore store;
    // call_once builds the three fonts exactly once, even when several threads ask first; a later
    // change of screen DPI does not remake them.
    std::call_once(store.once, [] {
        store.fonts[FontBold] = MakeFont(10, true);
        store.fonts[FontText] = MakeFont(11, false);
        store.fonts[FontSymbols] = MakeFont(10, true);
    });
    return store;
}

struct ImageSpec {
    int number;
    int width;
    int height;
};

// CreateSkinImages gives images[i] the size of entry i, and the lookups index the array by the
// image number's offset, so the entries must stay in number order.
constexpr std::array<ImageSpec, 5> kImageSpecs = {{
    {ImageBandTop, 361, 9},
    {ImageBandLeft, 10, 40},
    {ImageBandRight, 11, 40},
    {ImageBandBottom, 340, 11},
    {ImageTitleBar, 275, 24},
}};

std::array<QImage, 5>& Images() {
    static std::array<QImage, 5> images;
    return images;
}

std::function<void()>& RepaintHook() {
    static std::function<void()> hook;
    return hook;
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
    // drawText takes a baseline point, so the ascent is added to make topLeft the top edge of the
    // text.
    const int ascent = QFontMetrics(font).ascent();
    auto draw = [&](int x, int y, SkinColour c) {
        painter.setPen(QColor::fromRgb(ToQRgb(c)));
        painter.drawText(QPoint(x, y + ascent), text);
    };
    const int x = topLeft.x();
    const int y = topLeft.y();
    // The halo is four copies one pixel up, left, right and down, drawn first so that the main
    // pass lands on top of them.
    if (haloed) {
        draw(x, y - 1, halo);
        draw(x - 1, y, halo);
        draw(x + 1, y, halo);
        draw(x, y + 1, halo);
    }
    draw(x, y, colour);
}

// One row of the button tables: gradient, outlines and caption of a state.
struct ButtonLook {
    SkinColour top;
    std::array<GradientStop, 2> stops;
    // How many of stops are used: 2 for the lit states, 0 for Disabled, which then fades straight
    // from top to bottom.
    int stopCount;
    SkinColour bottom;
    SkinColour border;
    bool innerBorder; // pressed text buttons: (1, 1, w-2, h-2) in PressedBottom
    // haloed chooses DrawHaloText over DrawTextAt, with halo as the colour of the four offset
    // passes.
    bool haloed;
    SkinColour halo;
    SkinColour text;
};

// Fills look for state and returns false only for a value outside the enum, in which case
// PaintButton draws nothing. Text buttons take their halo from their own border or mid colour,
// caption buttons from kCaptionHalo; pressed text buttons drop the halo and gain an inner outline,
// while pressed caption buttons keep the halo.
bool LookOf(const SkinPalette& p, ButtonState state, bool captionButton, ButtonLook& look) {
    switch (state) {
    case ButtonState::Normal:
        // The stops at 0.49 and 0.5 make a near-hard step halfway down, splitting the button into
        // two bands of colour.
        look = {p.NormalTop,
                {{{0.49, p.NormalMid1}, {0.5, p.NormalMid2}}},
                2,
                p.NormalBottom,
                p.NormalBorder,
                false,
                true,
                captionButton ? kCaptionHalo : p.NormalBorder,
                p.NormalText};
        return true;
    case ButtonState::Hover:
        look = {p.HoverTop,
                {{{0.49, p.HoverMid1}, {0.5, p.HoverMid2}}},
                2,
                p.HoverBottom,
                p.HoverBorder,
                false,
                true,
                captionButton ? kCaptionHalo : p.HoverMid2,
                p.HoverText};
        return true;
    case ButtonState::Pressed:
        look = {p.PressedTop,
                {{{0.49, p.PressedMid1}, {0.5, p.PressedMid2}}},
                2,
                p.PressedBottom,
                p.PressedBorder,
                !captionButton,
                captionButton,
                kCaptionHalo,
                p.PressedText};
        return true;
    case ButtonState::Disabled:
        look = {p.DisabledTop, {},    0, p.DisabledBottom, p.DisabledBorder,
                false,         false, 0, p.DisabledText};
        return true;
    }
    return false;
}

void PaintButton(QImage& canvas, ButtonState state, const QString& caption, const QFont& font,
                 bool captionButton) {
    ButtonLook look{};
    if (!LookOf(CurrentPalette(), state, captionButton, look) || !PrepareImage(canvas)) {
        return;
    }
    const int w = canvas.width();
    const int h = canvas.height();
    // The gradient spans rows 0 to h: with h = 20, row 10 is at p = 0.5 and gets exactly the
    // second mid colour.
    const VerticalGradient gradient{
        0, h, look.top, look.bottom,
        std::span<const GradientStop>(look.stops.data(), static_cast<std::size_t>(look.stopCount))};
    FillGradient(canvas, QRect(0, 0, w, h), gradient);
    DrawOutline(canvas, QRect(0, 0, w, h), look.border);
    if (look.innerBorder) {
        // The inner outline sits one pixel in, drawn in the look's bottom colour.
        DrawOutline(canvas, QRect(1, 1, w - 2, h - 2), look.bottom);
    }
    if (caption.isEmpty()) {
        return;
    }
    // The caption is centred by integer halves of the canvas and the text extent.
    const QPoint at = CentredTextPosition(canvas.size(), TextExtent(font, caption));
    if (look.haloed) {
        DrawHaloText(canvas, font, at, caption, look.halo, look.text);
    } else {
        DrawTextAt(canvas, font, at, caption, look.text);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Raster primitives

void FillBox(QImage& image, const QRect& box, SkinColour colour) {
    if (!PrepareImage(image)) {
        return;
    }
    FillRaw(image, Clipped(image, box), ToQRgb(colour));
}

void DrawOutline(QImage& image, const QRect& box, SkinColour colour) {
    // Four one-pixel strips, each clipped on its own, so a box partly off the image still shows
    // its visible edges.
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
    // error holds dx + dy with dy negative; one pass may step both x and y, giving a diagonal
    // move. Both end points are drawn: (0,0) to (3,1) plots (0,0), (1,0), (2,1) and (3,1).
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
    // The radius is capped at half the shorter side less one, so opposite corner centres never
    // cross: a 20 x 9 box allows at most 4, and a radius of 0 falls back to the square outline.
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
    // decision starts at 1 - r, the midpoint test for the first step; the loop stops once a passes
    // b, the 45-degree point of the arc.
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

SkinColour GradientColourAt(const VerticalGradient& gradient, int row) {
    double p = 0.0;
    // p is the row's place between startRow and endRow, clamped to 0..1. An endRow below startRow
    // reverses the direction, as the progress bar and bands use, and equal rows give p = 0, the
    // start colour.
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
    // stable_sort keeps stops with equal positions in the order they were given.
    std::stable_sort(
        points.begin(), points.end(),
        [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const GradientStop& from = points[i];
        const GradientStop& to = points[i + 1];
        // The first segment whose end is at or past p gives the colour; a zero-width segment
        // yields its end colour.
        if (p <= to.position) {
            const double span = to.position - from.position;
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
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // The colour is computed afresh for each row, rebuilding the stop list every time.
        FillRaw(image, QRect(area.left(), y, area.width(), 1),
                ToQRgb(GradientColourAt(gradient, y)));
    }
}

QSize TextExtent(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

QPoint CentredTextPosition(QSize surface, QSize text) {
    // Integer halves: a 254 x 16 surface and a 30 x 13 text give (112, 2).
    return {surface.width() / 2 - text.width() / 2, surface.height() / 2 - text.height() / 2};
}

void DrawTextAt(QImage& image, const QFont& font, QPoint topLeft, const QString& text,
                SkinColour colour) {
    DrawTextPasses(image, font, topLeft, text, false, 0, colour);
}

void DrawHaloText(QImage& image, const QFont& font, QPoint topLeft, const QString& text,
                  SkinColour halo, SkinColour colour) {
    DrawTextPasses(image, font, topLeft, text, true, halo, colour);
}

// ---------------------------------------------------------------------------
// Fonts

void CreateSkinFonts() {
    // Makes the fonts now rather than on the first SkinFont call.
    Fonts();
}

QFont SkinFont(int number) {
    FontStore& store = Fonts();
    // A font number out of range falls back to the text font.
    if (number < 0 || number >= static_cast<int>(store.fonts.size())) {
        return store.fonts[FontText];
    }
    return store.fonts[static_cast<std::size_t>(number)];
}

QString SymbolGlyphs(const QString& caption) {
    QString glyphs = caption;
    // Any other character passes through unchanged.
    for (QChar& c : glyphs) {
        if (c == u'6') {
            c = QChar(0x25BC); // black down-pointing triangle
        } else if (c == u'0') {
            c = QChar(0x2581); // lower one eighth block
        } else if (c == u'r') {
            c = QChar(0x2715); // multiplication x
        }
    }
    return glyphs;
}

// ---------------------------------------------------------------------------
// Buttons

void DrawButton(QImage& canvas, ButtonState state, const QString& caption) {
    // Text buttons use the text font; caption buttons use the symbols font with mapped glyphs.
    PaintButton(canvas, state, caption, SkinFont(FontText), false);
}

void DrawCaptionButton(QImage& canvas, ButtonState state, const QString& caption) {
    PaintButton(canvas, state, SymbolGlyphs(caption), SkinFont(FontSymbols), true);
}

// ---------------------------------------------------------------------------
// Progress bar

void DrawProgressBar(QImage& canvas, int percent, bool hideText) {
    // A canvas of another size or format, a null image included, is replaced with a fresh one of
    // the bar's size.
    if (canvas.width() != kProgressBarWidth || canvas.height() != kProgressBarHeight ||
        canvas.format() != QImage::Format_RGB32) {
        canvas = QImage(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    }
    const SkinPalette p = CurrentPalette();
    percent = std::clamp(percent, 0, 100);
    // Rounds to nearest: for a width of 254, 33 percent gives (8382 + 50) / 100 = 84 filled
    // pixels.
    const int filled = (percent * kProgressBarWidth + 50) / 100; // percent * 2.54, rounded
    const int rest = kProgressBarWidth - filled;
    const int h = kProgressBarHeight;

    const std::array<GradientStop, 1> fillStops{{{0.33, p.ProgressFillMid}}};
    FillGradient(canvas, QRect(0, 0, filled, h),
                 {h, 0, p.ProgressFillBottom, p.ProgressFillTop, fillStops});
    FillGradient(canvas, QRect(filled, 0, rest, h),
                 {h, 0, p.ProgressEmptyBottom, p.ProgressEmptyTop, {}});
    // The divider line is drawn only for a partly filled bar, at the boundary between fill and
    // empty part.
    if (percent > 0 && percent < 100) {
        DrawLine(canvas, QPoint(filled, 0), QPoint(filled, h), p.ProgressBorder);
    }
    if (!hideText) {
        const QFont font = SkinFont(FontBold);
        const QString text = QString::number(percent) + u'%';
        const QSize extent = TextExtent(font, text);
        const int ty = h / 2 - extent.height() / 2;
        // The text goes right of the fill when it fits in the empty part with 8 pixels to spare,
        // otherwise inside the fill's right end, haloed in the fill's mid colour; at 10 percent of
        // 254, rest is 229, so "10%" sits at filled + 4.
        if (extent.width() + 8 < rest) {
            DrawTextAt(canvas, font, QPoint(filled + 4, ty), text, p.ProgressTextOutside);
        } else {
            DrawHaloText(canvas, font, QPoint(filled - extent.width() - 4, ty), text,
                         p.ProgressFillMid, p.ProgressTextInside);
        }
    }
    // The inner highlight covers only the filled part: at 0 or 1 filled pixels its width is not
    // positive and DrawOutline draws nothing.
    DrawOutline(canvas, QRect(1, 1, filled - 1, h - 2), p.ProgressFillTop);
    DrawOutline(canvas, QRect(0, 0, kProgressBarWidth, h), p.ProgressBorder);
}

// ---------------------------------------------------------------------------
// Skin images

void CreateSkinImages() {
    std::array<QImage, 5>& images = Images();
    for (std::size_t i = 0; i < kImageSpecs.size(); ++i) {
        // Each image takes its size from kImageSpecs and stays black until RenderSkinImages paints
        // it.
        images[i] = QImage(kImageSpecs[i].width, kImageSpecs[i].height, QImage::Format_RGB32);
        images[i].fill(Qt::black);
    }
}

void RenderSkinImages() {
    std::array<QImage, 5>& images = Images();
    // The images are made on first use, judged by the first image alone.
    if (images[0].isNull()) {
        CreateSkinImages();
    }
    const SkinPalette p = CurrentPalette();
    const std::array<GradientStop, 1> bandStops{{{0.33, p.BandMid}}};
    const std::array<GradientStop, 2> titleStops{{{0.51, p.TitleMid1}, {0.52, p.TitleMid2}}};
    // band runs from row 40, bottom colour, up to row 0; bandBelow spans rows 10 to -30, the same
    // 40 rows shifted, so rows 0 to 10 of the bottom image match rows 30 to 40 of the side bands.
    const VerticalGradient band{40, 0, p.BandBottom, p.BandTop, bandStops};
    const VerticalGradient bandBelow{10, -30, p.BandBottom, p.BandTop, bandStops};
    const VerticalGradient title{0, 24, p.TitleTop, p.TitleBottom, titleStops};

    // Some fill boxes are larger than their images (10 rows on a 9-row image); FillGradient clips
    // each to its image.
    FillGradient(images[ImageBandTop - 100], QRect(0, 0, 361, 10), band);
    FillGradient(images[ImageBandLeft - 100], QRect(0, 0, 10, 40), band);
    FillGradient(images[ImageBandRight - 100], QRect(0, 0, 11, 40), band);
    FillGradient(images[ImageBandBottom - 100], QRect(0, 0, 340, 40), bandBelow);
    FillGradient(images[ImageTitleBar - 100], QRect(0, 0, 289, 40), title);
}

const QImage& SkinImage(int number) {
    static const QImage none;
    // Numbers outside ImageBandTop to ImageTitleBar give a shared null image.
    if (number < ImageBandTop || number > ImageTitleBar) {
        return none;
    }
    return Images()[static_cast<std::size_t>(number - ImageBandTop)];
}

// ---------------------------------------------------------------------------
// Skin change

void SetSkinRepaintHook(std::function<void()> hook) {
    // Replaces any earlier hook; an empty function clears it.
    RepaintHook() = std::move(hook);
}

void RefreshSkin() {
    // Images first, then the hook, so windows repainting from the hook read the new images.
    RenderSkinImages();
    if (const std::function<void()>& hook = RepaintHook()) {
        hook();
    }
}

} // namespace tarnix
