/*
 * Tests how a link is read into media choices. DispositionFileName is checked on its own. The
 * other tests serve routes from a local HTTP or TLS server and check what `ReadWebPage` reports:
 * direct files, manifests found by content type or first bytes, pages with media, and a site that
 * answers only a browser agent and sets cookies. They also check the failures, including an
 * untrusted certificate. Routes must be registered before the server is started, and each read
 * uses a `PageFetcher` built from a stop token that is never triggered and short timeouts.
 */
#include "core/extract/page_reader.hpp"
#include "core/formats/html_media.hpp"
#include "core/media/reason.hpp"
#include "core/platform/process.hpp"

#include "cookie_text.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace tarnix {
namespace {

// A stop token that is never triggered, so every fetch runs to its end.
const StopToken kNoStop;

// Short timeouts, so a local server that stops answering fails the test instead of holding it.
HttpLimits QuickLimits() {
    HttpLimits limits;
    limits.connectTimeoutSeconds = 5;
    limits.totalTimeoutSeconds = 20;
    return limits;
}

// filename* in UTF-8 wins over filename in either order, while a non-UTF-8 filename* falls back to
// filename. Escaped quotes become single quotes. Only the last path component is kept, split on
// '/' or '\', so "../../etc/passwd" gives "passwd" and ".." gives nothing. A leading dot and
// controls are dropped, and an unclosed quote reads to the end.
TEST(DispositionFileName, TakesTheServersNameButNeverAPath) {
    const struct {
        const char* header;
        const char* name;
    } cases[] = {
        {"attachment; filename=\"clip.mp4\"", "clip.mp4"},
        {"attachment; filename=clip.mp4", "clip.mp4"},
        {"inline;filename=\"a \\\"b\\\".mp4\"", "a 'b'.mp4"},
        {"attachment; filename*=UTF-8''%D0%9A%D0%BB%D0%B8%D0%BF.webm; filename=\"x.webm\"",
         "\u041a\u043b\u0438\u043f.webm"},
        {"attachment; filename=\"fallback.webm\"; filename*=utf-8''%E2%9C%93.webm", "\u2713.webm"},
        {"attachment; filename*=ISO-8859-1''%E9.mp4; filename=\"plain.mp4\"", "plain.mp4"},
        {"attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"attachment; filename*=UTF-8''..%2F..%2Fclip.mp4", "clip.mp4"},
        {"attachment; filename=\"C:\\\\Users\\\\x\\\\clip.mp4\"", "clip.mp4"},
        {"attachment; filename=\"..\"", ""},
        {"attachment; filename=\".hidden.mp4\"", "hidden.mp4"},
        {"attachment; filename*=UTF-8''%1B%5B31mred%0A.mp4", "[31mred.mp4"},
        {"attachment", ""},
        {"", ""},
        {"attachment; filename=\"never closed", "never closed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DispositionFileName(c.header), c.name) << c.header;
}

// One local server per test, with every route registered in SetUp before Start.
class PageReader : public testing::Test {
  protected:
    void SetUp() override {
        auto& server = site.server;
        server.Get("/clip.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4 * 1024 * 1024, 'v'), "video/mp4");
        });
        server.Get("/get", [](const httplib::Request&, httplib::Response& res) {
            // The encoded name carries "../etc/". Only its last component, the Cyrillic name, is
            // expected back as the file name.
            res.set_header("Content-Disposition",
                           "attachment; filename*=UTF-8''..%2Fetc%2F%D0%9A%D0%BB%D0%B8%D0%BF.webm");
            res.set_content("webm bytes", "video/webm");
        });
        server.Get("/old", [](const httplib::Request&, httplib::Response& res) {
            // A redirect: the reading reports the final address and takes its name from that
            // address.
            res.set_redirect("/new/holiday.mp4");
        });
        server.Get("/new/holiday.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("mp4", "video/mp4");
        });
        server.Get("/live/index.m3u8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("#EXTM3U\n", "application/vnd.apple.mpegurl");
        });
        server.Get("/playlist", [](const httplib::Request&, httplib::Response& res) {
            // Served as text/plain, so the reader has only the first bytes "#EXTM3U" to recognise
            // it as HLS.
            res.set_content("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n", "text/plain");
        });
        server.Get("/manifest", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<?xml version=\"1.0\"?><MPD type=\"static\"></MPD>",
                            "application/xml");
        });
        server.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
            // A page with one video and one embedded player. The relative src resolves against the
            // page's address, and the embed address comes back as a watch link in embeddedLinks.
            res.set_content("<title>A page</title><video src=\"clip.mp4\"></video>"
                            "<iframe src=\"https://www.youtube.com/embed/abc\"></iframe>",
                            "text/html; charset=utf-8");
        });
        server.Get("/empty.html", [](const httplib::Request&, httplib::Response& res) {
            // A page with no media, expected to fail with "no video found on the page".
            res.set_content("<title>Nothing</title><p>text</p>", "text/html");
        });
        server.Get("/download", [](const httplib::Request&, httplib::Response& res) {
            // Served as octet-stream, but the name makes it a video file. The extension comes back
            // lowercased as "mkv" and the title is "Match".
            res.set_header("Content-Disposition", "attachment; filename=\"Match.MKV\"");
            res.set_content(std::string(1024, 'm'), "application/octet-stream");
        });
        server.Get("/report", [](const httplib::Request&, httplib::Response& res) {
            // Also octet-stream, but a .pdf name is refused as a file that is not a video.
            res.set_header("Content-Disposition", "attachment; filename=\"report.pdf\"");
            res.set_content("%PDF", "application/octet-stream");
        });
        site.Start();
    }

    test::LocalServer site;
};

