/*
 * Reduces a Content-Type value to its lower-case media type, and sorts it as media or bare bytes.
 */
#include "core/net/content_type.hpp"

namespace tarnix {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

} // namespace

std::string BareContentType(std::string_view type) {
    // Parameters go first, so blanks before ';' are trimmed as well.
    type = type.substr(0, type.find(';'));
    const auto first = type.find_first_not_of(kBlanks);
    // An empty or all-blank type gives the empty string, which neither test below accepts.
    if (first == std::string_view::npos)
        return {};
    type = type.substr(first, type.find_last_not_of(kBlanks) - first + 1);
    std::string lower(type);
    // Only ASCII letters are lowered.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool IsMediaContentType(std::string_view type) {
    const std::string bare = BareContentType(type);
    return bare.starts_with("video/") || bare.starts_with("audio/") || bare == "application/ogg";
}

bool IsBinaryContentType(std::string_view type) {
    const std::string bare = BareContentType(type);
    return bare == "application/octet-stream" || bare == "binary/octet-stream";
}

} // namespace tarnix
