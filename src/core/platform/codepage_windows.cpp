#include "core/platform/codepage.hpp"

#include "core/platform/windows_text.hpp"

#include <windows.h>

namespace tarnix {

std::optional<std::string> Windows1251ToUtf8(std::string_view bytes) {
    if (bytes.empty())
        return std::string();
    // A single-byte code page: each byte becomes one UTF-16 unit.
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(1251, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(1251, 0, bytes.data(), size, wide.data(), length);
    if (wide.size() != bytes.size())
        return std::nullopt;
    // The one byte the code page leaves undefined; the system's table gives
    // it a control character.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) == 0x98)
            wide[i] = 0xFFFD;
    return windows::Narrow(wide);
}

} // namespace tarnix