// Each direct file yields exactly one File choice. The name comes from Content-Disposition when
// present, else from the final address, and the title is the name without its extension.
TEST_F(PageReader, DirectFilesAreNamedByTheServerOrTheAddress) {
    const struct {
        std::string path;
        std::string address; // the final address
        std::string fileName;
        std::string title;
        std::string extension;
    } cases[] = {
        {"/clip.mp4", site.Url("/clip.mp4"), "clip.mp4", "clip", "mp4"},
        {"/get?id=1", site.Url("/get?id=1"), "\u041a\u043b\u0438\u043f.webm",
         "\u041a\u043b\u0438\u043f", "webm"},
        {"/old", site.Url("/new/holiday.mp4"), "holiday.mp4", "holiday", "mp4"},
        {"/download", site.Url("/download"), "Match.MKV", "Match", "mkv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const LinkReading reading =
            ReadWebPage(site.Url(c.path), PageFetcher(kNoStop, QuickLimits()));
        ASSERT_TRUE(reading.Found()) << reading.failure;
        ASSERT_EQ(reading.info.choices.size(), 1u);
        const MediaChoice& choice = reading.info.choices[0];
        EXPECT_EQ(choice.kind, MediaKind::File);
        EXPECT_EQ(choice.address, c.address);
        EXPECT_EQ(choice.extension, c.extension);
        EXPECT_EQ(reading.info.fileName, c.fileName);
        EXPECT_EQ(reading.info.title, c.title);
    }
}

// Each manifest comes back as one choice at the requested address, labelled by its kind.
TEST_F(PageReader, ManifestsByTypeOrByTheirFirstBytes) {
    const struct {
        std::string path;
        MediaKind kind;
        std::string label;
    } cases[] = {
        {"/live/index.m3u8", MediaKind::Hls, "HLS"},
        {"/playlist", MediaKind::Hls, "HLS"},
        {"/manifest", MediaKind::Dash, "DASH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const LinkReading reading =
            ReadWebPage(site.Url(c.path), PageFetcher(kNoStop, QuickLimits()));
        ASSERT_EQ(reading.info.choices.size(), 1u) << reading.failure;
        EXPECT_EQ(reading.info.choices[0].kind, c.kind);
        EXPECT_EQ(reading.info.choices[0].label, c.label);
        EXPECT_EQ(reading.info.choices[0].address, site.Url(c.path));
    }
}

// Only the video counts as a choice; the embedded player is returned separately as a link.
TEST_F(PageReader, PagesAreReadForTheirMedia) {
    const LinkReading reading =
        ReadWebPage(site.Url("/page.html"), PageFetcher(kNoStop, QuickLimits()));
    EXPECT_EQ(reading.info.title, "A page");
    ASSERT_EQ(reading.info.choices.size(), 1u);
    EXPECT_EQ(reading.info.choices[0].address, site.Url("/clip.mp4"));
    EXPECT_EQ(reading.embeddedLinks,
              (std::vector<std::string>{"https://www.youtube.com/watch?v=abc"}));
}

// A site that serves its pages to browsers only and sets its cookies on the
// way: every choice read from it carries what a browser would send for its
// media (the agent, the page as Referer, the cookies).
TEST(PageReaderAsABrowser, ChoicesCarryTheAgentThePageAndItsCookies) {
    test::LocalServer site;
    // Answers 403 unless the agent is kBrowserUserAgent, so a reading succeeds only when its
    // fetcher sends that agent.
    const auto browsersOnly = [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("User-Agent") != kBrowserUserAgent) {
            res.status = 403;
            return false;
        }
        return true;
    };
    // The cookie is set on a redirect response, so it must be kept across the hop to be expected
    // on the choice.
    site.server.Get("/watch", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "consent=yes; Path=/; Max-Age=3600");
        res.set_redirect("/watch/page.html");
    });
    // Another host (the same server) that sets its own cookie on the way.
    site.server.Get("/hop", [&site](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "hop=1");
        res.set_redirect(site.Url("/watch"));
    });
    site.server.Get("/watch/page.html", [&](const httplib::Request& req, httplib::Response& res) {
        if (!browsersOnly(req, res))
            return;
        // HttpLimits-independent flags: Secure shows as `true` in the expected cookie, while
        // HttpOnly is not among the recorded fields.
        res.set_header("Set-Cookie", "session=s3cr3t; HttpOnly; Secure");
        res.set_content("<video src=\"/media/clip.mp4\"></video>", "text/html");
    });
    // Fetched directly, the file has no page behind it: its referer is empty and it carries only
    // the cookie set on its own response.
    site.server.Get("/clip.mp4", [&](const httplib::Request& req, httplib::Response& res) {
        if (!browsersOnly(req, res))
            return;
        res.set_header("Set-Cookie", "token=t1");
        res.set_content("mp4", "video/mp4");
    });
    site.server.Get("/live.m3u8", [&](const httplib::Request& req, httplib::Response& res) {
        if (!browsersOnly(req, res))
            return;
        res.set_content("#EXTM3U\n", "application/vnd.apple.mpegurl");
    });
    site.Start();
    const struct {
        std::string link;
        std::string address;
        std::string referer;
        std::vector<PageCookie> cookies; // name, value, host, domain, secure
    } cases[] = {
        {site.Url("/watch"),
         site.Url("/media/clip.mp4"),
         site.Url("/watch/page.html"),
         {{"consent", "yes", "127.0.0.1", "", false},
          {"session", "s3cr3t", "127.0.0.1", "", true}}},
        {"http://localhost:" + std::to_string(site.port()) + "/hop",
         site.Url("/media/clip.mp4"),
         site.Url("/watch/page.html"),
         {{"hop", "1", "localhost", "", false},
          {"consent", "yes", "127.0.0.1", "", false},
          {"session", "s3cr3t", "127.0.0.1", "", true}}},
        {site.Url("/clip.mp4"),
         site.Url("/clip.mp4"),
         "",
         {{"token", "t1", "127.0.0.1", "", false}}},
        {site.Url("/live.m3u8"), site.Url("/live.m3u8"), "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const LinkReading reading = ReadWebPage(c.link, PageFetcher(kNoStop, QuickLimits()));
        ASSERT_EQ(reading.info.choices.size(), 1u) << reading.failure;
        const MediaChoice& choice = reading.info.choices[0];
        EXPECT_EQ(choice.address, c.address);
        EXPECT_EQ(choice.userAgent, kBrowserUserAgent);
        EXPECT_EQ(choice.referer, c.referer);
        // Each only to the host that set it, never to every host.
        EXPECT_EQ(Described(choice.pageCookies), Described(c.cookies));
        // Cookies travel per host in pageCookies; the flat cookie string stays empty.
        EXPECT_EQ(choice.cookies, "");
    }
}

