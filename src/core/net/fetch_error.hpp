// Why a request brought nothing usable, as a code: the front ends phrase it
// in their own language (the window through its language texts, tarnixget
// in English).
#pragma once

#include <string>
#include <string_view>

namespace tarnix {

enum class FetchError {
    None,
    CannotStart,   // libcurl could not make the request
    Stopped,       // the user's Stop ended it
    UnknownHost,   // the name did not resolve
    CannotConnect, // nobody answered at the address (refused, unreachable)
    TimedOut,      // no connection or no answer in time
    Stalled,       // the answer stopped moving for too long
    Untrusted,     // the server's certificate is not trusted
    Tls,           // the secure connection failed otherwise (handshake)
    Broken,        // the connection broke on the way
    EndedEarly,    // the answer ended before all of it came
    TooLarge,      // the answer is larger than allowed
    Busy,          // 429 or 503: the server is busy (the status tells which)
    Refused,       // an error status (the status tells which)
    NoData,        // an answer without a body
    WrongRange,    // other bytes than the range asked for
    ShortFile,     // the file is shorter than the range asked for
    Other,         // anything else libcurl reports
};

// The English words of an error: "the host is unknown", "the server refused
// it (404)"; `status` fills in the ones that name it.
std::string FetchErrorWords(FetchError error, long status);

} // namespace tarnix
