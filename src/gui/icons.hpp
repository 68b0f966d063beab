// The program's own pictures, drawn at start: the 48 x 48 logo of the About
// window and the two 16 x 16 menu icons. All are 32-bit with alpha.
#pragma once

#include <QImage>

namespace tarnix {

inline constexpr int kLogoSize = 48;
inline constexpr int kMenuIconSize = 16;

// A light-blue disc with a white question mark.
QImage DrawHelpIcon();

// A blue disc with a white "i".
QImage DrawAboutIcon();

// The logo: a blue disc with a white arrow pointing down onto a bar.
QImage DrawLogo();

// ImageLogo: drawn once by LoadLogo at start, then the same image. GUI
// thread.
void LoadLogo();
const QImage& Logo();

} // namespace tarnix
