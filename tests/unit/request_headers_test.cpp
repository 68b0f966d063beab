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

} // namespace
} // namespace tarnix
