// The pieces every libcurl request of the core shares: one configured handle,
// the exact stall time-out and the reader of the answers' header lines.
// Internal to the core.
#pragma once

#include "core/net/http.hpp"
#include "core/text/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarnix {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Fails a transfer that has moved no byte for the stall time-out. libcurl's
// own low-speed check averages over several seconds; this one is exact.
class StallGuard {
  public:
    explicit StallGuard(long seconds) : limit_(std::chrono::seconds(seconds)) {}

    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                          curl_off_t ulnow) {
        (void)dltotal;
        (void)ultotal;
        return static_cast<StallGuard*>(self)->Check(dlnow + ulnow);
    }

    // A long pause of our own (a save dialog) is no stall.
    void Restart() { lastMove_ = std::chrono::steady_clock::now(); }

  private:
    int Check(curl_off_t moved) {
        const auto now = std::chrono::steady_clock::now();
        if (moved != lastMoved_) {
            lastMoved_ = moved;
            lastMove_ = now;
        }
        return now - lastMove_ > limit_ ? 1 : 0;
    }

    std::chrono::steady_clock::duration limit_;
    curl_off_t lastMoved_ = 0;
    std::chrono::steady_clock::time_point lastMove_ = std::chrono::steady_clock::now();
};

// One request with the options every helper request shares.
struct CurlRequest {
    CurlHandle curl{nullptr, &curl_easy_cleanup};
    std::unique_ptr<StallGuard> stallGuard;

    CurlRequest(std::string_view address, const HttpLimits& limits,
                std::string_view userAgent = kHelperUserAgent) {
        EnsureCurlInitialized();
        curl.reset(curl_easy_init());
        if (!curl)
            return;
        stallGuard = std::make_unique<StallGuard>(limits.stallTimeoutSeconds);
        CURL* h = curl.get();
        const std::string url(address);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(userAgent).c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        // Unset, libcurl follows the user's proxy variables itself.
        if (!limits.proxy.empty())
            curl_easy_setopt(h, CURLOPT_PROXY, limits.proxy.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StallGuard::OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, stallGuard.get());
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    }

    explicit operator bool() const { return curl != nullptr; }
    CURL* get() const { return curl.get(); }
};

// Follows the header lines of the answers to one request, redirects
// included, and tells when the final answer's headers are complete.
struct HeaderReader {
    long status = 0;
    std::int64_t contentLength = 0;
    bool hasLocation = false;

    // Reads one header line; true at the end of the final answer's headers
    // (an answer that is neither interim nor a redirect).
    bool Feed(std::string_view line) {
        constexpr std::string_view kLength = "content-length:";
        constexpr std::string_view kLocation = "location:";
        const auto hasName = [&line](std::string_view name) {
            return line.size() >= name.size() &&
                   EqualsIgnoreAsciiCase(line.substr(0, name.size()), name);
        };
        if (line.starts_with("HTTP/")) {
            *this = HeaderReader{}; // a new answer (after a redirect) starts afresh
            const auto blank = line.find(' ');
            status = blank == std::string_view::npos
                         ? 0
                         : static_cast<long>(ReadInteger(line.substr(blank)));
        } else if (hasName(kLength)) {
            std::string_view value = line.substr(kLength.size());
            value = value.substr(0, value.find_first_of("\r\n"));
            contentLength = std::max<std::int64_t>(0, ReadInteger(value));
        } else if (hasName(kLocation)) {
            hasLocation = true;
        } else if (line == "\r\n" || line == "\n") {
            const bool interim = status >= 100 && status < 200;
            const bool redirect = status >= 300 && status < 400 && hasLocation;
            return !interim && !redirect;
        }
        return false;
    }
};

} // namespace tarnix
