// Web requests over libcurl: page texts and whole answers. Nothing here
// reports errors; a failure gives the empty text or 0.
#pragma once

#include "core/net/fetch_error.hpp"
#include "core/net/stop_token.hpp"
#include "core/text/decode.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// Limits every request obeys. The defaults are the program's; tests shorten
// them.
struct HttpLimits {
    long connectTimeoutSeconds = 30; // the name looked up and the connection made
    // A request sent that has had no answer this long fails (FetchError::TimedOut):
    // a server that takes the connection and then says nothing.
    long firstByteTimeoutSeconds = 30;
    // An answer whose body moves no byte this long fails (FetchError::Stalled).
    long stallTimeoutSeconds = 30;
    std::size_t maxBodyBytes = std::size_t{32} * 1024 * 1024;
    // A page or service answer that takes longer than this in all fails,
    // however steadily it trickles in. Media transfers have no such limit.
    long totalTimeoutSeconds = 120;
    // A file of certificate authorities to trust instead of the system's
    // (PEM); empty: the system's. Verification itself is never switched off.
    std::string caFile;
    // The proxy every request goes through ("http://host:port", with
    // "user:password@" when it needs one). Empty: libcurl's own reading of
    // http_proxy, https_proxy, ALL_PROXY and no_proxy.
    std::string proxy;
};

// The program's own agent: the requests of the known sites' recipes, their
// services and the update check.
inline constexpr std::string_view kHelperUserAgent = "Mozilla/4.0 (compatible; ST) Tarnix2.0";

// A current browser's agent, for pages of any site and the media and streams
// they play: many serve them to browsers only. Kept to a recent release.
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/143.0.0.0 Safari/537.36";

// Sets up libcurl once per process; safe to call from any thread.
void EnsureCurlInitialized();

// Every request below takes the stop token of the run it belongs to and ends
// within a tenth of a second of its Stop. PageFetcher (fetcher.hpp) carries
// a run's token and limits for the readers of links.

// The whole body of `address` as bytes, redirects followed; empty when
// nothing was read, when the transfer failed, when the body exceeds the
// limit, after the total time limit or on Stop.
std::string FetchBytes(std::string_view address, const StopToken& stop,
                       const HttpLimits& limits = {});

// The whole body as UTF-8 text.
std::string FetchPage(std::string_view address, TextEncoding encoding, const StopToken& stop,
                      const HttpLimits& limits = {});

// A cookie an answer set, with the hosts a browser would send it to: the
// host that set it alone, or every host under its Domain.
struct PageCookie {
    std::string name;
    std::string value;
    std::string host;    // of the answer that set it, lower case
    std::string domain;  // the Domain it covers, lower case, no leading dot; empty: host-only
    bool secure = false; // https requests only
    bool operator==(const PageCookie&) const = default;
};

// What a request may add to the helper request's own headers.
struct RequestOptions {
    std::vector<std::string> headers; // "Name: value" lines
    std::string referer;
    // Sent with every request, whatever its host: for callers that scoped
    // them already (yt-dlp names them for one address).
    std::string cookies; // "name=value; name2=value2"
    // Sent, on every request and every redirect, only to the hosts each
    // belongs to.
    std::vector<PageCookie> pageCookies;
    std::string userAgent; // empty: the helper's own
    // Media answers (video/*, audio/*, application/ogg, and bare bytes:
    // application/octet-stream) end after their headers: a page reader wants
    // to know what the address is, not the clip.
    bool skipMediaBody = false;
};

// The whole answer of one request: what a reader of pages needs to know
// beyond the body.
struct WebAnswer {
    bool completed = false; // the transfer ended cleanly (any status)
    long status = 0;
    std::string body;         // empty for a skipped media body
    bool bodySkipped = false; // a media answer whose body was not read
    std::string finalAddress; // after redirects
    std::string contentType;  // lower case, without parameters ("text/html")
    std::string contentDisposition;
    // The cookies the answer set (Set-Cookie, redirects included), each with
    // the host that set it.
    std::vector<PageCookie> cookies;
    FetchError failure = FetchError::None; // why the request failed
    // The same in English, libcurl's own words for FetchError::Other; empty
    // when it did not fail. For logs and messages, never to be compared.
    std::string error;

    // Completed with a status below 400.
    bool Ok() const { return completed && status > 0 && status < 400; }
};

// One Set-Cookie value and the host of the answer that carried it.
struct SetCookieLine {
    std::string host;
    std::string value;
};

// The cookies of Set-Cookie values, in order, as a browser keeps them. A
// Domain attribute widens a cookie to that domain's hosts only when the
// setting host is that domain or under it and the domain is more than one
// label ("com" is no site) and no IP address; a cookie naming any other
// Domain is left out. A later cookie of a name and domain replaces an earlier
// one; one that expires at once (Max-Age of 0 or less) removes it, as does an
// Expires date already past. Pairs with a CR, LF, NUL or tab, without a name,
// or from no host, are left out. Path is not kept: every path gets them.
std::vector<PageCookie> CookiesOf(const std::vector<SetCookieLine>& lines);

// One request within `limits` (its total time limit included) that ends on
// `stop`, redirects followed, the body capped at limits.maxBodyBytes.
WebAnswer FetchAnswer(std::string_view address, const StopToken& stop,
                      const HttpLimits& limits = {}, const RequestOptions& options = {});

} // namespace tarnix
