// What the window program asks of the desktop it starts on, beside Qt.
#pragma once

#include <memory>

namespace tarnix {

// Whether there is a desktop to show the window on. Linux: an X or Wayland
// display (or a Qt platform named by QT_QPA_PLATFORM); Windows: always.
bool HasDisplay();

// The claim of the one window of this user's session. While it lives, a
// second start of the program finds it taken.
class WindowClaim {
  public:
    virtual ~WindowClaim() = default;
};

// Claims the window for this process. Null when another process holds it:
// that one has then been brought to the front, and this start should end.
// Linux keeps no claim (each start opens a window of its own).
std::unique_ptr<WindowClaim> ClaimTheWindow();

} // namespace tarnix
