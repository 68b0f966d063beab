// Page cookies written out for test expectations and messages.
#pragma once

#include "core/net/http.hpp"

#include <string>
#include <vector>

namespace tarnix {

// Cookies as readable text: "a=1 @www.example.test, b=2 @.example.test secure".
inline std::string Described(const std::vector<PageCookie>& cookies) {
    std::string text;
    for (const PageCookie& cookie : cookies)
        text += (text.empty() ? "" : ", ") + cookie.name + "=" + cookie.value + " @" +
                (cookie.domain.empty() ? cookie.host : cookie.host + " ." + cookie.domain) +
                (cookie.secure ? " secure" : "");
    return text;
}

} // namespace tarnix
