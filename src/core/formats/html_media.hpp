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

// Each <video> or <audio> (with its <source>s, lazy attributes and Video.js
// data-setup), each JSON-LD video, each player a script sets up (JW Player,
// Flowplayer, a sources list, a lone "file") and each player placeholder
// (data-video-src, data-mp4, data-hls) is a clip; clips that share an address
// are one, and Open Graph and Twitter join the clip they name, else the
// first. The first clip is `info`, the others `moreClips`; a page of one clip
// has the page's title, a page of several gives each its own (its JSON-LD
// name, its <figcaption>, its title), else the page's with its number
// ("Title (2)"). A choice's label is its height and type ("1080p MP4"), the
// height from the element's height, width, size, res, data-quality, label or
// title, else from its file name ("_720p", "-1080.mp4"). With no choice, a
// format Tarnix does not read (Smooth Streaming, HDS, RTMP) is named in
// ReasonCode::UnsupportedFormat.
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
