/*
 * Paints skinned widgets into QImage canvases. LookOf turns the palette and a button state into
 * one ButtonLook row, and PaintButton draws that row as gradient, outline and centred caption for
 * both text and caption buttons, which differ only in font, glyph mapping and halo. The progress
 * bar is painted straight from the palette, in an order that puts text, rim and border above its
 * two fills.
 */
#include "gui/buttons.hpp"

#include <algorithm>
#include <array>

namespace tarnix {
namespace {

// Fixed halo colour of the caption button glyphs (BBGGRR).
constexpr SkinColour kCaptionHalo = 0x555555;

// One row of the button tables: gradient, outlines and caption of a state.
struct ButtonLook {
    SkinColour top;
    std::array<GradientStop, 2> stops;
    // How many entries of stops the gradient uses: 2 for each enabled state, 0 for disabled.
    int stopCount;
    SkinColour bottom;
    SkinColour border;
    bool innerBorder; // pressed text buttons: (1, 1, w-2, h-2) in PressedBottom
    bool haloed;
    // Read only when haloed is set; caption buttons take kCaptionHalo in every haloed state.
    SkinColour halo;
    SkinColour text;
};

// Returns true after filling `look`; a value outside the four enumerators falls out of the switch
// to false.
bool LookOf(const SkinPalette& p, ButtonState state, bool captionButton, ButtonLook& look) {
    switch (state) {
    case ButtonState::Normal:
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
    // Pressed splits by kind: text buttons get the inner outline and plain text, caption buttons
    // the halo and only the outer outline.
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
    // Both checks return before any drawing, so an unknown state or a rejected canvas leaves the
    // pixels as they were.
    if (!LookOf(CurrentPalette(), state, captionButton, look) || !PrepareImage(canvas)) {
        return;
    }
    const int w = canvas.width();
    const int h = canvas.height();
    // The span covers only stopCount entries, so the disabled look passes an empty span.
    const VerticalGradient gradient{
        0, h, look.top, look.bottom,
        std::span<const GradientStop>(look.stops.data(), static_cast<std::size_t>(look.stopCount))};
    FillGradient(canvas, QRect(0, 0, w, h), gradient);
    DrawOutline(canvas, QRect(0, 0, w, h), look.border);
    if (look.innerBorder) {
        // One pixel inside the border, in the bottom colour, giving a pressed text button a double
        // rim.
        DrawOutline(canvas, QRect(1, 1, w - 2, h - 2), look.bottom);
    }
    if (caption.isEmpty()) {
        return;
    }
    const QPoint at = CentredTextPosition(canvas.size(), TextExtent(font, caption));
    if (look.haloed) {
        DrawHaloText(canvas, font, at, caption, look.halo, look.text);
    } else {
        DrawTextAt(canvas, font, at, caption, look.text);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Buttons

void DrawButton(QImage& canvas, ButtonState state, const QString& caption) {
    PaintButton(canvas, state, caption, SkinFont(FontText), false);
}

void DrawCaptionButton(QImage& canvas, ButtonState state, const QString& caption) {
    // The caption is mapped through SymbolGlyphs first, and the true flag selects kCaptionHalo.
    PaintButton(canvas, state, SymbolGlyphs(caption), SkinFont(FontSymbols), true);
}

// ---------------------------------------------------------------------------
// Progress bar

void DrawProgressBar(QImage& canvas, int percent, bool hideText) {
    // A canvas of the right size and format is reused; the two fills below cover every pixel of
    // either.
    if (canvas.width() != kProgressBarWidth || canvas.height() != kProgressBarHeight ||
        canvas.format() != QImage::Format_RGB32) {
        canvas = QImage(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    }
    const SkinPalette p = CurrentPalette();
    percent = std::clamp(percent, 0, 100);
    // Rounded to the nearest pixel: 50 gives 12750 / 100 = 127, 1 gives 3, 99 gives 251.
    const int filled = (percent * kProgressBarWidth + 50) / 100; // percent * 2.54, rounded
    const int rest = kProgressBarWidth - filled;
    const int h = kProgressBarHeight;

    const std::array<GradientStop, 1> fillStops{{{0.33, p.ProgressFillMid}}};
    // Given from h to 0 with the bottom colour first, the reverse of the buttons' gradient.
    FillGradient(canvas, QRect(0, 0, filled, h),
                 {h, 0, p.ProgressFillBottom, p.ProgressFillTop, fillStops});
    FillGradient(canvas, QRect(filled, 0, rest, h),
                 {h, 0, p.ProgressEmptyBottom, p.ProgressEmptyTop, {}});
    // At 0 or 100 one part has no width, so there is no edge to mark.
    if (percent > 0 && percent < 100) {
        DrawLine(canvas, QPoint(filled, 0), QPoint(filled, h), p.ProgressBorder);
    }
    if (!hideText) {
        const QFont font = SkinFont(FontBold);
        const QString text = QString::number(percent) + u'%';
        const QSize extent = TextExtent(font, text);
        const int ty = h / 2 - extent.height() / 2;
        // The text sits 4 pixels right of the edge when it and 8 pixels of margin fit the empty
        // part; otherwise it ends 4 pixels left of the edge, haloed in the fill's middle colour.
        if (extent.width() + 8 < rest) {
            DrawTextAt(canvas, font, QPoint(filled + 4, ty), text, p.ProgressTextOutside);
        } else {
            DrawHaloText(canvas, font, QPoint(filled - extent.width() - 4, ty), text,
                         p.ProgressFillMid, p.ProgressTextInside);
        }
    }
    // Drawn after the text, so rim and border lie on top.
    DrawOutline(canvas, QRect(1, 1, filled - 1, h - 2), p.ProgressFillTop);
    DrawOutline(canvas, QRect(0, 0, kProgressBarWidth, h), p.ProgressBorder);
}

} // namespace tarnix