// Each failure is checked through its English wording: a page with no video, a 404, a file that is
// not a video, and an address that is not http or https.
TEST_F(PageReader, FailuresSayWhy) {
    const struct {
        std::string link;
        std::string failure;
    } cases[] = {
        {site.Url("/empty.html"), "no video found on the page"},
        {site.Url("/missing"), "the page was not found (404)"},
        {site.Url("/report"), "the link is a file, not a video"},
        {"file:///etc/passwd", "the link is no web address"},
    };
    for (const auto& c : cases) {
        const LinkReading reading = ReadWebPage(c.link, PageFetcher(kNoStop, QuickLimits()));
        EXPECT_FALSE(reading.Found()) << c.link;
        EXPECT_EQ(EnglishReason(reading.failure), c.failure) << c.link;
    }
}

// ---------------------------------------------------------------- TLS

bool Run(const std::vector<std::string>& argv) {
    // A process that cannot start counts as failure. Otherwise success is exit status 0, checked
    // after its output is read.
    auto child = ChildProcess::Start(argv);
    if (!child)
        return false;
    child->ReadAll();
    return child->Wait() == 0;
}

// A throwaway certificate authority and a certificate for 127.0.0.1 signed
// by it, made with openssl in a folder of the test's own.
struct TestCertificates {
    test::TempFolder folder{"tarnix-tls"};
    std::string ca, cert, key;
    bool made = false;

