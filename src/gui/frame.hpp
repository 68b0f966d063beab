// The painted frame of the borderless main window, and the frame procedure
// that lets a window be moved by its top 25 rows.
//
// The main window has no system frame: PaintFrame draws its title bar, the
// band around the link field, the coloured edges, the outlines and the title
// onto the window's surface, every time the window is painted. The frame
// procedure is an event filter; it never takes an event away from the window
// it serves.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

class QWidget;

namespace tarnix {

// The rows of a window's client area by which it can be moved.
inline constexpr int kDragRows = 25;

// The two fixed colours of the frame (BBGGRR).
inline constexpr std::uint32_t kFrameWhite = 0xFFFFFF;
inline constexpr std::uint32_t kFrameGrey = 0x9F9F9F;

// Paints the frame of the main window onto `surface` (the window's client
// area, W x H) in the current palette: the skin images, the solid strips, the
// outline of the link field, the etched separator, the window and panel
// outlines with the rounded top corners, and `title` haloed in FontBold. A
// null surface is left alone.
void PaintFrame(QImage& surface, const QString& title);

// Has the main window (window 0) painted anew, frame included, at the next
// pass of the event loop. Nothing when it does not exist.
void RequestFrameRepaint();

// Makes the frame procedure serve `window`:
// - a left press on the window's own surface (not taken by a child control)
//   in its top kDragRows rows moves the window with the mouse: the window
//   system's move when it offers one, otherwise the window follows the mouse
//   until the button is released;
// - a paint of the window (other than the main window itself), a move, a
//   resize, and for the main window also the opening and closing of its menu,
//   repaint the main window's frame.
// Installing it twice on one window does nothing more.
void InstallFrameProcedure(QWidget* window);

} // namespace tarnix
