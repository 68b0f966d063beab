/*
 * Drives many libcurl easy handles through one multi handle on the caller's thread. Start takes an
 * idle EngineRequest, or builds one in IdleRequest with the shared setup and the engine's
 * callbacks, gives it URL, range and headers, and adds it to the multi; Run then repeats the
 * owner's step, curl_multi_perform, handing ended requests to the handler, and a socket poll.
 * libcurl calls OnHeaderLine, OnBodyBytes and OnProgress with the EngineRequest as user pointer;
 * these feed MediaAnswer, pass bytes to the RequestHandler, and enforce Stop, Abandoned, the
 * first-answer limit and the body stall guard. Requests and their header lists stay in requests_
 * for the engine's life and are reused.
 */
#include "core/net/request_engine.hpp"

#include <algorithm>
#include <iterator>

namespace tarnix {
namespace {

using Clock = std::chrono::steady_clock;

// Stop is looked at this often, whatever the owner's wait.
constexpr std::chrono::milliseconds kLongestWait{100};

// curl_slist_append returns null on failure and leaves the list as it was; keeping the old list
// drops just this line instead of losing the whole list.
curl_slist* Append(curl_slist* list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    return grown != nullptr ? grown : list;
}

} // namespace

bool IsSafeHeaderText(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; the literal alone would end at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::vector<std::string> CookieFileLines(const std::vector<PageCookie>& cookies) {
    std::vector<std::string> lines;
    for (const PageCookie& cookie : cookies) {
        // With a domain the cookie covers subdomains, e.g. domain "example.org", name "id", value
        // "7", secure gives ".example.org\tTRUE\t/\tTRUE\t0\tid\t7".
        const bool wide = !cookie.domain.empty();
        const std::string& host = wide ? cookie.domain : cookie.host;
        const std::string_view fields[] = {host, cookie.name, cookie.value};
        if (host.empty() || cookie.name.empty() ||
            std::any_of(std::begin(fields), std::end(fields), [](std::string_view field) {
                // A tab would split a field, since tabs separate the columns of a cookie line.
                return !IsSafeHeaderText(field) || field.find('\t') != std::string_view::npos;
            }))
            continue;
        // host, subdomains too, path, https only, expiry (0: this session), name, value
        lines.push_back((wide ? "." : "") + host + (wide ? "\tTRUE" : "\tFALSE") + "\t/" +
                        (cookie.secure ? "\tTRUE" : "\tFALSE") + "\t0\t" + cookie.name + "\t" +
                        cookie.value);
    }
    return lines;
}

// Any code not listed below reads as Other.
FetchError FetchErrorOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return FetchError::None;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return FetchError::Broken;
    // Every callback abort maps to Stalled; Run has already rewritten a first-answer abort to
    // CURLE_OPERATION_TIMEDOUT.
    case CURLE_ABORTED_BY_CALLBACK:
        return FetchError::Stalled;
    case CURLE_OPERATION_TIMEDOUT:
        return FetchError::TimedOut;
    case CURLE_COULDNT_CONNECT:
        return FetchError::CannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FetchError::UnknownHost;
    case CURLE_PEER_FAILED_VERIFICATION:
        return FetchError::Untrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return FetchError::Tls;
    case CURLE_FILESIZE_EXCEEDED:
        return FetchError::TooLarge;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
        return FetchError::CannotStart;
    default:
        return FetchError::Other;
    }
}

// With the default most of 16, wanted 0 gives 1 and wanted 40 gives 16.
ConnectionLimit::ConnectionLimit(int wanted, int most) : allowed_(std::clamp(wanted, 1, most)) {}

bool ConnectionLimit::Busy(int requestEpoch, int othersServed) {
    // A request stamped with an older epoch was sent at the old number and is ignored; at 1 there
    // is nothing to lower.
    if (requestEpoch != epoch_ || allowed_ <= 1)
        return false;
    // Allowed 8 with 3 others served gives min(7, 3) = 3; with none served, 7; allowed 2 with 5
    // served gives 1. The epoch then moves on so the rest of the burst is ignored.
    allowed_ = std::max(1, othersServed > 0 ? std::min(allowed_ - 1, othersServed) : allowed_ - 1);
    ++epoch_;
    return true;
}

RequestEngine::RequestEngine(RequestSetup setup, RequestHandler& handler,
                             const std::atomic<int>* stopFlag)
    : setup_(std::move(setup)), handler_(handler), stopFlag_(stopFlag) {
    EnsureCurlInitialized();
    // The shared list is built once; unsafe lines are dropped.
    for (const std::string& line : setup_.request.headers)
        if (IsSafeHeaderText(line))
            sharedHeaders_ = Append(sharedHeaders_, line);
    multi_ = curl_multi_init();
    if (multi_) {
        // Each request on a connection of its own, never as streams of one
        // HTTP/2 connection: several connections are there to get past a
        // limit per connection.
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
        // Sets the size of the multi's connection cache to 16.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 16L);
    }
}

