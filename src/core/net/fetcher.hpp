// Page fetches of one run: its stop token and its limits, taken once, so that
// a reader of links cannot fetch anything that Stop would not end.
#pragma once

#include "core/net/http.hpp"
#include "core/net/stop_token.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix {

class PageFetcher {
  public:
    // `stop` must outlive the fetcher (it belongs to the run).
    explicit PageFetcher(const StopToken& stop, HttpLimits limits = {})
        : stop_(stop), limits_(limits) {}

    std::string Bytes(std::string_view address) const {
        return FetchBytes(address, stop_, limits_);
    }
    std::string Page(std::string_view address, TextEncoding encoding) const {
        return FetchPage(address, encoding, stop_, limits_);
    }
    WebAnswer Answer(std::string_view address, const RequestOptions& options = {}) const {
        return FetchAnswer(address, stop_, limits_, options);
    }

    bool Stopped() const { return stop_.Requested(); }
    const StopToken& Stop() const { return stop_; }
    const HttpLimits& Limits() const { return limits_; }

  private:
    const StopToken& stop_;
    HttpLimits limits_;
};

} // namespace tarnix
