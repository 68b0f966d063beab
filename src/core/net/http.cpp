#include "core/net/http.hpp"

#include "core/net/content_type.hpp"
#include "core/net/request_engine.hpp"

#include "core/text/decode.hpp"
#include "core/text/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace tarnix {
namespace {

// One request of a page or a service answer, its body kept up to a limit.
class WholeAnswer : public RequestHandler {
  public:
    WholeAnswer(std::size_t limit, bool skipMediaBody) : limit_(limit), skipMedia_(skipMediaBody) {}

    bool OnAnswer(EngineRequest& request) override {
        if (!skipMedia_)
            return true;
        const char* type = nullptr;
        curl_easy_getinfo(request.Handle(), CURLINFO_CONTENT_TYPE, &type);
        const std::string_view bare = type != nullptr ? type : "";
        skipped = IsMediaContentType(bare) || IsBinaryContentType(bare);
        return !skipped;
    }

    std::size_t OnBody(EngineRequest& request, std::string_view bytes) override {
        if (body.size() + bytes.size() > limit_) {
            overflow = true;
            return 0; // aborts the transfer
        }
        // Room for the announced size (never beyond the limit) at the first
        // bytes: a body of many megabytes is then not copied again and again
        // as it grows.
        if (body.empty() && request.answer.length && *request.answer.length > 0)
            body.reserve(std::min(static_cast<std::size_t>(*request.answer.length), limit_));
        body.append(bytes);
        return bytes.size();
    }

    void OnEnded(EngineRequest& request, CURLcode result) override {
        (void)request;
        code = result;
        ended = true;
    }

    std::string body;
    bool overflow = false;
    bool skipped = false;
    bool ended = false;
    CURLcode code = CURLE_OK;

  private:
    std::size_t limit_;
    bool skipMedia_;
};

// Runs one request to its end, to the user's Stop or to the total time
// limit; the handle stays readable until `engine` goes.
EngineRequest* RunOne(RequestEngine& engine, WholeAnswer& sink, std::string_view address,
                      char* errorText) {
    EngineRequest* request = engine.Start(address);
    if (request == nullptr)
        return nullptr;
    if (errorText != nullptr)
        curl_easy_setopt(request->Handle(), CURLOPT_ERRORBUFFER, errorText);
    constexpr std::chrono::milliseconds kWake{100};
    if (!engine.Run([&]() -> std::optional<std::chrono::milliseconds> {
            if (sink.ended)
                return std::nullopt;
            return kWake;
        }))
        sink.code = CURLE_ABORTED_BY_CALLBACK;
    else if (!sink.ended)
        sink.code = CURLE_RECV_ERROR;
    return request;
}

RequestSetup PageSetup(const HttpLimits& limits, const RequestOptions& options) {
    RequestSetup setup;
    setup.limits = limits;
    setup.request = options;
    setup.request.skipMediaBody = false;
    setup.wholeRequestTimeLimit = true;
    return setup;
}

} // namespace

WebAnswer FetchAnswer(std::string_view address, const StopToken& stop, const HttpLimits& limits,
                      const RequestOptions& options) {
    WebAnswer answer;
    char errorText[CURL_ERROR_SIZE] = {};
    WholeAnswer sink(limits.maxBodyBytes, options.skipMediaBody);
    RequestEngine engine(PageSetup(limits, options), sink, stop.Flag());
    EngineRequest* request = RunOne(engine, sink, address, errorText);
    if (request == nullptr) {
        answer.failure = FetchError::CannotStart;
        answer.error = FetchErrorWords(answer.failure, 0);
        return answer;
    }
    CURL* h = request->Handle();
    const CURLcode result = sink.code;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    const char* finalAddress = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalAddress) == CURLE_OK && finalAddress)
        answer.finalAddress = finalAddress;
    const char* type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    answer.contentType = BareContentType(type ? type : "");
    curl_header* disposition = nullptr;
    if (curl_easy_header(h, "Content-Disposition", 0, CURLH_HEADER, -1, &disposition) ==
            CURLHE_OK &&
        disposition != nullptr && disposition->value != nullptr)
        answer.contentDisposition = disposition->value;

    answer.bodySkipped = sink.skipped;
    answer.completed = result == CURLE_OK || (sink.skipped && result == CURLE_WRITE_ERROR);
    if (sink.overflow)
        answer.failure = FetchError::TooLarge;
    else if (result == CURLE_ABORTED_BY_CALLBACK && stop.Requested())
        answer.failure = FetchError::Stopped;
    else if (!answer.completed)
        answer.failure = FetchErrorOf(result);
    if (answer.failure == FetchError::Other)
        answer.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    else
        answer.error = FetchErrorWords(answer.failure, answer.status);
    if (sink.overflow || !answer.completed)
        answer.completed = false;
    else
        answer.body = std::move(sink.body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    return answer;
}

void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string FetchBytes(std::string_view address, const StopToken& stop, const HttpLimits& limits) {
    WholeAnswer sink(limits.maxBodyBytes, false);
    RequestEngine engine(PageSetup(limits, {}), sink, stop.Flag());
    if (RunOne(engine, sink, address, nullptr) == nullptr || sink.code != CURLE_OK || sink.overflow)
        return {};
    return std::move(sink.body);
}

std::string FetchPage(std::string_view address, TextEncoding encoding, const StopToken& stop,
                      const HttpLimits& limits) {
    return DecodeText(FetchBytes(address, stop, limits), encoding);
}

} // namespace tarnix
