// Stop ends every fetch a reader of links makes: each step of each site's
// recipe, the title's page and YouTube's format list, against a server that
// takes the request and never answers.
#include "core/extract/registry.hpp"

#include "support/local_server.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tarnix {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Stop comes this long after the read starts, and the read must end within
// kStopBound of it. A fetch that looks at Stop every 100 ms ends about 100 ms
// after it; one that sleeps 450 ms between looks wakes at about 200 ms (a
// timer of libcurl's own) and then at 650 ms, 350 ms after Stop, and fails;
// one that never looks runs into its time limit.
constexpr auto kStopAfter = 300ms;
constexpr auto kStopBound = 300ms;

struct StopTiming {
    Clock::duration afterStop{};
    bool endedBeforeStop = false; // the read never reached the silent server
};

StopTiming ReadAndStop(const std::function<void(const ReadContext&)>& read,
                       const SiteHosts& hosts) {
    StopToken stop;
    HttpLimits limits;
    // A fetch that missed Stop fails the test after seconds, not minutes.
    limits.stallTimeoutSeconds = 3;
    limits.totalTimeoutSeconds = 3;
    const PageFetcher fetch(stop, limits);
    Clock::time_point stoppedAt{};
    std::thread stopper([&] {
        std::this_thread::sleep_for(kStopAfter);
        stoppedAt = Clock::now();
        stop.Request();
    });
    read(ReadContext{fetch, hosts});
    const auto ended = Clock::now();
    stopper.join();
    return {ended - stoppedAt, ended < stoppedAt};
}

class ReaderStop : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pages of the first steps, each leading to the silent server.
        pages_.server.Get("/mnogozle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("xml_url = \"" + silent_.Url("/clip.xml") + "\"", "text/html");
        });
        pages_.server.Get("/vbox", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<param value=\"a=1&amp;videoID=77&amp;b=2\">", "text/html");
        });
        pages_.Start();
        hosts_.vbox7Service = SilentHost();
        hosts_.vboxPlayer = SilentHost();
        hosts_.mqstoVideo = SilentHost();
    }

    std::string SilentHost() const { return "127.0.0.1:" + std::to_string(silent_.port()); }

    test::RawServer silent_{"", true};
    test::LocalServer pages_;
    SiteHosts hosts_;
};

TEST_F(ReaderStop, StopEndsEveryStepOfEveryReader) {
    const auto readMedia = [](SiteKind kind, std::string link) {
        return [kind, link](const ReadContext& context) {
            // A stopped step reads as an empty answer: no media address.
            const LinkReading reading = RecipeReader(kind).Read(link, context);
            for (const MediaChoice& choice : reading.info.choices)
                EXPECT_EQ(LinkHost(choice.address), "") << choice.address;
        };
    };
    struct Case {
        const char* step;
        std::function<void(const ReadContext&)> read;
    } const cases[] = {
        {"Vbox7 information service", readMedia(SiteKind::Vbox7, "http://vbox7.com/play:abcd1234")},
        {"Mnogozle clip page", readMedia(SiteKind::Mnogozle, silent_.Url("/video/1"))},
        {"Mnogozle clip XML", readMedia(SiteKind::Mnogozle, pages_.Url("/mnogozle"))},
        {"Vbox clip page", readMedia(SiteKind::Vbox, silent_.Url("/video/1"))},
        {"Vbox player service", readMedia(SiteKind::Vbox, pages_.Url("/vbox"))},
        {"Sportal clip page", readMedia(SiteKind::Sportal, silent_.Url("/video/1"))},
        {"Mqsto clip page", readMedia(SiteKind::Mqsto, silent_.Url("/v/1"))},
        {"YouTube format list",
         [this](const ReadContext& context) {
             const LinkReading reading = YouTubeReader().Read(silent_.Url("/watch?v=1"), context);
             EXPECT_FALSE(reading.qualities.has_value());
         }},
        {"clip title",
         [this](const ReadContext& context) {
             EXPECT_EQ(RecipeReader(SiteKind::Vbox).Title(silent_.Url("/video/1"), context), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const StopTiming timing = ReadAndStop(c.read, hosts_);
        EXPECT_FALSE(timing.endedBeforeStop) << "the read did not wait for the silent server";
        EXPECT_LT(timing.afterStop, kStopBound);
    }
}

} // namespace
} // namespace tarnix