RequestEngine::~RequestEngine() {
    // Handles must leave the multi before the handles, their header lists and the multi itself are
    // freed.
    RemoveAll();
    for (auto& request : requests_)
        curl_slist_free_all(request->headers_);
    requests_.clear();
    if (multi_)
        curl_multi_cleanup(multi_);
    curl_slist_free_all(sharedHeaders_);
}

EngineRequest* RequestEngine::IdleRequest() {
    // The first idle request is reused as it is, its options from earlier Starts kept.
    for (auto& request : requests_)
        if (!request->running_)
            return request.get();
    const std::string_view userAgent = setup_.request.userAgent.empty()
                                           ? std::string_view(setup_.defaultUserAgent)
                                           : std::string_view(setup_.request.userAgent);
    // The handle is made without a URL, which Start sets each time; an unsafe user agent falls
    // back to kHelperUserAgent.
    CurlRequest handle({}, setup_.limits,
                       IsSafeHeaderText(userAgent) ? userAgent : kHelperUserAgent);
    if (!handle)
        return nullptr;
    auto request = std::unique_ptr<EngineRequest>(new EngineRequest(*this, std::move(handle)));
    // The progress callback CurlRequest set for its StallGuard is replaced by the engine's, which
    // reaches the same guard through the EngineRequest; CURLOPT_PRIVATE lets Run map a finished
    // handle back to its request.
    CURL* h = request->Handle();
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &RequestEngine::OnHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, request.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &RequestEngine::OnBodyBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, request.get());
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &RequestEngine::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, request.get());
    curl_easy_setopt(h, CURLOPT_PRIVATE, request.get());
    // libcurl reads at most 512 KiB at a time.
    if (setup_.bufferBytes > 0)
        curl_easy_setopt(
            h, CURLOPT_BUFFERSIZE,
            static_cast<long>(std::clamp<std::size_t>(setup_.bufferBytes, 1024, 512 * 1024)));
    // A clip may take hours: media end only when they stall.
    curl_easy_setopt(h, CURLOPT_TIMEOUT,
                     setup_.wholeRequestTimeLimit ? setup_.limits.totalTimeoutSeconds : 0L);
    const RequestOptions& options = setup_.request;
    if (!options.referer.empty() && IsSafeHeaderText(options.referer))
        curl_easy_setopt(h, CURLOPT_REFERER, options.referer.c_str());
    if (!options.cookies.empty() && IsSafeHeaderText(options.cookies))
        curl_easy_setopt(h, CURLOPT_COOKIE, options.cookies.c_str());
    // The page cookies go to libcurl's cookie engine, which scopes them by
    // host on every request and redirect (CURLOPT_COOKIE would go to every
    // host). A handle serves this engine's requests alone, all with these
    // options: its store never holds another choice's cookies, only these and
    // what the hosts of these requests set themselves.
    for (const std::string& line : CookieFileLines(options.pageCookies))
        curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
    // Held by unique_ptr so the raw pointers given to libcurl stay valid when the vector grows.
    requests_.push_back(std::move(request));
    return requests_.back().get();
}

EngineRequest* RequestEngine::Start(std::string_view address, std::string_view range,
                                    std::string_view extraHeader, void* owner, int epoch) {
    if (!multi_)
        return nullptr;
    EngineRequest* request = IdleRequest();
    if (!request)
        return nullptr;
    CURL* h = request->Handle();
    const std::string url(address);
    // libcurl copies string options, so these local strings may end with this function.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const std::string rangeText(range);
    // Null clears a range left from the handle's previous request.
    curl_easy_setopt(h, CURLOPT_RANGE, rangeText.empty() ? nullptr : rangeText.c_str());
    // The handle is not in the multi, so nothing reads the old list before the option is set again
    // below.
    curl_slist_free_all(request->headers_);
    request->headers_ = nullptr;
    // An extra header needs its own list: the shared lines are copied first, since the shared list
    // cannot be extended per request; without one, the shared list is used directly.
    if (!extraHeader.empty() && IsSafeHeaderText(extraHeader)) {
        for (const curl_slist* line = sharedHeaders_; line != nullptr; line = line->next)
            request->headers_ = Append(request->headers_, line->data);
        request->headers_ = Append(request->headers_, std::string(extraHeader));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER,
                     request->headers_ != nullptr ? request->headers_ : sharedHeaders_);
    // A fresh guard keeps the previous request's byte count and clock from carrying over.
    request->handle_.stallGuard = std::make_unique<StallGuard>(setup_.limits.stallTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, request);
    // Per-request state is reset before the handle joins the multi, where callbacks may read it.
    request->answer = MediaAnswer{};
    request->answered = false;
    request->sent_ = false;
    request->unanswered_ = false;
    request->owner = owner;
    request->epoch = epoch;
    // On failure the request stays not running, so the next Start can reuse it.
    if (curl_multi_add_handle(multi_, h) != CURLM_OK)
        return nullptr;
    request->running_ = true;
    return request;
}

