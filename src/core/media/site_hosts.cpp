/*
 * Maps a pasted link to the site and action of the Download button by cutting the host out of the
 * link and comparing its tail against the domains in a SiteHosts.
 */
#include "core/media/site_hosts.hpp"

namespace tarnix {

const SiteHosts& RealSiteHosts() {
    static const SiteHosts hosts;
    return hosts;
}

std::string LinkHost(std::string_view link) {
    const std::size_t scheme = link.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view authority = link.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t user = authority.rfind('@');
    if (user != std::string_view::npos)
        authority.remove_prefix(user + 1);
    return std::string(authority.substr(0, authority.find(':')));
}

LinkSite MatchHost(std::string_view host, const SiteHosts& hosts) {
    struct Row {
        // References into `hosts`, which outlives the loop.
        const std::string& domain;
        LinkSite site;
    };
    // The first match in this order wins. YouTube's kind is unused because its action is not
    // Download.
    const Row table[] = {
        {hosts.vbox7, {LinkAction::Download, SiteKind::Vbox7}},
        {hosts.zazz, {LinkAction::Download, SiteKind::Vbox7}},
        {hosts.mnogozle, {LinkAction::Download, SiteKind::Mnogozle}},
        {hosts.vbox, {LinkAction::Download, SiteKind::Vbox}},
        {hosts.sportal, {LinkAction::Download, SiteKind::Sportal}},
        {hosts.mqsto, {LinkAction::Download, SiteKind::Mqsto}},
        {hosts.youtube, {LinkAction::ChooseQuality, SiteKind::Vbox7}},
    };
    // An empty domain would be the tail of every host.
    for (const Row& row : table)
        if (!row.domain.empty() && host.ends_with(row.domain))
            return row.site;
    return {};
}

LinkSite MatchLink(std::string_view link, const SiteHosts& hosts) {
    return MatchHost(LinkHost(link), hosts);
}

} // namespace tarnix
