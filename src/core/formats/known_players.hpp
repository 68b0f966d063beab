// Players of known sites that other pages embed, turned into the sites' own
// clip links.
#pragma once

#include "core/media/site_hosts.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

// The clip link of a known site's player address: Vbox7's
// ".../emb/external.php?vid=ID" becomes "https://www.vbox7.com/play:ID",
// YouTube's "/embed/ID" (also youtube-nocookie.com) becomes
// "https://www.youtube.com/watch?v=ID". Nothing for other addresses.
std::optional<std::string> KnownSiteClipLink(std::string_view address,
                                             const SiteHosts& hosts = RealSiteHosts());

} // namespace tarnix
