/*
 * Checks the page and byte fetchers and the cookie filter against local test servers. Redirects
 * and chunked bodies are followed and the helper's User-Agent is sent. Text is decoded from a code
 * page or repaired when it is broken UTF-8. Bodies above the size limit, stalled or unreachable
 * servers and schemes other than http all give the empty text, and a refused scheme's server is
 * never contacted. Every fetch runs with a stop token that is never requested, and tests that wait
 * on a dead server pass QuickLimits so they end within seconds.
 */
#include "core/net/http.hpp"

#include "cookie_text.hpp"
#include "support/ftp_server.hpp"
#include "support/local_server.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarnix {
namespace {

// These requests are never stopped; the stop tests are in http_limits_test.
const StopToken kNoStop;

using test::FtpServer;
using test::LocalServer;
using test::RawServer;

// Limits short enough that a test waiting on a dead or stalled server ends in about a second: five
// seconds to connect and one second without new body bytes. Every other limit keeps its default
// from HttpLimits.
HttpLimits QuickLimits() {
    HttpLimits limits;
    limits.connectTimeoutSeconds = 5;
    limits.stallTimeoutSeconds = 1;
    return limits;
}

// The redirect is relative, so the fetcher must resolve /new against the first address. The body
// arrives in two chunk writes that must be joined, with the multibyte title passed through
// unchanged under Utf8.
TEST(FetchPage, FollowsRedirectsAndReadsChunkedAnswers) {
    LocalServer site;
    site.server.Get(
        "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    site.server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
            sink.write("<title>", 7);
            // The length is the string's byte count, not its letter count, because each Cyrillic
            // letter takes two bytes in UTF-8.
            sink.write("Клип</title>", std::string("Клип</title>").size());
            sink.done();
            return true;
        });
    });
    site.Start();
    EXPECT_EQ(FetchPage(site.Url("/old"), TextEncoding::Utf8, kNoStop), "<title>Клип</title>");
}

