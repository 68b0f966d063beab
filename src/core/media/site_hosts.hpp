// The video sites the program knows by their hosts: which site a pasted link
// belongs to, and every host name the program talks to.
#pragma once

#include <string>
#include <string_view>

namespace tarnix {

// The site of a recipe, inside the recipes only: the rest of the program
// knows sites as readers of links (registry.hpp). The numbers are fixed: 4
// and 5 belong to no site, and YouTube has none.
enum class SiteKind : int {
    Vbox7 = 0, // Vbox7 and Zazz, both through the Vbox7 information service
    Mnogozle = 1,
    Vbox = 2,
    Sportal = 3,
    Mqsto = 6,
};

// Every host name the program talks to or recognises, in one place. The link
// domains are matched against the tail of a link's host; the three service
// hosts carry the addresses the recipes build themselves. Tests point the
// service hosts at a local server ("127.0.0.1:PORT").
struct SiteHosts {
    std::string vbox7 = "vbox7.com";
    std::string zazz = "zazz.bg";
    std::string mnogozle = "mnogozle.com";
    std::string vbox = "vbox.bg";
    std::string sportal = "sportal.bg";
    std::string mqsto = "mqsto.com";
    std::string youtube = "youtube.com";

    std::string vbox7Service = "www.vbox7.com"; // "/etc/ext.do?key=" + clip id
    std::string vboxPlayer = "www.vbox.bg";     // "/extras/player/play.php?id=" + video id
    std::string mqstoVideo = "www.mqsto.com";   // "/video/" + file
};

// The real sites' names.
const SiteHosts& RealSiteHosts();

// The host part of a link: the text after the first "://", without a user
// part ending in "@", up to the first "/", ":", "?" or "#". Empty when the
// link holds no "://". Nothing is trimmed and the case is kept.
std::string LinkHost(std::string_view link);

// What the Download button does with a link.
enum class LinkAction {
    Ignore,        // no site matches: nothing happens
    Download,      // start the worker with `kind`
    ChooseQuality, // YouTube: read the format list and offer the qualities
};

struct LinkSite {
    LinkAction action = LinkAction::Ignore;
    SiteKind kind = SiteKind::Vbox7; // meaningful for Download only
};

// The first row of the site table whose domain is the tail of `host`,
// compared exactly (case-sensitive): Vbox7 or Zazz, Mnogozle, Vbox, Sportal,
// Mqsto, YouTube.
LinkSite MatchHost(std::string_view host, const SiteHosts& hosts = RealSiteHosts());

// MatchHost of LinkHost(link).
LinkSite MatchLink(std::string_view link, const SiteHosts& hosts = RealSiteHosts());

} // namespace tarnix
