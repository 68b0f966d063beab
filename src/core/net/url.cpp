/*
 * Parses and checks addresses with libcurl's URL handle; each call makes its own handle, which the
 * unique_ptr frees. ResolveAddress sets the base and then the trimmed reference on one handle, so
 * libcurl reads the reference against the base. It keeps only http or https results that have a
 * host. IsWebAddress parses without CURLU_NON_SUPPORT_SCHEME, while HostOf and LastPathSegment
 * accept any scheme through ParseAnyScheme. Part turns every libcurl error or missing part into
 * nullopt.
 */
#include "core/net/url.hpp"

#include "core/net/http.hpp"

#include "core/text/text.hpp"

#include <curl/curl.h>

#include <memory>

namespace tarnix {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

UrlHandle NewUrl() {
    return UrlHandle(curl_url(), &curl_url_cleanup);
}

// The text libcurl allocates is copied and then released with curl_free. A part the address lacks,
// such as a host, gives nullopt.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

// Only the exact strings "http" and "https" pass; an address with no scheme is false.
bool IsWebScheme(CURLU* url) {
    const auto scheme = Part(url, CURLUPART_SCHEME);
    return scheme && (*scheme == "http" || *scheme == "https");
}

// curl_url_set reads a C string: an address with a NUL in it is no address.
bool HasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// `address` read as an address of any scheme; null when it is none.
UrlHandle ParseAnyScheme(std::string_view address) {
    // std::string(address).c_str() would end at the NUL and parse a shorter address, so such text
    // is refused first.
    if (HasNul(address))
        return {nullptr, &curl_url_cleanup};
    auto url = NewUrl();
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(),
                             CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {nullptr, &curl_url_cleanup};
    return url;
}

} // namespace

std::optional<std::string> ResolveAddress(std::string_view base, std::string_view reference) {
    if (HasNul(base) || HasNul(reference))
        return std::nullopt;
    auto url = NewUrl();
    // The base is parsed without CURLU_NON_SUPPORT_SCHEME, so a base whose scheme libcurl does not
    // support fails here.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Blanks around an attribute value are no part of the address.
    const auto first = reference.find_first_not_of(" \t\r\n\f");
    // A reference that is empty or all blanks gives nothing rather than the base itself.
    if (first == std::string_view::npos)
        return std::nullopt;
    // For example, "  /x \n" gives first 2 and last 3, so substr(2, 2) is "/x".
    reference = reference.substr(first, reference.find_last_not_of(" \t\r\n\f") - first + 1);
    // CURLU_URLENCODE escapes blanks and bytes above 127 the way browsers do.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(),
                     CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // An absolute reference replaces the base completely, so a result such as "mailto:" is refused
    // here.
    if (!IsWebScheme(url.get()) || !Part(url.get(), CURLUPART_HOST))
        return std::nullopt;
    return Part(url.get(), CURLUPART_URL);
}

bool IsWebAddress(std::string_view address) {
    if (HasNul(address))
        return false;
    auto url = NewUrl();
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
        return false;
    return IsWebScheme(url.get()) && Part(url.get(), CURLUPART_HOST).has_value();
}

std::string HostOf(std::string_view address) {
    const auto url = ParseAnyScheme(address);
    if (!url)
        return {};
    return AsciiLower(Part(url.get(), CURLUPART_HOST).value_or(""));
}

std::string LastPathSegment(std::string_view address) {
    const auto url = ParseAnyScheme(address);
    if (!url)
        return {};
    const auto path = Part(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
    if (!path)
        return {};
    const auto slash = path->rfind('/');
    return slash == std::string::npos ? *path : path->substr(slash + 1);
}

} // namespace tarnix
