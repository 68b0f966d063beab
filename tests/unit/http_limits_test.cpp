// Page and size requests end on Stop and after their total time limit, also
// when the server keeps the connection busy with a byte now and then.
#include "core/net/http.hpp"
#include "core/transfer/transfer.hpp"

#include "support/local_server.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>

namespace tarnix {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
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
        {"media from a silent server",
         [&](const StopToken& stop) {
             MediaTransfer transfer;
             transfer.address = silent.Url();
             transfer.stopFlag = stop.Flag();
             transfer.chooseTarget = [](std::int64_t) { return std::string("/nonexistent/x"); };
             EXPECT_EQ(TransferMedia(transfer).outcome, TransferOutcome::Stopped);
         }},
    };
    // Stop is looked at several times a second. Stops at four moments spread
    // over 450 ms: a wake every 100 ms answers each within the bound, a wake
    // every 450 ms would miss it at least once, whatever its phase.
    for (const Case& c : cases) {
        Clock::duration longest{};
        for (const int stopAfter : {300, 410, 520, 630})
            longest =
                std::max(longest, RunAndStop(c.request, std::chrono::milliseconds(stopAfter)));
        EXPECT_LT(longest, std::chrono::milliseconds(250)) << c.name;
    }
}

// In a child process with a network and a mount namespace of its own: the
// loopback's port 53 reads every question and never answers, and
// /etc/resolv.conf names it. Stop comes while the name is being looked up.
// The child's exit code: 0 when every fetch ended within the bound, the
// failed cases' bits otherwise, 77 when the namespaces cannot be had.
int StopDuringALookupInANamespace() {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 77;
    const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
        return 77;
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        return 77;
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 77;
    char resolv[] = "/tmp/tarnix-resolv-XXXXXX";
    const int fd = ::mkstemp(resolv);
    const std::string conf = "nameserver 127.0.0.1\noptions timeout:8 attempts:1\n";
    if (fd < 0 || ::write(fd, conf.data(), conf.size()) != static_cast<ssize_t>(conf.size()))
        return 77;
    ::close(fd);
    const bool bound = ::mount(resolv, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(resolv);
    if (!bound)
        return 77;
    const std::string where = "http://clip.tarnix-test.example/clip.flv";
    const std::function<void(const StopToken&)> fetches[] = {
        [&](const StopToken& stop) { FetchBytes(where, stop); },
        [&](const StopToken& stop) {
            MediaTransfer transfer;
            transfer.address = where;
            transfer.stopFlag = stop.Flag();
            TransferMedia(transfer);
        },
    };
    int failed = 0;
    for (std::size_t i = 0; i < std::size(fetches); ++i) {
        if (RunAndStop(fetches[i], std::chrono::milliseconds(300)) >= std::chrono::seconds(1))
            failed |= 1 << i;
    }
    return failed;
}

TEST(RequestLimits, StopDuringANameLookupEndsAtOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "namespaces of its own need root";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(StopDuringALookupInANamespace());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network namespace here";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a page fetch waited for the lookup";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a media transfer waited for the lookup";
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

// Each stage of a request has a limit of its own: the first answer, then a
// body that stops moving. A server that thinks longer than the stall limit
// before it answers is no stalled one; one that never answers times out
// after the first-byte limit, not after the stall limit or the total one.
TEST(RequestLimits, TheAnswerAndTheBodyEachHaveTheirOwnLimit) {
    RawServer silent("", true);
    RawServer stalls("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true);
    LocalServer thinking;
    thinking.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        res.set_content("page", "text/html");
    });
    thinking.Start();
    LocalServer redirects;
    redirects.server.Get("/", [&silent](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(silent.Url("/next"));
    });
    redirects.Start();
    struct Case {
        const char* name;
        std::string address;
        long firstByte;
        long stall;
        FetchError failure;
        std::chrono::milliseconds least;
        std::chrono::milliseconds most;
    } const cases[] = {
        {"no answer at all", silent.Url(), 1, 30, FetchError::TimedOut, 1000ms, 2500ms},
        {"no answer after a redirect", redirects.Url("/"), 1, 30, FetchError::TimedOut, 1000ms,
         2500ms},
        {"headers, then a silent body", stalls.Url(), 30, 1, FetchError::Stalled, 1000ms, 2500ms},
        {"an answer after a long thought", thinking.Url("/"), 4, 1, FetchError::None, 1900ms,
         3500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpLimits limits;
        limits.firstByteTimeoutSeconds = c.firstByte;
        limits.stallTimeoutSeconds = c.stall;
        const auto started = Clock::now();
        const WebAnswer answer = FetchAnswer(c.address, StopToken(), limits);
        const auto took = Clock::now() - started;
        EXPECT_EQ(answer.failure, c.failure) << answer.error;
        EXPECT_EQ(answer.Ok(), c.failure == FetchError::None);
        EXPECT_GE(took, c.least);
        EXPECT_LT(took, c.most);
    }
    // Media from a server that never answers is given up as soon.
    MediaTransfer transfer;
    transfer.address = silent.Url("/clip.mp4");
    transfer.limits.firstByteTimeoutSeconds = 1;
    transfer.chooseTarget = [](std::int64_t) { return std::string("/nonexistent/x"); };
    const auto started = Clock::now();
    EXPECT_EQ(TransferMedia(transfer).outcome, TransferOutcome::NotOpened);
    EXPECT_LT(Clock::now() - started, 2500ms);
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
