// What a choice asks its requests to carry (header lines, Referer, cookies)
// comes from pages and yt-dlp: a value with a line break in it must never
// add a line of its own to a request, whichever kind of request it is.
#include "core/net/http.hpp"
#include "core/net/stop_token.hpp"
#include "core/stream/fetcher.hpp"
#include "core/transfer/transfer.hpp"

#include "support/files.hpp"
#include "support/range_server.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarnix {
namespace {

using test::RangeReply;
using test::RangeRequest;
using test::RangeServer;

const std::string kBody(2000, 'm');

// One kind of request, run against `address` with `options`.
struct RequestKind {
    const char* name;
    std::function<bool(const std::string& address, const RequestOptions& options,
                       const std::string& folder)>
        run; // true when the body arrived
};

std::vector<RequestKind> Kinds() {
    return {
        {"a page fetch",
         [](const std::string& address, const RequestOptions& options, const std::string&) {
             StopToken stop;
             const WebAnswer answer = FetchAnswer(address, stop, {}, options);
             return answer.Ok() && answer.body == kBody;
         }},
        {"the media transfer",
         [](const std::string& address, const RequestOptions& options, const std::string& folder) {
             MediaTransfer transfer;
             transfer.address = address;
             transfer.request = options;
             transfer.chooseTarget = [&](std::int64_t) { return folder + "/clip.mp4"; };
             return TransferMedia(transfer).outcome == TransferOutcome::Complete;
         }},
        {"a stream fragment",
         [](const std::string& address, const RequestOptions& options, const std::string& folder) {
             StreamPlan plan;
             StreamTrack track;
             for (int i = 0; i < 2; ++i) {
                 Fragment fragment;
                 fragment.address = address;
                 track.fragments.push_back(fragment);
             }
             plan.tracks.push_back(track);
             StreamFetchOptions fetch;
             fetch.workFolder = folder;
             fetch.request = options;
             return FetchStream(plan, fetch).outcome == StreamFetchOutcome::Complete;
         }},
    };
}

TEST(RequestHeaders, AValueWithALineBreakNeverAddsALine) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::string referer;
        std::string cookies;
        std::string userAgent;
        const char* kept; // a line that still goes out, or null
    };
    const std::string nul("X-Nul: a\0Injected: yes", 23);
    const std::string injected = "\r\nInjected: yes";
    const Case cases[] = {
        {"a header line", {"X-Token: t0k3n", "X-Bad: a" + injected}, "", "", "", "X-Token: t0k3n"},
        {"a bare LF", {"X-Bad: a\nInjected: yes", "X-Token: t0k3n"}, "", "", "", "X-Token: t0k3n"},
        {"a NUL", {nul, "X-Token: t0k3n"}, "", "", "", "X-Token: t0k3n"},
        {"the Referer", {}, "https://site.example/" + injected, "", "", nullptr},
        {"the cookies", {"X-Token: t0k3n"}, "", "a=b" + injected, "", "X-Token: t0k3n"},
        {"the user agent", {}, "", "", "Agent/1" + injected, nullptr},
    };
    for (const RequestKind& kind : Kinds()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const test::TempFolder folder("tarnix-headers");
            RangeServer server([](const RangeRequest& request, int) {
                return test::ServeFile(kBody, request, "\"v\"");
            });
            RequestOptions options;
            options.headers = c.headers;
            options.referer = c.referer;
            options.cookies = c.cookies;
            options.userAgent = c.userAgent;
            EXPECT_TRUE(kind.run(server.Url("/clip.mp4"), options, folder.path()));
            ASSERT_FALSE(server.Requests().empty());
            for (const RangeRequest& request : server.Requests()) {
                EXPECT_EQ(request.head.find("Injected"), std::string::npos) << request.head;
                EXPECT_EQ(request.head.find("X-Bad"), std::string::npos) << request.head;
                EXPECT_EQ(request.head.find("X-Nul"), std::string::npos) << request.head;
                if (c.kept != nullptr) {
                    EXPECT_NE(request.head.find(std::string("\r\n") + c.kept + "\r\n"),
                              std::string::npos)
                        << request.head;
                }
            }
        }
    }
}

// The value of a header line of a request's head ("" when it has none).
std::string HeaderOf(const std::string& head, const std::string& name) {
    const std::string start = "\r\n" + name + ": ";
    const auto at = head.find(start);
    if (at == std::string::npos)
        return {};
    const auto value = at + start.size();
    return head.substr(value, head.find("\r\n", value) - value);
}

// A page's cookies go, on every kind of request and across redirects, only
// to the hosts each belongs to: a host-only one to the host that set it, a
// Domain one to the hosts under that domain. The names under "localhost"
// all reach this machine; the cookies are told apart by host name alone.
TEST(RequestHeaders, APageCookieGoesOnlyToItsHosts) {
    const std::vector<PageCookie> cookies = {
        {"host", "1", "www.site.localhost", "", false},
        {"wide", "2", "www.site.localhost", "site.localhost", false},
        {"ip", "3", "127.0.0.1", "", false},
    };
    // What each host must be sent, whichever address led to it.
    const std::map<std::string, std::string> sent = {
        {"www.site.localhost", "host=1; wide=2"},
        {"cdn.site.localhost", "wide=2"},
        {"a.www.site.localhost", "wide=2"},
        {"other.localhost", ""},
        {"127.0.0.1", "ip=3"},
    };
    const struct {
        const char* host;
        const char* path; // "/away" sends on to other.localhost, "/back" to www.site.localhost
        std::set<std::string> reached;
    } cases[] = {
        {"www.site.localhost", "/clip.mp4", {"www.site.localhost"}},
        {"cdn.site.localhost", "/clip.mp4", {"cdn.site.localhost"}},
        {"a.www.site.localhost", "/clip.mp4", {"a.www.site.localhost"}},
        {"other.localhost", "/clip.mp4", {"other.localhost"}},
        {"127.0.0.1", "/clip.mp4", {"127.0.0.1"}},
        {"www.site.localhost", "/away", {"www.site.localhost", "other.localhost"}},
        {"127.0.0.1", "/away", {"127.0.0.1", "other.localhost"}},
        {"other.localhost", "/back", {"other.localhost", "www.site.localhost"}},
    };
    for (const RequestKind& kind : Kinds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.host + c.path);
            const test::TempFolder folder("tarnix-cookies");
            RangeServer server([](const RangeRequest& request, int) {
                const std::string host = HeaderOf(request.head, "Host");
                const std::string port = host.substr(host.rfind(':'));
                const char* onward = request.target == "/away"   ? "other.localhost"
                                     : request.target == "/back" ? "www.site.localhost"
                                                                 : nullptr;
                if (onward == nullptr)
                    return test::ServeFile(kBody, request, "\"v\"");
                RangeReply reply;
                reply.status = 302;
                reply.headers.push_back("Location: http://" + std::string(onward) + port +
                                        "/clip.mp4");
                return reply;
            });
            std::string address = server.Url(c.path);
            address.replace(address.find("127.0.0.1"), 9, c.host);
            RequestOptions options;
            options.pageCookies = cookies;
            EXPECT_TRUE(kind.run(address, options, folder.path()));
            std::set<std::string> reached;
            for (const RangeRequest& request : server.Requests()) {
                std::string host = HeaderOf(request.head, "Host");
                host.erase(host.rfind(':'));
                reached.insert(host);
                EXPECT_EQ(HeaderOf(request.head, "Cookie"), sent.at(host)) << request.head;
            }
            EXPECT_EQ(reached, c.reached);
        }
    }
}

} // namespace
} // namespace tarnix
