// Web addresses: resolving a reference against the page or playlist that
// named it, and telling the addresses Tarnix may fetch (http and https only).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

// `reference` resolved against `base` (an absolute address), as a browser
// does: absolute references stand, "//host/x", "/x", "x", "../x", "?q" and
// "#f" are read against the base. Nothing when either cannot be parsed or
// when the result is not an http or https address.
std::optional<std::string> ResolveAddress(std::string_view base, std::string_view reference);

// Whether `address` is an absolute http or https address with a host.
bool IsWebAddress(std::string_view address);

// The host of an absolute address, lower case ("www.example.test",
// "127.0.0.1", "[::1]"); empty when it has none.
std::string HostOf(std::string_view address);

// The last path segment of an address, percent-decoded ("clip.mp4" of
// "https://a/b/clip.mp4?x=1"); empty when the path ends in "/".
std::string LastPathSegment(std::string_view address);

} // namespace tarnix
