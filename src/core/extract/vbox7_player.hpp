// Vbox7's player options fetched for a clip link, and the check that a
// stream it names really answers.
#pragma once

#include "core/media/reader.hpp"
#include "core/media/site_hosts.hpp"
#include "core/net/http.hpp"

#include <memory>
#include <string_view>

namespace tarnix {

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

} // namespace tarnix
