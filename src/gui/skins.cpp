/*
 * Holds the seven built-in palettes and the one current palette that painters copy. The palettes
 * are built at compile time by turning a table of colour rows and skin columns into one
 * SkinPalette per skin. SelectSkin copies a whole built-in palette into the current one under a
 * mutex, and CurrentPalette and ClearCurrentPalette take the same mutex, so a reader gets either
 * the old or the new palette entire. ToQRgb and FromQRgb convert between the table's red-lowest
 * byte order and Qt colours.
 */
#include "gui/skins.hpp"

#include <mutex>
#include <utility>

namespace tarnix {
namespace {

// The built-in skins, one row per palette colour in the order of
// SkinPalette, one column per skin: Original, Crimson, Laguna, Monochrome,
// Grass, Lemon, Lime. Values are BBGGRR.
constexpr SkinColour kSkinTable[kSkinColourCount][kSkinCount] = {
    {0xF2F2F2, 0xAAAACC, 0xF2F2F2, 0xF2F2F2, 0xAFF2AF, 0xAFF2FF, 0xAFFFDD}, // ProgressFillTop
    {0xDFDFBF, 0x5555AA, 0xDFAFAF, 0xDFDFDF, 0x5FCF5F, 0x5FCFCF, 0x5FEFCF}, // ProgressFillMid
    {0xCFCFCF, 0x4444CC, 0xCF9F9F, 0xCFCFCF, 0x7FAF7F, 0x7FAFAF, 0x7FCFAF}, // ProgressFillBottom
    {0x999999, 0xFFFFFF, 0x996666, 0x999999, 0x667766, 0xFFFFFF, 0x669977}, // ProgressTextInside
    {0xD2D2D2, 0xA2A2D2, 0xAF8F8F, 0xAFAFAF, 0x7F9F7F, 0x7FCFCF, 0x7FAF9F}, // ProgressEmptyTop
    {0xAFAF9F, 0x9F9FAF, 0xD2B2B2, 0xD0D0D0, 0x90A090, 0x90A0A0, 0x90B0A0}, // ProgressEmptyBottom
    {0x666666, 0x555577, 0x775555, 0x666666, 0xCCEECC, 0xFFFFFF, 0xCCFFDD}, // ProgressTextOutside
    {0x9F9F9F, 0x6666AA, 0xAA6666, 0x9F9F9F, 0x4F9F4F, 0x4FBFBF, 0x7F7F7F}, // ProgressBorder
    {0x9F9F9F, 0x6666AA, 0xBB3333, 0x7F7F7F, 0x4F9F4F, 0x4F7F7F, 0x3F8F7F}, // NormalBorder
    {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, // NormalText
    {0xCCCCBB, 0x5555AA, 0x995555, 0x999999, 0x66BB66, 0x4FBFBF, 0xAFF2D2}, // NormalBottom
    {0xDFDFCF, 0x7777FF, 0xEE7777, 0xA0A0A0, 0x88DD88, 0x6FDFDF, 0x8FE0D0}, // NormalMid1
    {0xCFCFBF, 0x5555FF, 0xEE6666, 0x808080, 0x77D077, 0x5FCFCF, 0x70D0C0}, // NormalMid2
    {0xFFFFEE, 0x8888FF, 0xEE8888, 0xAAAAAA, 0xAAFFAA, 0xAFF2F2, 0x7FFFCF}, // NormalTop
    {0x9F9F9F, 0x6666AA, 0xBB3333, 0x7F7F7F, 0x4F9F4F, 0x4FBFBF, 0x3F8F7F}, // PressedBorder
    {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, // PressedText
    {0xDFDFC0, 0x6666EE, 0xDD6666, 0x9F9F9F, 0x77CC77, 0x5FCFCF, 0x8FE0D0}, // PressedMid1
    {0xCFCFBF, 0x4444EE, 0xDD5555, 0x8F8F8F, 0x66C066, 0x4FBFBF, 0x70D0C0}, // PressedMid2
    {0xFFFFEE, 0x444499, 0x995555, 0xAFAFAF, 0x55AA55, 0x3FAFAF, 0x9FE2C2}, // PressedBottom
    {0xCCCCBB, 0x7777EE, 0xDD7777, 0xF2F2F2, 0x99EE99, 0x9FE2E2, 0x8FEFBF}, // PressedTop
    {0x9F9F9F, 0x9F9F9F, 0x9F9F9F, 0x9F9F9F, 0x9F9F9F, 0x9F9F9F, 0x9F9F9F}, // DisabledBorder
    {0x888888, 0x888888, 0x888888, 0x888888, 0x888888, 0x888888, 0x888888}, // DisabledText
    {0xE2E2E2, 0xE2E2E2, 0xE2E2E2, 0xE2E2E2, 0xE2E2E2, 0xE2E2E2, 0xE2E2E2}, // DisabledTop
    {0xBFBFBF, 0xBFBFBF, 0xBFBFBF, 0xBFBFBF, 0xBFBFBF, 0xBFBFBF, 0xBFBFBF}, // DisabledBottom
    {0x9F9F9F, 0x6666AA, 0xBB3333, 0x9F9F9F, 0x4F9F4F, 0x4F7F7F, 0x4F7F7F}, // HoverBorder
    {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, // HoverText
    {0xEEEECC, 0x6666AA, 0xAA6666, 0xAAAAAA, 0x77CC77, 0x5FCFCF, 0x9FE2C2}, // HoverBottom
    {0xDFDFCF, 0x8888FF, 0xFF8888, 0xB0B0B0, 0x99EE99, 0x7FEFEF, 0x9FF0E0}, // HoverMid1
    {0xCFCFBF, 0x6666FF, 0xFF6666, 0x909090, 0x88E088, 0x6FDFDF, 0x80E0D0}, // HoverMid2
    {0xFFFFEE, 0x9999FF, 0xFF9999, 0xE0E0E0, 0xBBFFBB, 0xBFFFFF, 0x6FEFBF}, // HoverTop
    {0xCCCCBB, 0x5555CC, 0xCC5555, 0x999999, 0x66BB66, 0x4FBFBF, 0x7FFFCF}, // TitleBottom
    {0xDFDFCF, 0x6F6FFF, 0xFF6F6F, 0xB0B0B0, 0x88DD88, 0x6FDFDF, 0x8FE0D0}, // TitleMid1
    {0xCFCFBF, 0x5555FF, 0xFF5555, 0x9F9F9F, 0x77D077, 0x5FCFCF, 0x70D0C0}, // TitleMid2
    {0xFFFFEE, 0x8888FF, 0xFF8888, 0xDDDDDD, 0xAAFFAA, 0xAFF2F2, 0xAFF2D2}, // TitleTop
    {0xF2F2F2, 0xAAAAFF, 0xFF8888, 0xF2F2F2, 0xAAFFAA, 0xAFF2F2, 0xAFF2D2}, // BandTop
    {0xDFDFBF, 0x8888FF, 0xDF9999, 0xBFBFBF, 0x88DD88, 0x9FF0F0, 0x9FF0E0}, // BandMid
    {0xCFCFCF, 0x6666FF, 0xCC5555, 0xCFCFCF, 0x66BB66, 0x5FCFCF, 0x5FFFCF}, // BandBottom
};

// Builds the palette of one skin by reading column `skin` of every row in turn. The pack expansion
// passes the colours as aggregate initialisers, so the row order of the table must match the field
// order of SkinPalette; the static_assert checks only the count, and a row moved in one place but
// not the other shifts every later colour.
template <std::size_t... Field>
constexpr SkinPalette SkinColumn(int skin, std::index_sequence<Field...>) {
    return SkinPalette{kSkinTable[Field][skin]...};
}

// Expands once per skin index, so the palettes come out in the table's column order, the order of
// kSkinNames; for example, index 2 takes column 2 of all 37 rows.
template <std::size_t... Skin>
constexpr std::array<SkinPalette, kSkinCount> AllSkins(std::index_sequence<Skin...>) {
    return {SkinColumn(Skin, std::make_index_sequence<kSkinColourCount>{})...};
}

// Evaluated at compile time, so the built-in skins exist before any code runs and BuiltInSkins can
// return a reference without locking.
constexpr std::array<SkinPalette, kSkinCount> kBuiltInSkins =
    AllSkins(std::make_index_sequence<kSkinCount>{});

// Held only for a copy of the whole palette, so no reader sees some colours of one skin and some
// of another.
std::mutex currentMutex;
SkinPalette current{}; // every colour 0 until the first selection

} // namespace

// Unpacks the bytes from the lowest upward. For example, 0x3366CC gives red 0xCC, green 0x66 and
// blue 0x33. The masks drop the top byte, and qRgb sets alpha to 255.
QRgb ToQRgb(SkinColour colour) {
    const int red = static_cast<int>(colour & 0xFF);
    const int green = static_cast<int>((colour >> 8) & 0xFF);
    const int blue = static_cast<int>((colour >> 16) & 0xFF);
    return qRgb(red, green, blue);
}

// Packs in the opposite direction and drops alpha, so FromQRgb(ToQRgb(c)) equals c whenever the
// top byte of c is 0; for example, qRgb(0xCC, 0x66, 0x33) gives 0x3366CC.
SkinColour FromQRgb(QRgb rgb) {
    return static_cast<SkinColour>(qRed(rgb)) | static_cast<SkinColour>(qGreen(rgb)) << 8 |
           static_cast<SkinColour>(qBlue(rgb)) << 16;
}

// The reference points at the compile-time array and stays valid for the whole run.
const std::array<SkinPalette, kSkinCount>& BuiltInSkins() {
    return kBuiltInSkins;
}

void SelectSkin(int index) {
    if (index < 0 || index >= kSkinCount) {
        return;
    }
    const std::lock_guard lock(currentMutex);
    // The index is already known to be non-negative, so the cast cannot wrap; all 37 colours
    // change in one assignment while the lock is held.
    current = kBuiltInSkins[static_cast<std::size_t>(index)];
}

// Returns by value, so the caller's copy stays whole after the lock is released, even if
// SelectSkin runs meanwhile.
SkinPalette CurrentPalette() {
    const std::lock_guard lock(currentMutex);
    return current;
}

// Assigns a value-initialised palette, the same as the start state; a later valid SelectSkin
// restores real colours.
void ClearCurrentPalette() {
    const std::lock_guard lock(currentMutex);
    current = SkinPalette{};
}

} // namespace tarnix
