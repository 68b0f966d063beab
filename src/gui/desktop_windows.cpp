#include "gui/desktop.hpp"

#include "gui/mainwindow.hpp"

#include <windows.h>

#include <string>

namespace tarnix {
namespace {

// A named mutex in the session's namespace: one per user's session.
constexpr const wchar_t* kClaimName = L"Local\\Tarnix.MainWindow";

class MutexClaim : public WindowClaim {
  public:
    explicit MutexClaim(HANDLE mutex) : mutex_(mutex) {}
    ~MutexClaim() override { ::CloseHandle(mutex_); }
    MutexClaim(const MutexClaim&) = delete;
    MutexClaim& operator=(const MutexClaim&) = delete;

  private:
    HANDLE mutex_;
};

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

std::unique_ptr<WindowClaim> ClaimTheWindow() {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kClaimName);
    if (mutex == nullptr) // no claim to be had: open the window anyway
        return std::make_unique<WindowClaim>();
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
        return std::make_unique<MutexClaim>(mutex);
    ::CloseHandle(mutex);
    // The other start's window, by its title, comes to the front.
    if (HWND other = ::FindWindowW(nullptr, Wide(kMainTitle).c_str())) {
        if (::IsIconic(other))
            ::ShowWindow(other, SW_RESTORE);
        ::SetForegroundWindow(other);
    }
    return nullptr;
}

} // namespace tarnix
