/*
 * A display counts as present when any of DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is
 * non-empty.
 */
#include "gui/desktop.hpp"

#include <QtGlobal>

namespace tarnix {

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void BringRunningWindowForward() {}

} // namespace tarnix
