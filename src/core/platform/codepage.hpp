// The Windows-1251 (Cyrillic) code page some services still answer in, as
// UTF-8: iconv on POSIX systems, the system's own tables on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

// Bytes the code page leaves undefined become U+FFFD. Nothing when the
// system has no converter for the code page.
std::optional<std::string> Windows1251ToUtf8(std::string_view bytes);

} // namespace tarnix
