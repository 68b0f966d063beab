// Colour skins. A skin is one SkinPalette: the 37 colours of the canvas
// buttons, the caption buttons, the progress bar, the gradient images and the
// painted window frame. Seven skins are built in; the one chosen by the
// "skin" setting is copied into the current palette, which every painter
// reads at the moment it draws.
//
// Colours are kept as 32-bit values in the order 0x00BBGGRR (red in the
// lowest byte), the order in which the skin table is written. ToQRgb is the
// one place where such a value becomes a Qt colour.
#pragma once

#include <QColor>

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnix {

// A colour as 0x00BBGGRR: red in the lowest byte, then green, then blue; the
// top byte is 0.
using SkinColour = std::uint32_t;

// The Qt colour (opaque) of a skin colour. The only conversion from the
// BBGGRR order; every painter goes through it.
QRgb ToQRgb(SkinColour colour);

// The skin colour of a Qt colour (alpha ignored); the inverse of ToQRgb, for
// reading pixels back.
SkinColour FromQRgb(QRgb rgb);

// One skin: 37 colours, in this order. "Top" and "bottom" are the colours at
// the top and bottom edge of a vertical gradient; "mid" colours are stops in
// between (see the painters for the positions).
struct SkinPalette {
    SkinColour ProgressFillTop;     // filled part of the bar: top; its inner rim
    SkinColour ProgressFillMid;     // filled part: stop 0.33 from the bottom; text halo
    SkinColour ProgressFillBottom;  // filled part: bottom
    SkinColour ProgressTextInside;  // percentage text on the filled part
    SkinColour ProgressEmptyTop;    // empty part: top
    SkinColour ProgressEmptyBottom; // empty part: bottom
    SkinColour ProgressTextOutside; // percentage text on the empty part
    SkinColour ProgressBorder;      // border of the bar and the edge line
    SkinColour NormalBorder;        // normal buttons: border, text halo; frame outlines
    SkinColour NormalText;
    SkinColour NormalBottom;
    SkinColour NormalMid1; // stop 0.49
    SkinColour NormalMid2; // stop 0.5
    SkinColour NormalTop;
    SkinColour PressedBorder;
    SkinColour PressedText;
    SkinColour PressedMid1;   // stop 0.49
    SkinColour PressedMid2;   // stop 0.5
    SkinColour PressedBottom; // also the inner border of a pressed text button
    SkinColour PressedTop;
    SkinColour DisabledBorder;
    SkinColour DisabledText;
    SkinColour DisabledTop;
    SkinColour DisabledBottom;
    SkinColour HoverBorder;
    SkinColour HoverText;
    SkinColour HoverBottom;
    SkinColour HoverMid1; // stop 0.49
    SkinColour HoverMid2; // stop 0.5; also the text halo of a hovered text button
    SkinColour HoverTop;
    SkinColour TitleBottom; // title bar image: bottom; the solid strips of the frame
    SkinColour TitleMid1;   // stop 0.51
    SkinColour TitleMid2;   // stop 0.52
    SkinColour TitleTop;
    SkinColour BandTop; // band around the link field
    SkinColour BandMid; // stop 0.33 from the bottom
    SkinColour BandBottom;

    friend bool operator==(const SkinPalette&, const SkinPalette&) = default;
};

inline constexpr int kSkinColourCount = 37;
static_assert(sizeof(SkinPalette) == kSkinColourCount * sizeof(SkinColour));

inline constexpr int kSkinCount = 7;

// The names of the built-in skins, by index: the entries of the settings
// window's skin list, in this order and never translated.
inline constexpr std::array<std::string_view, kSkinCount> kSkinNames = {
    "Original", "Crimson", "Laguna", "Monochrome", "Grass", "Lemon", "Lime"};

// The seven built-in skins, indexed by skin number. Constant.
const std::array<SkinPalette, kSkinCount>& BuiltInSkins();

// Makes the built-in skin `index` current: for 0 <= index <= 6 all 37
// colours are copied at once; any other index changes nothing. Call on the
// GUI thread; a drawing on another thread sees either the old or the new
// palette as a whole.
void SelectSkin(int index);

// A copy of the current palette, taken whole under a lock, so it is safe on
// any thread and never holds a torn colour. Painters take one copy at the
// start of each drawing. Until the first valid SelectSkin every colour is 0.
SkinPalette CurrentPalette();

// Puts the current palette back into its start state, every colour 0 (black),
// as before the first selection.
void ClearCurrentPalette();

} // namespace tarnix
