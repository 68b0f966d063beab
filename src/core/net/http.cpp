#include "core/net/http.hpp"

#include "core/net/content_type.hpp"
#include "core/net/http_request.hpp"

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

struct BodySink {
    std::string data;
    std::size_t limit = 0;
    bool overflow = false;
    CURL* curl = nullptr;
};

size_t AppendBody(char* ptr, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<BodySink*>(userdata);
    const size_t bytes = size * count;
    if (sink->data.size() + bytes > sink->limit) {
        sink->overflow = true;
        return 0; // aborts the transfer
    }
    // Room for the announced size (never beyond the limit) at the first
    // bytes: a body of many megabytes is then not copied again and again as
    // it grows.
    curl_off_t announced = -1;
    if (sink->data.empty() && sink->curl &&
        curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0)
        sink->data.reserve(std::min(static_cast<std::size_t>(announced), sink->limit));
    sink->data.append(ptr, bytes);
    return bytes;
}

using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// Runs one request to its end, to the user's Stop or to the total time limit.
// libcurl's own loop would look at a progress callback only about once a
// second while nothing moves; this one wakes every tenth of a second.
CURLcode PerformWithinLimits(CURL* easy, const StopToken& stop, const HttpLimits& limits) {
    constexpr int kWakeMs = 100;
    if (stop.Requested())
        return CURLE_ABORTED_BY_CALLBACK;
    MultiHandle multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(limits.totalTimeoutSeconds);
    CURLcode result = CURLE_OK;
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        if (stop.Requested()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kWakeMs, nullptr);
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

struct AnswerSink {
    BodySink body;
    bool skipMediaBody = false;
    bool skipped = false;
};

size_t AppendAnswerBody(char* ptr, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<AnswerSink*>(userdata);
    if (sink->skipMediaBody && sink->body.data.empty()) {
        const char* type = nullptr;
        curl_easy_getinfo(sink->body.curl, CURLINFO_CONTENT_TYPE, &type);
        if (IsMediaContentType(type ? type : "") || IsBinaryContentType(type ? type : "")) {
            sink->skipped = true;
            return 0;
        }
    }
    return AppendBody(ptr, size, count, &sink->body);
}

} // namespace

WebAnswer FetchAnswer(std::string_view address, const StopToken& stop, const HttpLimits& limits,
                      const RequestOptions& options) {
    WebAnswer answer;
    CurlRequest curl(address, limits,
                     options.userAgent.empty() ? kHelperUserAgent : options.userAgent);
    if (!curl) {
        answer.error = "cannot start a request";
        return answer;
    }
    CURL* h = curl.get();
    AnswerSink sink;
    sink.body.limit = limits.maxBodyBytes;
    sink.body.curl = h;
    sink.skipMediaBody = options.skipMediaBody;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendAnswerBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    using SlistHandle = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
    SlistHandle headers(nullptr, &curl_slist_free_all);
    for (const auto& line : options.headers) {
        // A header line is one line: a CR or LF from outside text would add another.
        if (line.find_first_of("\r\n") != std::string::npos || line.find('\0') != std::string::npos)
            continue;
        if (curl_slist* grown = curl_slist_append(headers.get(), line.c_str())) {
            (void)headers.release();
            headers.reset(grown);
        }
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (!options.referer.empty())
        curl_easy_setopt(h, CURLOPT_REFERER, options.referer.c_str());
    if (!options.cookies.empty())
        curl_easy_setopt(h, CURLOPT_COOKIE, options.cookies.c_str());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = PerformWithinLimits(h, stop, limits);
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
    if (sink.body.overflow)
        answer.error = "the answer is larger than allowed";
    else if (result == CURLE_ABORTED_BY_CALLBACK && stop.Requested())
        answer.error = "stopped";
    else if (!answer.completed)
        answer.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    if (sink.body.overflow || !answer.completed)
        answer.completed = false;
    else
        answer.body = std::move(sink.body.data);
    return answer;
}

void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string FetchBytes(std::string_view address, const StopToken& stop, const HttpLimits& limits) {
    CurlRequest curl(address, limits);
    if (!curl)
        return {};
    BodySink sink;
    sink.limit = limits.maxBodyBytes;
    sink.curl = curl.get();
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    if (PerformWithinLimits(curl.get(), stop, limits) != CURLE_OK || sink.overflow)
        return {};
    return std::move(sink.data);
}

std::string FetchPage(std::string_view address, TextEncoding encoding, const StopToken& stop,
                      const HttpLimits& limits) {
    return DecodeText(FetchBytes(address, stop, limits), encoding);
}

} // namespace tarnix
