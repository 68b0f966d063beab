// What the window program asks of the desktop it starts on, beside Qt.
#pragma once

namespace tarnix {

// Whether there is a desktop to show the window on. Linux: an X or Wayland
// display (or a Qt platform named by QT_QPA_PLATFORM); Windows: always.
bool HasDisplay();

// A second start found the window running (single_instance.hpp): brings it
// to the front where only the starting program may do so (Windows gives the
// foreground to the program the user just started). Elsewhere nothing: the
// running window comes forward itself when it takes the hand-over.
void BringRunningWindowForward();

} // namespace tarnix
