// Page and size requests end on Stop and after their total time limit, also
// when the server keeps the connection busy with a byte now and then.
#include "core/net/http.hpp"

#include "support/local_server.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace tarnix {
namespace {

using Clock = std::chrono::steady_clock;
using test::LocalServer;
using test::RawServer;

// A page that never ends: one byte every `pause`, so no stall guard fires.
class TricklingPage {
  public:
    explicit TricklingPage(std::chrono::milliseconds pause) {
        local_.server.Get("/", [pause](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [pause](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(pause);
                return sink.write("x", 1);
            });
        });
        local_.Start();
    }
    std::string Url() const { return local_.Url("/"); }

  private:
    LocalServer local_;
};

// Runs `request` with a stop token that is requested after `stopAfter`, and
// measures how long the request went on after that.
Clock::duration RunAndStop(const std::function<void(const StopToken&)>& request,
                           std::chrono::milliseconds stopAfter) {
    StopToken stop;
    Clock::time_point stoppedAt{};
    std::thread stopper([&] {
        std::this_thread::sleep_for(stopAfter);
        stoppedAt = Clock::now();
        stop.Request();
    });
    request(stop);
    const auto ended = Clock::now();
    stopper.join();
    return ended - stoppedAt;
}

TEST(RequestLimits, StopEndsEveryKindOfRequestAtOnce) {
    TricklingPage trickle(std::chrono::milliseconds(1000));
    RawServer silent("", true); // accepts, reads the request, never answers
    struct Case {
        const char* name;
        std::function<void(const StopToken&)> request;
    } const cases[] = {
        {"page that trickles a byte a second",
         [&](const StopToken& stop) {
             EXPECT_EQ(FetchPage(trickle.Url(), TextEncoding::Utf8, stop), "");
         }},
        {"bytes of a silent server",
         [&](const StopToken& stop) { EXPECT_EQ(FetchBytes(silent.Url(), stop), ""); }},
        {"size of a silent server",
         [&](const StopToken& stop) { EXPECT_EQ(ContentLength(silent.Url(), stop), 0); }},
    };
    for (const Case& c : cases) {
        const auto after = RunAndStop(c.request, std::chrono::milliseconds(1500));
        EXPECT_LT(after, std::chrono::milliseconds(500)) << c.name;
    }
}

TEST(RequestLimits, AStopBeforeTheRequestSendsNothing) {
    std::atomic<int> requests{0};
    LocalServer local;
    local.server.Get("/", [&requests](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("page", "text/html");
    });
    local.Start();
    StopToken stop;
    stop.Request();
    EXPECT_EQ(FetchPage(local.Url("/"), TextEncoding::Utf8, stop), "");
    stop.Reset();
    EXPECT_EQ(FetchPage(local.Url("/"), TextEncoding::Utf8, stop), "page");
    EXPECT_EQ(requests.load(), 1);
}

TEST(RequestLimits, ATricklingPageFailsAfterTheTotalLimit) {
    TricklingPage trickle(std::chrono::milliseconds(200));
    HttpLimits limits;
    limits.totalTimeoutSeconds = 2;
    const auto started = Clock::now();
    const StopToken stop;
    EXPECT_EQ(FetchBytes(trickle.Url(), stop, limits), "");
    const auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}

} // namespace
} // namespace tarnix
