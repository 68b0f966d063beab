// The media a web page offers, read with a real HTML5 parser: HTML5 video
// and audio, Open Graph, Twitter's player stream, JSON-LD VideoObjects,
// stream manifests named in any of these, and players of known sites that
// the page embeds.
#pragma once

#include "core/formats/known_players.hpp"
#include "core/media/reader.hpp"
#include "core/media/site_hosts.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

// Reads the page's bytes (UTF-8, or Windows-1251 when the page says so in a
// <meta> charset), every address resolved against `pageAddress` and the
// page's first <base href>. Only http and https addresses are kept, each
// once. The title is og:title, else the first JSON-LD video's name, else
// <title>, its blanks folded and without the name of the page's site at its
// end (" - ExampleTube", " | ExampleTube", or after an en or em dash, when
// that is og:site_name or the host's name: "ExampleTube" or
// "exampletube.com" on www.exampletube.com; any other ending stays). Choices come best first; with
// none, the failure is ReasonCode::NoVideoOnPage. Players of known sites go to embeddedLinks as the
// sites' own clip links. Only the first 8 MiB of a page are read. A build without the parser
// (TARNIX_WITH_HTML_PAGES off) reads nothing and fails with ReasonCode::PagesNotInThisBuild.
LinkReading ReadHtmlMedia(std::string_view pageBytes, std::string_view pageAddress,
                          const SiteHosts& hosts = RealSiteHosts());

} // namespace tarnix
