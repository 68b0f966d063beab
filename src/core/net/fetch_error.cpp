/*
 * Turns a FetchError code, and for some codes the HTTP status, into English words.
 */
#include "core/net/fetch_error.hpp"

namespace tarnix {

std::string FetchErrorWords(FetchError error, long status) {
    // The status is rendered for every code but used only by Busy and Refused.
    const std::string number = std::to_string(status);
    switch (error) {
    case FetchError::None:
        return {};
    case FetchError::CannotStart:
        return "cannot start a request";
    case FetchError::Stopped:
        return "stopped";
    case FetchError::UnknownHost:
        return "the host is unknown";
    case FetchError::CannotConnect:
        return "could not connect";
    case FetchError::TimedOut:
        return "it timed out";
    case FetchError::Stalled:
        return "no data came for too long";
    case FetchError::Untrusted:
        return "the server's certificate is not trusted";
    case FetchError::Tls:
        return "the secure connection failed";
    case FetchError::Broken:
        return "the connection broke";
    case FetchError::EndedEarly:
        return "the answer ended early";
    case FetchError::TooLarge:
        return "the answer is larger than allowed";
    case FetchError::Busy:
        // A status of 503 gives "the server is busy (503)"; a status of 0 would show as "(0)".
        return "the server is busy (" + number + ")";
    case FetchError::Refused:
        return "the server refused it (" + number + ")";
    case FetchError::NoData:
        return "the server sent no data";
    case FetchError::WrongRange:
        return "the server sent other bytes than the range asked for";
    case FetchError::ShortFile:
        return "the file is shorter than the range asked for";
    // Other leaves the switch, as would any value outside the listed codes, and gets the general
    // words below. None alone gives the empty string.
    case FetchError::Other:
        break;
    }
    return "the request failed";
}

} // namespace tarnix
