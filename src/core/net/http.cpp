#include "core/net/http.hpp"

#include "core/net/content_type.hpp"
#include "core/net/request_engine.hpp"
#include "core/net/url.hpp"

#include "core/text/decode.hpp"
#include "core/text/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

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

// One Set-Cookie value read: the cookie and whether it removes it.
struct SetCookie {
    PageCookie cookie;
    bool removes = false;
};

// A tab would split a cookie-file line that libcurl reads the cookie from.
bool IsSafeCookieText(std::string_view text) {
    return IsSafeHeaderText(text) && text.find('\t') == std::string_view::npos;
}

bool IsIpAddress(std::string_view host) {
    return host.starts_with('[') ||
           (!host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

// Whether a cookie set by `host` may go to every host under `domain`: the
// host is the domain or below it, and the domain is a name of more than one
// label, never a top-level one like "com" nor an IP address.
bool MayCover(std::string_view host, std::string_view domain) {
    if (IsIpAddress(host) || IsIpAddress(domain) || domain.find('.') == std::string_view::npos ||
        domain.back() == '.')
        return false;
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

std::optional<SetCookie> ReadSetCookie(const SetCookieLine& line) {
    const std::string_view value = line.value;
    const auto semicolon = value.find(';');
    const std::string_view pair = TrimSpaces(value.substr(0, semicolon));
    const auto equals = pair.find('=');
    if (line.host.empty() || equals == std::string_view::npos || !IsSafeCookieText(pair) ||
        !IsSafeCookieText(line.host))
        return std::nullopt;
    SetCookie set;
    PageCookie& cookie = set.cookie;
    cookie.name = std::string(TrimSpaces(pair.substr(0, equals)));
    if (cookie.name.empty())
        return std::nullopt;
    cookie.value = std::string(TrimSpaces(pair.substr(equals + 1)));
    cookie.host = AsciiLower(line.host);
    std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    while (!attributes.empty()) {
        const auto end = attributes.find(';');
        const std::string_view attribute = TrimSpaces(attributes.substr(0, end));
        attributes =
            end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);
        const auto is = attribute.find('=');
        const std::string_view key = TrimSpaces(attribute.substr(0, is));
        const std::string_view what = is == std::string_view::npos
                                          ? std::string_view()
                                          : TrimSpaces(attribute.substr(is + 1));
        if (EqualsIgnoreAsciiCase(key, "Max-Age") && !what.empty()) {
            const bool negative = what.front() == '-';
            const std::string_view digits = negative ? what.substr(1) : what;
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
                set.removes = negative || ReadInteger(digits) == 0;
        } else if (EqualsIgnoreAsciiCase(key, "Expires") && !what.empty()) {
            const std::time_t when = curl_getdate(std::string(what).c_str(), nullptr);
            set.removes = set.removes || (when >= 0 && when <= std::time(nullptr));
        } else if (EqualsIgnoreAsciiCase(key, "Domain") && !what.empty()) {
            // The last Domain counts; its leading dot says nothing more.
            cookie.domain = AsciiLower(what.starts_with('.') ? what.substr(1) : what);
        } else if (EqualsIgnoreAsciiCase(key, "Secure")) {
            cookie.secure = true;
        }
    }
    if (!IsSafeCookieText(cookie.domain))
        return std::nullopt;
    // A host that names itself (an IP address, a one-label name) keeps the
    // cookie to itself; any other Domain it may not cover drops the cookie.
    if (!cookie.domain.empty() && !MayCover(cookie.host, cookie.domain)) {
        if (cookie.domain != cookie.host)
            return std::nullopt;
        cookie.domain.clear();
    }
    return set;
}

// The Set-Cookie values of every answer of a request, redirects included,
// each with the host that answered: the first is the address asked for,
// each next one where the answer before sent the request on.
std::vector<SetCookieLine> SetCookieLines(CURL* h, std::string_view address) {
    std::vector<SetCookieLine> lines;
    std::string hop(address);
    constexpr int kMostAnswers = 64; // beyond the redirects followed
    for (int answer = 0; answer < kMostAnswers; ++answer) {
        curl_header* header = nullptr;
        const CURLHcode found = curl_easy_header(h, "Set-Cookie", 0, CURLH_HEADER, answer, &header);
        if (found == CURLHE_NOREQUEST)
            break;
        const std::string host = HostOf(hop);
        if (found == CURLHE_OK && header != nullptr) {
            const std::size_t amount = header->amount;
            for (std::size_t index = 0; index < amount; ++index) {
                if (curl_easy_header(h, "Set-Cookie", index, CURLH_HEADER, answer, &header) ==
                        CURLHE_OK &&
                    header != nullptr && header->value != nullptr)
                    lines.push_back({host, header->value});
            }
        }
        curl_header* location = nullptr;
        if (curl_easy_header(h, "Location", 0, CURLH_HEADER, answer, &location) == CURLHE_OK &&
            location != nullptr && location->value != nullptr)
            hop = ResolveAddress(hop, location->value).value_or("");
    }
    return lines;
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

    answer.cookies = CookiesOf(SetCookieLines(h, address));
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

std::vector<PageCookie> CookiesOf(const std::vector<SetCookieLine>& lines) {
    std::vector<PageCookie> kept;
    for (const SetCookieLine& line : lines) {
        std::optional<SetCookie> set = ReadSetCookie(line);
        if (!set)
            continue;
        // A browser keeps one cookie of a name per domain (the host's own
        // for a host-only one).
        const auto scope = [](const PageCookie& cookie) -> const std::string& {
            return cookie.domain.empty() ? cookie.host : cookie.domain;
        };
        std::erase_if(kept, [&](const PageCookie& earlier) {
            return earlier.name == set->cookie.name && scope(earlier) == scope(set->cookie);
        });
        if (!set->removes)
            kept.push_back(std::move(set->cookie));
    }
    return kept;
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
