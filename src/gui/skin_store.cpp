/*
 * Keeps the skin's shared fonts and five band and title images as process-wide statics. The fonts
 * are built once, on first use from any thread, at pixel sizes taken from the primary screen.
 * CreateSkinImages makes the images black; RenderSkinImages paints them with gradients from the
 * current palette. RefreshSkin repaints the images and then calls the hook set by
 * SetSkinRepaintHook, so the hook always sees the new images.
 */
#include "gui/skin_store.hpp"

#include "gui/raster.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <utility>

namespace tarnix {
namespace {

// Converts points to pixels at the primary screen's logical vertical DPI. It falls back to 96 when
// no QGuiApplication exists or there is no primary screen. At 96 DPI, 10 points give 13.33 pixels.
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
    // Sets a pixel size, not a point size, so the font follows the DPI read above. The value is
    // rounded and kept at least 1: at 96 DPI, 10 points become 13 pixels and 11 points become 15.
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
    // call_once makes the first caller build all three fonts while any concurrent caller waits for
    // them. The fonts are not rebuilt here later, so a DPI change after first use does not reach
    // them.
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
} // namespace

// ---------------------------------------------------------------------------
// Fonts

void CreateSkinFonts() {
    Fonts();
}

QFont SkinFont(int number) {
    FontStore& store = Fonts();
    // An unknown font number falls back to the text font instead of indexing out of range.
    if (number < 0 || number >= static_cast<int>(store.fonts.size())) {
        return store.fonts[FontText];
    }
    return store.fonts[static_cast<std::size_t>(number)];
}

QString SymbolGlyphs(const QString& caption) {
    QString glyphs = caption;
    // Each '6', '0' and 'r' of the caption becomes its symbol; every other character is kept as it
    // is.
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
// Skin images

void CreateSkinImages() {
    std::array<QImage, 5>& images = Images();
    for (std::size_t i = 0; i < kImageSpecs.size(); ++i) {
        images[i] = QImage(kImageSpecs[i].width, kImageSpecs[i].height, QImage::Format_RGB32);
        images[i].fill(Qt::black);
    }
}

void RenderSkinImages() {
    std::array<QImage, 5>& images = Images();
    // Creates the images on demand, so rendering works even before CreateSkinImages has been
    // called. Only the first image is checked for null.
    if (images[0].isNull()) {
        CreateSkinImages();
    }
    const SkinPalette p = CurrentPalette();
    const std::array<GradientStop, 1> bandStops{{{0.33, p.BandMid}}};
    const std::array<GradientStop, 2> titleStops{{{0.51, p.TitleMid1}, {0.52, p.TitleMid2}}};
    const VerticalGradient band{40, 0, p.BandBottom, p.BandTop, bandStops};
    const VerticalGradient bandBelow{10, -30, p.BandBottom, p.BandTop, bandStops};
    const VerticalGradient title{0, 24, p.TitleTop, p.TitleBottom, titleStops};

    FillGradient(images[ImageBandTop - 100], QRect(0, 0, 361, 10), band);
    FillGradient(images[ImageBandLeft - 100], QRect(0, 0, 10, 40), band);
    FillGradient(images[ImageBandRight - 100], QRect(0, 0, 11, 40), band);
    FillGradient(images[ImageBandBottom - 100], QRect(0, 0, 340, 40), bandBelow);
    FillGradient(images[ImageTitleBar - 100], QRect(0, 0, 289, 40), title);
}

const QImage& SkinImage(int number) {
    static const QImage none;
    if (number < ImageBandTop || number > ImageTitleBar) {
        return none;
    }
    return Images()[static_cast<std::size_t>(number - ImageBandTop)];
}

// ---------------------------------------------------------------------------
// Skin change

void SetSkinRepaintHook(std::function<void()> hook) {
    RepaintHook() = std::move(hook);
}

void RefreshSkin() {
    RenderSkinImages();
    // Runs only when a hook has been set; by then the images are already repainted.
    if (const std::function<void()>& hook = RepaintHook()) {
        hook();
    }
}

} // namespace tarnix
