// What an answer's Content-Type says, read the same way everywhere.
#pragma once

#include <string>
#include <string_view>

namespace tarnix {

// "Text/HTML; charset=utf-8" -> "text/html": parameters and blanks dropped,
// lower case.
std::string BareContentType(std::string_view type);

// Whether a type names audio or video: video/*, audio/*, application/ogg.
bool IsMediaContentType(std::string_view type);

// Whether a type names mere bytes, as servers send many a media file:
// application/octet-stream, binary/octet-stream.
bool IsBinaryContentType(std::string_view type);

} // namespace tarnix
