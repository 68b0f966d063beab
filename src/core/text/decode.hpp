// Received bytes as text: web pages are UTF-8; the Vbox7 and update services
// and child-process output use Windows-1251, the code page of these sites'
// users.
#pragma once

#include <string>
#include <string_view>

namespace tarnix {

enum class TextEncoding { Utf8, Ansi };

// Received bytes as UTF-8 text: invalid UTF-8 (or a byte that Windows-1251
// leaves undefined) becomes U+FFFD.
std::string DecodeText(std::string_view bytes, TextEncoding encoding);

} // namespace tarnix
