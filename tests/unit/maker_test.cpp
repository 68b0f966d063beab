/*
 * Checks the service addresses built from the build's host, the update check run against a local
 * HTTP server, and the build information text. The update test changes the served answer between
 * requests through a handler that captures it by reference. The build test sets TZ for each zone
 * and then restores the caller's value, so later tests see the same zone as before.
 */
#include "core/config/maker.hpp"

#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tarnix {
namespace {

TEST(Maker, ServiceAddressesUseTheBuildsHost) {
    EXPECT_EQ(MakerHost(), "tarnix.invalid");
    EXPECT_EQ(UpdateServiceAddress("h.example"),
              "http://h.example/tarnix/support.php?action=latest&v=190");
    EXPECT_EQ(SupportPageAddress("h.example"), "http://h.example/tarnix/support.php");
    EXPECT_EQ(DownloadPageAddress("h.example"), "http://h.example/download.php?view.975");
}

TEST(Maker, OnlyAnExactOldAnnouncesAnUpdate) {
    const std::pair<const char*, bool> answers[] = {
        {"OLD", true},   {"OLD\r\n", false}, {"old", false},
        {" OLD", false}, {"", false},        {"NEW", false},
    };
    std::string answer; // before the server, which stops first
    test::LocalServer site;
    site.server.Get("/tarnix/support.php",
                    [&answer](const httplib::Request& req, httplib::Response& res) {
                        EXPECT_EQ(req.get_param_value("action"), "latest");
                        EXPECT_EQ(req.get_param_value("v"), "190");
                        res.set_content(answer, "text/plain");
                    });
    site.Start();
    const StopToken stop;
    // Each answer is checked twice, once by the pure parser and once through a real request, so
    // the two must agree. Only the bare text OLD counts; a line ending, lower case or a leading
    // space does not.
    for (const auto& [text, old] : answers) {
        EXPECT_EQ(IsUpdateAnswerOld(text), old) << text;
        answer = text;
        EXPECT_EQ(CheckForUpdate(stop, site.Host()), old) << text;
    }
    // No service at all: no update.
    EXPECT_FALSE(CheckForUpdate(stop, "127.0.0.1:1"));
}

TEST(Maker, BuildInformationIsTheSameInEveryTimeZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    std::string first;
    // The zones lie far east and far west of UTC, and one uses daylight saving. A date taken from
    // local time would differ between them, so matching the first result shows that the text does
    // not depend on the zone.
    for (const char* zone : {"UTC0", "Pacific/Kiritimati", "America/Adak", "EST5EDT"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        const std::string info = BuildInformation();
        EXPECT_TRUE(info.starts_with("Build Date:04/30/2011\r\nCompiler: ")) << zone << info;
        EXPECT_TRUE(info.ends_with("\r\nBuild: 84 (Unicode / Threadsafe)")) << info;
        if (first.empty())
            first = info;
        EXPECT_EQ(info, first) << zone;
    }
    // Puts the caller's TZ back, or removes it if it was unset. tzset makes the C library read it
    // again.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    EXPECT_NE(first.find("Compiler: GCC " + std::to_string(__GNUC__) + "."), std::string::npos);
    EXPECT_NE(first.find(" x86_64\r\n"), std::string::npos);
#endif
}

} // namespace
} // namespace tarnix
