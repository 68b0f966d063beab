// Button looks: canvas buttons, caption buttons and the progress bar,
// painted from the current skin's palette.
#pragma once

#include "gui/raster.hpp"
#include "gui/skin_store.hpp"

namespace tarnix {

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

} // namespace tarnix
