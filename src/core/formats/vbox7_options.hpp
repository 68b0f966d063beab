// Vbox7 as it answers today: its player's JSON options for a clip
// ("/aj/player/item/options?vid=ID") name one media file, from which the
// files of every resolution and the HLS playlist follow.
#pragma once

#include "core/extract/reader.hpp"
#include "core/extract/sites.hpp"
#include "core/net/http.hpp"

#include <memory>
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

// Fetches and reads the options for a Vbox7 link. Every request obeys
// `limits` (its stop flag included).
LinkReading FetchVbox7Options(std::string_view link, const PageFetcher& fetch,
                              const SiteHosts& hosts = RealSiteHosts(),
                              std::string_view scheme = "https");

// The answer of a stream choice's playlist or manifest when it answers: a
// status below 400 and a body that is an HLS playlist (#EXTM3U) or a DASH
// manifest (<MPD); null otherwise. Vbox7 offers its playlist for every clip,
// but not every clip has one.
std::shared_ptr<const WebAnswer> AnsweringManifest(const MediaChoice& choice,
                                                   const PageFetcher& fetch);

// Whether bytes are an HLS playlist (#EXTM3U first, after a byte-order mark
// and blanks) or a DASH manifest (an MPD root element, after an XML
// declaration and comments).
bool LooksLikeHlsPlaylist(std::string_view bytes);
bool LooksLikeDashManifest(std::string_view bytes);

} // namespace tarnix
