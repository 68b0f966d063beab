// Vbox7 as it answers today: its player's JSON options for a clip
// ("/aj/player/item/options?vid=ID") name one media file, from which the
// files of every resolution and the HLS playlist follow. The fetch is in
// extract/vbox7_player.hpp.
#pragma once

#include "core/media/reader.hpp"
#include "core/media/site_hosts.hpp"

#include <string>
#include <string_view>

namespace tarnix {

// The clip id of a Vbox7 link: the letters and digits after "play:", or the
// "vid" of a player address ("emb/external.php?vid=ID"). Empty when the link
// names none.
std::string Vbox7LinkClipId(std::string_view link);

// The player options' address for a clip on `hosts.vbox7Service`, and the
// clip's play page (the Referer the service expects). The scheme is https
// for the real site; tests use http.
std::string Vbox7OptionsAddress(std::string_view clipId, const SiteHosts& hosts,
                                std::string_view scheme = "https");
std::string Vbox7PlayPage(std::string_view clipId, const SiteHosts& hosts,
                          std::string_view scheme = "https");

// What the options answer says: the title and, from the file named by
// "src", one MP4 choice per resolution (not above "highestRes"), best first,
// and the HLS playlist beside them. Failures: an error answer, no source
// ("blank", empty, null), a clip blocked in the user's country, an answer
// that is no JSON. `referer` goes into every choice.
LinkReading ReadVbox7Options(std::string_view answer, std::string_view referer = {});

} // namespace tarnix
