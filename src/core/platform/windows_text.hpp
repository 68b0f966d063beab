// UTF-8 inside the core, UTF-16 at every Windows API call. Windows sides only.
#pragma once

#include <string>
#include <string_view>

namespace tarnix::windows {

// Invalid UTF-8 becomes U+FFFD, as the system converts it.
std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

} // namespace tarnix::windows