void RequestEngine::Remove(EngineRequest& request) {
    // A request that is not running is left alone, and OnEnded is never called from here.
    if (!request.running_)
        return;
    curl_multi_remove_handle(multi_, request.Handle());
    request.running_ = false;
}

void RequestEngine::RemoveAll() {
    for (auto& request : requests_)
        Remove(*request);
}

std::size_t RequestEngine::RunningCount() const {
    return static_cast<std::size_t>(std::count_if(
        requests_.begin(), requests_.end(), [](const auto& request) { return request->running_; }));
}

size_t RequestEngine::OnHeaderLine(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<EngineRequest*>(self);
    const std::string_view line(data, size * count);
    // Once answered, later header lines are ignored; returning the full size keeps libcurl going,
    // any other count ends the transfer.
    if (request->answered)
        return line.size();
    // A redirect's lines are signs of life: the next hop's wait starts now.
    request->waitingSince_ = Clock::now();
    if (!request->answer.Feed(line))
        return line.size();
    request->answered = true;
    // From here on the body must move; the wait for it starts now.
    request->RestartStallClock();
    // Returning 0 makes libcurl end the transfer, and OnEnded then receives its error code.
    return request->engine_.handler_.OnAnswer(*request) ? line.size() : 0;
}

size_t RequestEngine::OnBodyBytes(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<EngineRequest*>(self);
    // The handler's count goes straight back; fewer than given ends the transfer.
    return request->engine_.handler_.OnBody(*request, std::string_view(data, size * count));
}

int RequestEngine::OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                              curl_off_t ulnow) {
    auto* request = static_cast<EngineRequest*>(self);
    const RequestEngine& engine = request->engine_;
    // Stop and Abandoned end a request in any phase.
    if (engine.Stopped() || engine.handler_.Abandoned(*request))
        return 1;
    // Before the final answer only the first-answer limit applies; the stall guard's clock was
    // restarted when the answer completed.
    if (!request->answered)
        return request->Unanswered(
                   std::chrono::seconds(engine.setup_.limits.firstByteTimeoutSeconds))
                   ? 1
                   : 0;
    // After the answer the guard watches downloaded plus uploaded bytes.
    return StallGuard::OnProgress(request->handle_.stallGuard.get(), dltotal, dlnow, ultotal,
                                  ulnow);
}

bool EngineRequest::Unanswered(Clock::duration limit) {
    const auto now = Clock::now();
    if (!sent_) {
        // The connect time-out covers the wait until the request goes out.
        curl_off_t sentAfter = 0;
        // Pretransfer time stays 0 until the request is on its way; before that the connect
        // time-out governs and this check never fires.
        if (curl_easy_getinfo(Handle(), CURLINFO_PRETRANSFER_TIME_T, &sentAfter) != CURLE_OK ||
            sentAfter <= 0)
            return false;
        sent_ = true;
        waitingSince_ = now;
    }
    // A zero limit turns the check off; the result is kept so Run can report the abort as a
    // time-out.
    unanswered_ = limit > Clock::duration::zero() && now - waitingSince_ > limit;
    return unanswered_;
}

bool RequestEngine::Run(const Step& step) {
    bool stopped = false;
    // Without a multi the loop never runs and Run returns false.
    while (multi_) {
        if (Stopped()) {
            stopped = true;
            break;
        }
        const std::optional<std::chrono::milliseconds> wait = step();
        if (!wait)
            break;
        // Stop is looked at again after the step so a stopping run does not move requests once
        // more.
        if (Stopped()) {
            stopped = true;
            break;
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        bool ended = false;
        int left = 0;
        // All done messages are drained before deciding whether to poll.
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            void* self = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &self);
            auto* request = static_cast<EngineRequest*>(self);
            // Handles no longer running, or without a request, are skipped.
            if (request == nullptr || !request->running_)
                continue;
            // Removing first lets OnEnded start a new request on this same handle.
            Remove(*request);
            ended = true;
            // The abort of a request that no answer came to is a time-out.
            const CURLcode code =
                request->unanswered_ && message->data.result == CURLE_ABORTED_BY_CALLBACK
                    ? CURLE_OPERATION_TIMEDOUT
                    : message->data.result;
            handler_.OnEnded(*request, code);
        }
        // A request that ended makes room: the next round starts its
        // successor without waiting for the sockets.
        if (ended)
            continue;
        // The poll is capped so Stop is seen within 100 ms: a 5000 ms wait becomes 100, a negative
        // one 0.
        const auto poll = std::clamp(*wait, std::chrono::milliseconds(0), kLongestWait);
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll.count()), nullptr);
    }
    RemoveAll();
    // True only when the step ended the run on a working multi.
    return !stopped && multi_ != nullptr;
}

} // namespace tarnix