TEST(FetchPage, SendsTheHelperUserAgent) {
    LocalServer site;
    // The handler echoes the User-Agent header it received, so the page text is exactly the string
    // the fetcher sent.
    site.server.Get("/ua", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    site.Start();
    EXPECT_EQ(FetchPage(site.Url("/ua"), TextEncoding::Utf8, kNoStop),
              "Mozilla/4.0 (compatible; ST) Tarnix2.0");
}

// The pairs of cookies as a request would send them: "a=1; b=2".
std::string Pairs(const std::vector<PageCookie>& cookies) {
    // Joins the cookies in the order CookiesOf returned them. The separator is added only once
    // something is already there, so one cookie gives "a=1" and none gives the empty string.
    std::string pairs;
    for (const PageCookie& cookie : cookies)
        pairs += (pairs.empty() ? "" : "; ") + cookie.name + "=" + cookie.value;
    return pairs;
}

// Set-Cookie values that all came from one host.
std::vector<SetCookieLine> From(const std::string& host, const std::vector<std::string>& values) {
    // Every value is paired with the same host, so these cases test only the parsing of values and
    // attributes, not which host may set what.
    std::vector<SetCookieLine> lines;
    for (const std::string& value : values)
        lines.push_back({host, value});
    return lines;
}

// What a page's Set-Cookie lines give the requests for its media: the pairs
// a browser would send back, and nothing that could end a header line.
TEST(CookiesOf, KeepsThePairsABrowserWouldSendBack) {
    // The expected pairs also fix the order. In the second case a=3 comes after b=2, so a name
    // that is set again takes the place of its later line, not of its first.
    const struct {
        const char* name;
        std::vector<std::string> setCookie;
        const char* cookies;
    } cases[] = {
        {"attributes are left out",
         {"session=s3cr3t; Path=/; HttpOnly; Secure", "consent=yes;Domain=.example.test"},
         "session=s3cr3t; consent=yes"},
        {"a later value of a name wins", {"a=1", "b=2", "a=3"}, "b=2; a=3"},
        {"one that expires at once removes the name",
         {"a=1", "b=2", "a=gone; Max-Age=0", "b=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
         ""},
        {"a later expiry keeps it",
         {"a=1; Max-Age=60; Expires=Fri, 01 Jan 2100 00:00:00 GMT"},
         "a=1"},
        {"no name or no pair", {"=orphan", "flag", "ok=1"}, "ok=1"},
        {"an empty value is a value", {"empty=; Path=/"}, "empty="},
        {"a NUL or a line end is no header text",
         {std::string("bad=a\0b", 7), "worse=x\r\nX-Injected: yes", "good=1"},
         "good=1"},
        {"a tab would split a cookie-file line", {"tab=a\tb", "good=1"}, "good=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pairs(CookiesOf(From("www.example.test", c.setCookie))), c.cookies) << c.name;
}

// Which hosts each cookie goes to: the one that set it, or every host under
// a Domain that host may speak for; a cookie that names another Domain is
// dropped, as a browser drops it.
TEST(CookiesOf, KeepsEachCookieToTheHostsItBelongsTo) {
    // Hosts and Domains are lowercased, and a Domain loses its leading dot; an empty domain marks
    // a host-only cookie. On an IP host, a Domain equal to the whole address is kept, but only as
    // host-only, as b=2 shows.
    const struct {
        const char* name;
        std::vector<SetCookieLine> setCookie;
        std::vector<PageCookie> cookies; // name, value, host, domain, secure
    } cases[] = {
        {"host-only", {{"WWW.Example.test", "a=1"}}, {{"a", "1", "www.example.test", "", false}}},
        {"a Domain over the host covers its subdomains",
         {{"www.example.test", "a=1; Domain=.Example.TEST; Secure"}},
         {{"a", "1", "www.example.test", "example.test", true}}},
        {"a Domain of the host itself",
         {{"example.test", "a=1; domain=example.test"}},
         {{"a", "1", "example.test", "example.test", false}}},
        {"a Domain the host is not under is dropped",
         {{"www.example.test", "a=1; Domain=other.test"},
          {"www.example.test", "b=2; Domain=cdn.example.test"},
          {"www.example.test", "c=3; Domain=ample.test"},
          {"example.test", "d=4; Domain=www.example.test"}},
         {}},
        {"a top-level Domain is dropped",
         {{"www.example.test", "a=1; Domain=test"}, {"www.example.test", "b=2; Domain=.test"}},
         {}},
        {"an IP address is never a Domain",
         {{"10.0.0.1", "a=1; Domain=0.0.1"}, {"10.0.0.1", "b=2; Domain=10.0.0.1"}},
         {{"b", "2", "10.0.0.1", "", false}}},
        {"a name is one cookie per domain, not across them",
         {{"a.example.test", "n=1"},
          {"b.example.test", "n=2"},
          {"a.example.test", "n=3; Domain=example.test"},
          {"a.example.test", "n=4"},
          {"b.example.test", "n=5; Domain=example.test"}},
         {{"n", "2", "b.example.test", "", false},
          {"n", "4", "a.example.test", "", false},
          {"n", "5", "b.example.test", "example.test", false}}},
        {"no host, no cookie", {{"", "a=1"}}, {}},
    };
    // In the per-domain case, n=4 replaces n=1 because both are host-only on a.example.test. n=5
    // replaces n=3 because both carry Domain example.test, even though a different host set it.
    // n=2 stays, being b's only host-only cookie.
    for (const auto& c : cases)
        EXPECT_EQ(Described(CookiesOf(c.setCookie)), Described(c.cookies)) << c.name;
}

// Ansi reads the first page as a single-byte code page. Its undefined byte is replaced by the same
// three-byte sequence that marks each bad spot in the broken UTF-8 page.
TEST(FetchPage, DecodesWindows1251AndRepairsBrokenUtf8) {
    LocalServer site;
    site.server.Get("/cp1251", [](const httplib::Request&, httplib::Response& res) {
        // "Клип" in Windows-1251, then 0x98, which the code page leaves undefined.
        res.set_content("\xCA\xEB\xE8\xEF \x98!", "text/plain");
    });
    site.server.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        // A lone continuation byte, a cut sequence, an overlong "/" and a surrogate.
        res.set_content("a\x80"
                        "b\xD0"
                        "c\xC0\xAF"
                        "d\xED\xA0\x80"
                        "e",
                        "text/plain");
    });
    site.Start();
    EXPECT_EQ(FetchPage(site.Url("/cp1251"), TextEncoding::Ansi, kNoStop), "Клип \xEF\xBF\xBD!");
    // One replacement each for the lone continuation byte and the cut sequence, two for the
    // two-byte overlong form and three for the three-byte surrogate. So every byte of a sequence
    // that cannot be valid is replaced on its own.
    EXPECT_EQ(FetchPage(site.Url("/broken"), TextEncoding::Utf8, kNoStop),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD\xEF\xBF\xBD"
              "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "e");
    // FetchBytes returns the raw body undecoded, so the code page bytes come back as the server
    // sent them.
    EXPECT_EQ(FetchBytes(site.Url("/cp1251"), kNoStop), "\xCA\xEB\xE8\xEF \x98!");
}

TEST(FetchPage, ReadsUpToThirtyTwoMebibytesAndNoMore) {
    const std::size_t limit = HttpLimits{}.maxBodyBytes;
    // The default is checked first, so a changed default fails here instead of quietly testing
    // another size.
    ASSERT_EQ(limit, std::size_t{32} * 1024 * 1024);
    LocalServer site;
    site.server.Get("/at-limit", [limit](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(limit, 'x'), "text/plain");
    });
    site.server.Get("/above-limit", [limit](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(limit + 1, 'x'), "text/plain");
    });
    site.Start();
    EXPECT_EQ(FetchBytes(site.Url("/at-limit"), kNoStop).size(), limit);
    // A body one byte over the limit gives the empty text, not a cut-off body.
    EXPECT_EQ(FetchBytes(site.Url("/above-limit"), kNoStop), "");
}

TEST(FetchPage, AStalledServerFailsAfterTheStallTimeout) {
    // The headers promise 100 bytes but only the seven of "partial" follow, and the connection
    // stays open, so the body stops moving right after the headers.
    RawServer stalled("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchPage(stalled.Url(), TextEncoding::Utf8, kNoStop, QuickLimits()), "");
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
    // Once the configured stall time has passed, not before nor much later
    // (with room for a loaded machine).
    const std::chrono::duration<double> stall =
        std::chrono::seconds(QuickLimits().stallTimeoutSeconds);
    EXPECT_GE(waited, stall);
    EXPECT_LT(waited, stall + std::chrono::milliseconds(1500));
}

TEST(FetchPage, UnreachableOrForeignAddressesGiveTheEmptyText) {
    // A port that was just free: nothing listens there.
    int closedPort = 0;
    {
        // The probe takes a free port and gives it up at the end of the block, so the address
        // below names a port where nothing listens.
        RawServer probe("");
        closedPort = probe.port();
    }
    // Each address fails in its own way: a refused connection, the file and ftp schemes, text that
    // is not an address, and nothing at all.
    const std::string addresses[] = {
        "http://127.0.0.1:" + std::to_string(closedPort) + "/",
        "file:///etc/hostname",
        "ftp://127.0.0.1/",
        "not an address",
        "",
    };
    for (const auto& address : addresses) {
        EXPECT_EQ(FetchPage(address, TextEncoding::Utf8, kNoStop, QuickLimits()), "") << address;
    }
}

TEST(FetchPage, RefusesSchemesOtherThanHttpEvenWhereTheyWouldAnswer) {
    // Each of these would give "known text" if its scheme were allowed.
    const std::string known = "known text";
    // mkstemp fills in the Xs in place, so the pattern must be a writable array. The file holds
    // the known text, which a fetcher that read local files would return.
    char pattern[] = "/tmp/tarnix-scheme-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, known.data(), known.size()), static_cast<ssize_t>(known.size()));
    ::close(fd);
    const std::string file = pattern;
    // The FTP server counts connections, so the test can show that the refusal comes before any
    // contact, not just that the result is empty.
    FtpServer ftp(known);

    for (const std::string& address : {"file://" + file, ftp.Url()}) {
        EXPECT_EQ(FetchPage(address, TextEncoding::Utf8, kNoStop, QuickLimits()), "") << address;
        EXPECT_EQ(FetchBytes(address, kNoStop, QuickLimits()), "") << address;
    }
    EXPECT_EQ(ftp.connections(), 0) << "the FTP server was contacted";
    ::unlink(file.c_str());
}

TEST(FetchPage, ANotFoundPageStillGivesItsText) {
    LocalServer site;
    site.Start();
    // The error handler is installed after Start. The missing path still gives its body, so an
    // error status does not turn the answer into the empty text.
    site.server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_content("gone", "text/plain");
    });
    EXPECT_EQ(FetchPage(site.Url("/missing"), TextEncoding::Utf8, kNoStop), "gone");
}

} // namespace
} // namespace tarnix