    TestCertificates() {
        const std::string dir = folder.path();
        ca = dir + "/ca.pem";
        cert = dir + "/server.pem";
        key = dir + "/server.key";
        // Written before the signing step, which reads it through -extfile.
        std::ofstream(dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
        made = Run({"openssl",
                    "req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    dir + "/ca.key",
                    "-out",
                    ca,
                    "-days",
                    "1",
                    "-subj",
                    "/CN=Tarnix test CA",
                    "-addext",
                    "basicConstraints=critical,CA:TRUE",
                    "-addext",
                    "keyUsage=keyCertSign,cRLSign"}) &&
               Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", dir + "/server.csr", "-subj",
                    "/CN=127.0.0.1"}) &&
               Run({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", ca, "-CAkey",
                    dir + "/ca.key", "-CAcreateserial", "-out", cert, "-days", "1", "-extfile",
                    dir + "/ext.cnf"});
    }
};

class TlsServer {
  public:
    TlsServer(const std::string& cert, const std::string& key)
        : server_(cert.c_str(), key.c_str()) {
        server_.Get("/clip.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("mp4", "video/mp4");
        });
        // Binding first gives the port for Url(). The constructor then waits until the listener
        // runs, so no request races the start.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    // stop() must come before join(), or the listening thread never returns.
    ~TlsServer() {
        server_.stop();
        thread_.join();
    }
    // False when the certificate or key could not be loaded.
    bool valid() const { return server_.is_valid(); }
    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
};

// Without caFile the test CA is not trusted: the read fails as PageFailed with
// FetchError::Untrusted. With caFile pointing at the CA, the same address is found.
TEST(PageReaderTls, AnUntrustedCertificateFailsAndATrustedOneServes) {
    TestCertificates certificates;
    ASSERT_TRUE(certificates.made) << "openssl could not make the test certificates";
    TlsServer server(certificates.cert, certificates.key);
    ASSERT_TRUE(server.valid());

    const LinkReading untrusted =
        ReadWebPage(server.Url("/clip.mp4"), PageFetcher(kNoStop, QuickLimits()));
    EXPECT_FALSE(untrusted.Found());
    EXPECT_EQ(untrusted.failure.code, ReasonCode::PageFailed) << untrusted.failure;
    EXPECT_EQ(untrusted.failure.fetch, FetchError::Untrusted) << untrusted.failure;
    EXPECT_EQ(EnglishReason(untrusted.failure),
              "the page failed: the server's certificate is not trusted");

    HttpLimits trusting = QuickLimits();
    trusting.caFile = certificates.ca;
    const LinkReading trusted =
        ReadWebPage(server.Url("/clip.mp4"), PageFetcher(kNoStop, trusting));
    ASSERT_TRUE(trusted.Found()) << trusted.failure;
    EXPECT_EQ(trusted.info.choices[0].address, server.Url("/clip.mp4"));
}

} // namespace
} // namespace tarnix
