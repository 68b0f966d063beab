// The reader of any web page: what a link is (a media file, a stream
// manifest or a page) and the media it offers.
#pragma once

#include "core/media/reader.hpp"
#include "core/media/site_hosts.hpp"
#include "core/net/http.hpp"

#include <string>
#include <string_view>

namespace tarnix {

// The file name a Content-Disposition header gives: filename*=UTF-8''...
// (percent-decoded) before filename="..." or filename=...; only its last
// path piece, cleaned for a file name. Empty when it names none.
std::string DispositionFileName(std::string_view header);

// Fetches the link (a media answer only up to its headers) and reads what it
// is: video/*, audio/* and application/ogg give one File choice of the final
// address, named by the server's file name or the address's last segment;
// an HLS playlist or a DASH manifest (by type or by its first bytes) gives
// an Hls or Dash choice; HTML goes to the page reader. The page is asked
// for as a browser would (kBrowserUserAgent), and every choice is fetched so:
// the browser's agent, the cookies the answer set and, for media found on a
// page, the page's final address as Referer. Failures: PageFailed with the
// fetch error, PageRefused with the status, NoVideoOnPage.
LinkReading ReadWebPage(std::string_view link, const PageFetcher& fetch,
                        const SiteHosts& hosts = RealSiteHosts());

} // namespace tarnix
