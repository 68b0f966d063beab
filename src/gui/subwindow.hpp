// The small windows over the main window: the settings window (1), the
// quality window (2) and the About window (3).
//
// CreateSubWindow makes a top-level tool window of its own rather than a
// child widget of the main window: the main window is disabled while a
// sub-window is open, and a child would be disabled with it. It belongs to
// the main window for the window system (transient parent), so it stays
// above it.
#pragma once

#include "gui/ui.hpp"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace tarnix {

// Creates window `number` as a tool window with a client area of `client`
// and `title`, owned by `owner` and centred over it, and registers it under
// its number. `closeBox` gives it a close box; it never has a minimise or
// maximise box. Not shown yet. Empty when the window system could not make
// the window.
std::unique_ptr<QWidget> CreateSubWindow(int number, QWidget* owner, QSize client,
                                         const QString& title, bool closeBox);

// Escape in `window` posts `event`; CloseOnEscape: asks window `number` to
// close, as its close box does.
void OnEscape(QWidget* window, const UiEvent& event);
void CloseOnEscape(QWidget* window, int number);

// Return or the keypad's Enter in `window`, not taken by a control in it,
// runs `action`.
void OnEnter(QWidget* window, std::function<void()> action);

// From now on, for the rest of the run, the frame procedure (frame.hpp)
// serves the sub-windows (numbers 1, 2 and 3): those that exist now and
// every one shown later. Calling it again does nothing more.
void ServeSubWindowsWithFrameProcedure();

// Whether ServeSubWindowsWithFrameProcedure has been called in this run.
bool SubWindowsServedByFrameProcedure();

} // namespace tarnix
