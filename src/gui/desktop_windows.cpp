/*
 * Windows always has a desktop; a second start finds the running window by its exact title,
 * restores it when minimised and brings it to the front.
 */
#include "gui/desktop.hpp"

#include "gui/mainwindow.hpp"

#include <windows.h>

#include <string>

namespace tarnix {
namespace {

// Each byte becomes the UTF-16 unit of equal value.
std::wstring Wide(const char* text) {
    std::wstring out;
    for (const char* c = text; *c != '\0'; ++c)
        out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return out;
}

} // namespace

bool HasDisplay() {
    return true;
}

void BringRunningWindowForward() {
    // The other start's window, by its title.
    if (HWND other = ::FindWindowW(nullptr, Wide(kMainTitle).c_str())) {
        if (::IsIconic(other))
            ::ShowWindow(other, SW_RESTORE);
        ::SetForegroundWindow(other);
    }
}

} // namespace tarnix
