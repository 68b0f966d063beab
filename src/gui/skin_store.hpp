// The skin's store: the three fonts, the five gradient images of the window
// frame, and the redraw that follows a change of skin.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <functional>

namespace tarnix {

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
