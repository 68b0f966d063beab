// A pasted link: its host and the site it belongs to.
#include "core/extract/sites.hpp"
#include "fuzz_check.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view link = tarnix::fuzz::AsText(bytes, size);
    const std::string host = tarnix::LinkHost(link);
    // A link without a scheme separator has no host to find, so the host must come back empty.
    if (link.find("://") == std::string_view::npos)
        FUZZ_CHECK(host.empty());
    // The host is always a stretch of the link as written (an empty host trivially is), and it
    // never keeps the characters that start a path, query, fragment, user info or port.
    FUZZ_CHECK(link.find(host) != std::string_view::npos);
    FUZZ_CHECK(host.find_first_of("/?#@:") == std::string::npos);

    const tarnix::LinkSite site = tarnix::MatchLink(link);
    const tarnix::LinkSite byHost = tarnix::MatchHost(host);
    // Matching the whole link and matching only its host must agree on action and kind, so a
    // link's site depends on its host alone.
    FUZZ_CHECK(site.action == byHost.action && site.kind == byHost.kind);
    if (site.action == tarnix::LinkAction::Ignore)
        return 0;
    // Only a host that ends with one of the known domains matches.
    const tarnix::SiteHosts& hosts = tarnix::RealSiteHosts();
    bool known = false;
    // ends_with rather than equality, so any subdomain of a known domain also counts as known.
    for (const std::string* domain : {&hosts.vbox7, &hosts.zazz, &hosts.mnogozle, &hosts.vbox,
                                      &hosts.sportal, &hosts.mqsto, &hosts.youtube})
        known = known || host.ends_with(*domain);
    FUZZ_CHECK(known);
    const int kind = static_cast<int>(site.kind);
    FUZZ_CHECK(kind == 0 || kind == 1 || kind == 2 || kind == 3 || kind == 6);
    return 0;
}
