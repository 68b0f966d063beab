// The pieces every libcurl request of the core shares: one configured handle
// and the exact stall time-out. The answers' header lines are read by
// MediaAnswer (media_answer.hpp).
// Internal to the core.
#pragma once

#include "core/net/http.hpp"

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
        // A request removed during its name lookup leaves libcurl's resolver
        // thread to end on its own instead of waiting for it: a silent name
        // server would otherwise hold Stop for as long as the lookup takes.
        curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StallGuard::OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, stallGuard.get());
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!limits.caFile.empty())
            curl_easy_setopt(h, CURLOPT_CAINFO, limits.caFile.c_str());
    }

    explicit operator bool() const { return curl != nullptr; }
    CURL* get() const { return curl.get(); }
};

} // namespace tarnix
