// The one request engine of the core: libcurl's multi interface driven on the
// caller's thread for every request the program makes (pages and service
// answers, the media transfer's connections, stream fragments). It sets each
// request up the same way (headers guarded against smuggled lines, proxy,
// TLS, time-outs: the connection, the first answer, a stalled body), reads the answer's header
// lines, ends requests on Stop, and keeps the number of connections a busy server bears. What a
// request's answer and bytes mean is left to its owner (a RequestHandler). Internal to the core.
#pragma once

#include "core/net/fetch_error.hpp"
#include "core/net/http.hpp"
#include "core/net/http_request.hpp"
#include "core/net/media_answer.hpp"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// Whether a text may go into a request header as it is: a CR, LF or NUL from
// outside text would end the line and let the text add lines of its own.
bool IsSafeHeaderText(std::string_view text);

// The cookie-file lines (Netscape's format) that hand `cookies` to a
// handle's cookie engine, which then sends each only to its hosts, on
// redirects too. A cookie with a CR, LF, NUL or tab in it is left out.
std::vector<std::string> CookieFileLines(const std::vector<PageCookie>& cookies);

// What libcurl's code of an ended request says (CURLE_OK: nothing wrong; a
// callback's abort reads as a stall, the one abort that is not the caller's
// own doing).
FetchError FetchErrorOf(CURLcode code);

// How every request of one engine is set up.
struct RequestSetup {
    HttpLimits limits;
    // Header lines, Referer and cookies every request carries (the page
    // cookies only to their hosts); a value that is not safe header text is
    // left out. An empty user agent sends `defaultUserAgent`.
    RequestOptions request;
    std::string defaultUserAgent = std::string(kHelperUserAgent);
    std::size_t bufferBytes = 0; // libcurl's receive buffer; 0: its own
    // Pages and service answers end after limits.totalTimeoutSeconds in all;
    // media (which may take hours) only when they stall.
    bool wholeRequestTimeLimit = false;
};

// The connections a server bears. A busy answer (429, 503) lowers the number
// allowed to what the server is serving besides (at least one less, never
// below one), once per burst: the answers to requests sent before the last
// lowering were asked at the old number and say nothing new.
class ConnectionLimit {
  public:
    explicit ConnectionLimit(int wanted, int most = 16);

    int Allowed() const { return allowed_; }
    // Stamped on each request when it starts.
    int Epoch() const { return epoch_; }
    // A busy answer to a request started at `requestEpoch`, while `othersServed`
    // other requests get their bodies; true when it lowered the number.
    bool Busy(int requestEpoch, int othersServed);

  private:
    int allowed_;
    int epoch_ = 0;
};

class RequestEngine;

// One request of an engine and what its owner keeps with it. Its libcurl
// handle is used again for the owner's next request once this one ended.
class EngineRequest {
  public:
    MediaAnswer answer;    // the header lines read so far
    bool answered = false; // the final answer's headers are complete
    int epoch = 0;         // ConnectionLimit::Epoch() when it started
    void* owner = nullptr; // the owner's record of what it fetches

    bool Running() const { return running_; }
    CURL* Handle() const { return handle_.get(); }
    // A long pause of the owner's own (a save dialog) is no stall.
    void RestartStallClock() { handle_.stallGuard->Restart(); }

  private:
    friend class RequestEngine;
    EngineRequest(RequestEngine& engine, CurlRequest handle)
        : engine_(engine), handle_(std::move(handle)) {}

    // Until the final answer's headers: whether the server has been silent
    // for longer than `limit` since the request went out (or since its last
    // header line, after a redirect).
    bool Unanswered(std::chrono::steady_clock::duration limit);

    RequestEngine& engine_;
    CurlRequest handle_;
    curl_slist* headers_ = nullptr; // this request's lines, the shared ones first
    bool running_ = false;
    bool sent_ = false;       // the connection is made and the request on its way
    bool unanswered_ = false; // ended because no answer came in time
    std::chrono::steady_clock::time_point waitingSince_{};
};

// What an owner answers to. Every call comes from inside RequestEngine::Run
// on the caller's thread.
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;
    // The final answer's headers are in `request.answer`; false refuses its
    // body and ends the request.
    virtual bool OnAnswer(EngineRequest& request) = 0;
    // Bytes of the body: how many were taken; fewer than given ends the
    // request (all that was wanted came, or they cannot be kept).
    virtual std::size_t OnBody(EngineRequest& request, std::string_view bytes) = 0;
    // The request ended with libcurl's code (CURLE_OK: the whole answer
    // came; CURLE_OPERATION_TIMEDOUT also when no answer came within the
    // first-byte limit; CURLE_ABORTED_BY_CALLBACK when the body stalled). It
    // no longer runs; its handle may be started again.
    virtual void OnEnded(EngineRequest& request, CURLcode code) = 0;
    // Looked at while the request runs: true ends it at once.
    virtual bool Abandoned(const EngineRequest& request) const {
        (void)request;
        return false;
    }
};

class RequestEngine {
  public:
    // `stopFlag` (may be null) ends every request and the run within a
    // tenth of a second of turning non-zero.
    RequestEngine(RequestSetup setup, RequestHandler& handler,
                  const std::atomic<int>* stopFlag = nullptr);
    ~RequestEngine();
    RequestEngine(const RequestEngine&) = delete;
    RequestEngine& operator=(const RequestEngine&) = delete;

    bool Ready() const { return multi_ != nullptr; }
    bool Stopped() const { return stopFlag_ != nullptr && stopFlag_->load() != 0; }

    // Starts a request for `address`, on an idle handle or a new one: `range`
    // ("FROM-TO", "FROM-") asks for part of the body, `extraHeader` (such as
    // If-Range) goes with this request only. Null when libcurl cannot start
    // it.
    EngineRequest* Start(std::string_view address, std::string_view range = {},
                         std::string_view extraHeader = {}, void* owner = nullptr, int epoch = 0);
    // Takes a running request off the engine without OnEnded; its handle
    // waits for the next Start.
    void Remove(EngineRequest& request);
    std::size_t RunningCount() const;

    // One round of what the owner does between its requests: start what is
    // due and say how long the engine may wait for the sockets before the
    // next round (nothing: the run is over).
    using Step = std::function<std::optional<std::chrono::milliseconds>()>;

    // Runs rounds until `step` ends them (true) or Stop does (false): each
    // round calls `step`, lets libcurl move every request, hands each ended
    // one to OnEnded and then, unless one ended (its successor starts at
    // once), waits for the sockets up to the step's wait. Every request still
    // running at the end is removed.
    bool Run(const Step& step);

  private:
    static size_t OnHeaderLine(char* data, size_t size, size_t count, void* self);
    static size_t OnBodyBytes(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                          curl_off_t ulnow);
    EngineRequest* IdleRequest();
    void RemoveAll();

    RequestSetup setup_;
    RequestHandler& handler_;
    const std::atomic<int>* stopFlag_;
    CURLM* multi_ = nullptr;
    curl_slist* sharedHeaders_ = nullptr;
    std::vector<std::unique_ptr<EngineRequest>> requests_;
};

} // namespace tarnix
