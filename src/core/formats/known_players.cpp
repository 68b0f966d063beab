/*
 * Turns the address of a known site's embedded player into that site's own clip link.
 * KnownSiteClipLink splits the address with libcurl's URL parser into a lower-case host, a path
 * and a query. It then tests the host against the domains in SiteHosts with HostIsOf and takes the
 * clip id from the "vid" query value or from the path after "/embed/". The id must pass IsIdOf
 * before the link is built from the same SiteHosts domain. An address that does not parse, matches
 * no host or carries a rejected id gives nothing.
 */
#include "core/formats/known_players.hpp"

#include "core/text/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace tarnix {
namespace {

struct AddressParts {
    std::string host; // lower case
    std::string path;
    std::string query;
};

// A NUL byte is refused first: c_str() below would end the text there, so the parser would see a
// shorter address than the one given.
std::optional<AddressParts> SplitAddress(std::string_view address) {
    if (address.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // A part the address lacks, such as a missing query, comes back as an empty string rather than
    // as a failure.
    const auto part = [&url](CURLUPart which) {
        char* text = nullptr;
        std::string value;
        if (curl_url_get(url.get(), which, &text, 0) == CURLUE_OK && text != nullptr)
            value = text;
        curl_free(text);
        return value;
    };
    return AddressParts{AsciiLower(part(CURLUPART_HOST)), part(CURLUPART_PATH),
                        part(CURLUPART_QUERY)};
}

bool HostIsOf(std::string_view host, std::string_view domain) {
    if (domain.empty())
        return false;
    const std::string lowerDomain = AsciiLower(domain);
    return host == lowerDomain ||
           (host.size() > lowerDomain.size() && host.ends_with(lowerDomain) &&
            host[host.size() - lowerDomain.size() - 1] == '.');
}

// The percent-decoded value of `name` in a query ("a=1&vid=x").
std::string QueryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return PercentDecode(pair.substr(equals + 1));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

// Accepts only a non-empty id of at most maxLength ASCII letters and digits, plus the characters
// in `extra`. Any slash, dot or percent sign is rejected unless `extra` names it.
bool IsIdOf(std::string_view id, std::string_view extra, std::size_t maxLength) {
    return !id.empty() && id.size() <= maxLength &&
           std::all_of(id.begin(), id.end(), [extra](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      extra.find(c) != std::string_view::npos;
           });
}

} // namespace

std::optional<std::string> KnownSiteClipLink(std::string_view address, const SiteHosts& hosts) {
    const auto parts = SplitAddress(address);
    if (!parts)
        return std::nullopt;
    if (HostIsOf(parts->host, hosts.vbox7) && parts->path.ends_with("/emb/external.php")) {
        const std::string id = QueryValue(parts->query, "vid");
        // The id holds only letters and digits, at most 32 of them. Otherwise the checks fall
        // through to the other host.
        if (IsIdOf(id, "", 32))
            return "https://www." + hosts.vbox7 + "/play:" + id;
    }
    if (HostIsOf(parts->host, hosts.youtube) || HostIsOf(parts->host, "youtube-nocookie.com")) {
        constexpr std::string_view kEmbed = "/embed/";
        if (parts->path.starts_with(kEmbed)) {
            // The id is the whole rest of the path. "/embed/abc/x" is rejected because '/' is not
            // an id character, while a query such as "?start=5" does not count, since it is not
            // part of the path.
            const std::string_view id = std::string_view(parts->path).substr(kEmbed.size());
            if (IsIdOf(id, "-_", 64) && id != "videoseries")
                return "https://www." + hosts.youtube + "/watch?v=" + std::string(id);
        }
    }
    return std::nullopt;
}

} // namespace tarnix
