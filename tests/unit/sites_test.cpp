#include "core/extract/sites.hpp"

#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnix {
namespace {

// ------------------------------------------------------------ link matching

TEST(LinkHost, TakesTheHostPartOfALink) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.vbox7.com/play:4f1ac2b0", "www.vbox7.com"},
        {"https://zazz.bg", "zazz.bg"},
        {"http://vbox7.com:8080/play:x", "vbox7.com"},
        {"http://user@vbox7.com/x", "vbox7.com"},
        {"http://user:secret@vbox7.com:81/x", "vbox7.com"},
        {"http://a@b@vbox7.com/x", "vbox7.com"},
        // An "@" in the path or the query is no user part.
        {"http://vbox7.com/play:ab@cd", "vbox7.com"},
        {"http://evil.org/?u=a@vbox7.com", "evil.org"},
        // A query or fragment right after the host ends it.
        {"http://evil.org?.vbox7.com", "evil.org"},
        {"http://evil.org#.vbox7.com", "evil.org"},
        // Used unchanged: no trimming, no case folding.
        {"http://WWW.Vbox7.COM/x", "WWW.Vbox7.COM"},
        {"http://vbox7.com ", "vbox7.com "},
        {"  http://vbox7.com/x", "vbox7.com"},
        {"www.vbox7.com/play:x", ""},
        {"http://", ""},
        {"", ""},
    };
    for (const auto& [link, host] : cases)
        EXPECT_EQ(LinkHost(link), host) << link;
}

TEST(LinkMatch, FirstDomainThatEndsTheHostWins) {
    struct Case {
        const char* link;
        LinkAction action;
        SiteKind kind;
    };
    constexpr auto D = LinkAction::Download;
    constexpr auto I = LinkAction::Ignore;
    const Case cases[] = {
        {"http://vbox7.com/play:4f1ac2b0", D, SiteKind::Vbox7},
        {"http://www.vbox7.com/play:4f1ac2b0", D, SiteKind::Vbox7},
        {"http://zazz.bg/clip/1", D, SiteKind::Vbox7},
        {"http://m.zazz.bg/clip/1", D, SiteKind::Vbox7},
        {"http://www.mnogozle.com/video/9", D, SiteKind::Mnogozle},
        {"http://vbox.bg/video/9", D, SiteKind::Vbox},
        {"http://www.sportal.bg/video.php?id=9", D, SiteKind::Sportal},
        {"http://video.mqsto.com/v/9", D, SiteKind::Mqsto},
        {"http://www.youtube.com/watch?v=abc", LinkAction::ChooseQuality, SiteKind::Vbox7},
        {"https://youtube.com/watch?v=abc", LinkAction::ChooseQuality, SiteKind::Vbox7},
        // A longer name whose last characters are a domain counts as that site.
        {"http://myvbox7.com/x", D, SiteKind::Vbox7},
        {"http://notsportal.bg/x", D, SiteKind::Sportal},
        {"http://user:pw@www.vbox7.com:8080/play:x", D, SiteKind::Vbox7},
        // Capitals match nothing.
        {"http://WWW.VBOX7.COM/play:x", I, SiteKind::Vbox7},
        {"http://www.YouTube.com/watch?v=abc", I, SiteKind::Vbox7},
        // The domain must end the host, not the link.
        {"http://vbox7.com.evil.org/x", I, SiteKind::Vbox7},
        {"http://evil.org/vbox7.com", I, SiteKind::Vbox7},
        {"http://evil.org/?u=a@vbox7.com", I, SiteKind::Vbox7},
        {"http://evil.org?.vbox7.com", I, SiteKind::Vbox7},
        {"http://vbox7.com /x", I, SiteKind::Vbox7},
        {"vbox7.com/play:4f1ac2b0", I, SiteKind::Vbox7},
        {"http://", I, SiteKind::Vbox7},
        {"", I, SiteKind::Vbox7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const LinkSite site = MatchLink(c.link);
        EXPECT_EQ(site.action, c.action);
        if (c.action == LinkAction::Download) {
            EXPECT_EQ(site.kind, c.kind);
        }
    }
}

TEST(LinkMatch, TableOrderAndEmptyDomains) {
    // With a Vbox domain that is also the tail of the Sportal host, the Vbox
    // row (earlier in the table) wins.
    SiteHosts hosts;
    hosts.vbox = "al.bg";
    const LinkSite site = MatchLink("http://www.sportal.bg/x", hosts);
    EXPECT_EQ(site.action, LinkAction::Download);
    EXPECT_EQ(site.kind, SiteKind::Vbox);

    // An empty domain is the tail of every host; it must match none.
    SiteHosts empty;
    empty.vbox7.clear();
    EXPECT_EQ(MatchLink("http://example.org/x", empty).action, LinkAction::Ignore);
    // The other rows still match; Ignore alone would also carry the Vbox7 kind.
    const LinkSite zazz = MatchLink("http://zazz.bg/x", empty);
    EXPECT_EQ(zazz.action, LinkAction::Download);
    EXPECT_EQ(zazz.kind, SiteKind::Vbox7);
}

// ------------------------------------------------------------ a fake site

// A local server that answers every path from a table of pages and records
// the requests it got.
class SiteServer : public ::testing::Test {
  protected:
    struct Seen {
        std::string path;
        httplib::Params params;
    };

    void SetUp() override {
        local_.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.path, req.params});
            const auto page = pages_.find(req.path);
            if (page == pages_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(page->second, "text/html");
        });
        local_.Start();
        hosts_.vbox7Service = local_.Host();
        hosts_.vboxPlayer = local_.Host();
        hosts_.mqstoVideo = local_.Host();
    }

    void Serve(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(body);
    }

    std::vector<Seen> Requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    void ForgetRequests() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

    std::string Url(const std::string& path) const { return local_.Url(path); }
    std::string Host() const { return local_.Host(); }

    SiteHosts hosts_;
    StopToken stop_; // never requested here: the stop tests have their own
    const PageFetcher fetch_{stop_};

  private:
    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::vector<Seen> seen_;
    test::LocalServer local_; // last: stopped before what its handler touches
};

// A host on 127.0.0.1 where nothing listens any more.
std::string ClosedHost() {
    test::LocalServer gone;
    gone.Start();
    return gone.Host();
}

std::string ClosedAddress() {
    return "http://" + ClosedHost() + "/watch?v=1";
}

class SiteMedia : public SiteServer {};
class SiteTitles : public SiteServer {};

// ------------------------------------------------------------ Vbox7

TEST_F(SiteMedia, Vbox7AsksTheServiceForTheClipId) {
    Serve("/etc/ext.do",
          "status=ok&flv_addr=media.vbox7.com/s/4f/4f1ac2b0.flv&jpg_addr=i.vbox7.com/4f.jpg"
          "&subsEnabled=false");
    const auto media =
        FindMediaAddress(SiteKind::Vbox7, "http://www.vbox7.com/play:4f1ac2b0", hosts_, fetch_);
    ASSERT_TRUE(media.has_value());
    EXPECT_EQ(*media, "http://media.vbox7.com/s/4f/4f1ac2b0.flv");

    const auto seen = Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/etc/ext.do");
    ASSERT_EQ(seen[0].params.size(), 1u);
    EXPECT_EQ(seen[0].params.begin()->first, "key");
    EXPECT_EQ(seen[0].params.begin()->second, "4f1ac2b0");
}

TEST_F(SiteMedia, Vbox7ClipIdIsEightCharactersAfterPlayAndEscaped) {
    Serve("/etc/ext.do", "&flv_addr=m/x.flv&jpg_addr");
    const std::pair<const char*, const char*> cases[] = {
        {"http://vbox7.com/play:4f1ac2b0123", "4f1ac2b0"},
        {"http://vbox7.com/play:ab", "ab"}, // shorter id, request still made
        {"http://vbox7.com/play:", ""},
        {"http://vbox7.com/play:aaaaaaaa?next=play:bbbbbbbb", "aaaaaaaa"},
        {"http://vbox7.com/play:клип1234567", "клип1234"}, // characters, not bytes
        // No "play:": the 8 characters from the 5th on.
        {"http://zazz.bg/clip/1", "://zazz."},
        // Characters that would end or extend the query arrive as text.
        {"http://vbox7.com/play:ab&x=1#f", "ab&x=1#f"},
        {"http://vbox7.com/play:a+b c%2", "a+b c%2"},
    };
    for (const auto& [link, key] : cases) {
        SCOPED_TRACE(link);
        ForgetRequests();
        EXPECT_EQ(FindMediaAddress(SiteKind::Vbox7, link, hosts_, fetch_), "http://m/x.flv");
        const auto seen = Requests();
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].params.size(), 1u);
        EXPECT_EQ(seen[0].params.begin()->first, "key");
        EXPECT_EQ(seen[0].params.begin()->second, key);
    }
}

TEST_F(SiteMedia, Vbox7AnswerIsWindows1251) {
    // "клип" in Windows-1251.
    Serve("/etc/ext.do", "&flv_addr=media/\xEA\xEB\xE8\xEF.flv&jpg_addr");
    EXPECT_EQ(FindMediaAddress(SiteKind::Vbox7, "http://vbox7.com/play:1", hosts_, fetch_),
              "http://media/клип.flv");
}

TEST_F(SiteMedia, Vbox7WithoutMarkersStillGivesAnAddress) {
    // No "&flv_addr=": the cut starts at the 10th character, its length.
    Serve("/etc/ext.do", "0123456789/x.flv&jpg_addr=1");
    EXPECT_EQ(FindMediaAddress(SiteKind::Vbox7, "http://vbox7.com/play:1", hosts_, fetch_),
              "http://9/x.flv");
    // No end marker, or no answer at all: "http://", which fails to open.
    Serve("/etc/ext.do", "&flv_addr=media/x.flv");
    EXPECT_EQ(FindMediaAddress(SiteKind::Vbox7, "http://vbox7.com/play:1", hosts_, fetch_),
              "http://");
    SiteHosts closed = hosts_;
    closed.vbox7Service = ClosedHost();
    EXPECT_EQ(FindMediaAddress(SiteKind::Vbox7, "http://vbox7.com/play:1", closed, fetch_),
              "http://");
}

// ------------------------------------------------------------ Mnogozle

TEST_F(SiteMedia, MnogozleReadsThePlaylistNamedByThePage) {
    Serve("/video/9", "<script>var xml_url = \"" + Url("/xml/9.xml") + "\";</script>");
    Serve("/xml/9.xml", "<video><playVideo>http://cdn.mnogozle.com/v/9.flv</playVideo></video>");
    EXPECT_EQ(FindMediaAddress(SiteKind::Mnogozle, Url("/video/9"), hosts_, fetch_),
              "http://cdn.mnogozle.com/v/9.flv");
}

TEST_F(SiteMedia, MnogozleWithoutMarkers) {
    // No marker and no double quote: no media.
    Serve("/plain", "<html><body>nothing here</body></html>");
    EXPECT_EQ(FindMediaAddress(SiteKind::Mnogozle, Url("/plain"), hosts_, fetch_), std::nullopt);

    // No marker but a double quote further on: the text from the 11th
    // character up to it is fetched as if it were the playlist's address.
    Serve("/odd", "0123456789" + Url("/xml/odd.xml") + "\">");
    Serve("/xml/odd.xml", "<playVideo>http://cdn/odd.flv</playVideo>");
    EXPECT_EQ(FindMediaAddress(SiteKind::Mnogozle, Url("/odd"), hosts_, fetch_),
              "http://cdn/odd.flv");

    // A playlist that cannot be read gives an empty address, not "no media".
    Serve("/broken", "xml_url = \"" + Url("/missing.xml") + "\"");
    EXPECT_EQ(FindMediaAddress(SiteKind::Mnogozle, Url("/broken"), hosts_, fetch_), "");
}

// ------------------------------------------------------------ Vbox

TEST_F(SiteMedia, VboxAsksThePlayerServiceForTheVideoId) {
    Serve("/video/a7",
          "<param name=\"flashvars\" value=\"autostart=1&amp;videoID=a7f3e9&amp;w=640\">");
    Serve("/extras/player/play.php",
          "<playlist><clip url=\"http://cdn.vbox.bg/a7f3e9.flv\" duration=\"10\"/></playlist>");
    EXPECT_EQ(FindMediaAddress(SiteKind::Vbox, Url("/video/a7"), hosts_, fetch_),
              "http://cdn.vbox.bg/a7f3e9.flv");

    const auto seen = Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/extras/player/play.php");
    ASSERT_EQ(seen[1].params.size(), 1u);
    EXPECT_EQ(seen[1].params.begin()->first, "id");
    EXPECT_EQ(seen[1].params.begin()->second, "a7f3e9");
}

TEST_F(SiteMedia, VboxVideoIdIsEscapedInTheQuery) {
    Serve("/video/odd", "&amp;videoID=12&x=1#f &amp;");
    Serve("/extras/player/play.php", "<clip url=\"http://cdn/12.flv\"");
    EXPECT_EQ(FindMediaAddress(SiteKind::Vbox, Url("/video/odd"), hosts_, fetch_),
              "http://cdn/12.flv");
    const auto seen = Requests();
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[1].params.size(), 1u);
    EXPECT_EQ(seen[1].params.begin()->second, "12&x=1#f ");
}

TEST_F(SiteMedia, VboxWithoutMarkers) {
    Serve("/plain", "<html>no id</html>");
    EXPECT_EQ(FindMediaAddress(SiteKind::Vbox, Url("/plain"), hosts_, fetch_), std::nullopt);
    EXPECT_EQ(Requests().size(), 1u); // the player service is not asked

    // A player answer without the clip marker gives an empty address.
    Serve("/video/1", "&amp;videoID=1&amp;");
    Serve("/extras/player/play.php", "<playlist></playlist>");
    EXPECT_EQ(FindMediaAddress(SiteKind::Vbox, Url("/video/1"), hosts_, fetch_), "");
}

// ------------------------------------------------------------ Sportal

TEST_F(SiteMedia, SportalCutsTheFileFromThePage) {
    Serve("/video/77", "flashvars=\"video_file_0=http://media.sportal.bg/v/77.flv"
                       "&video_title_0=Goal&image=x.jpg\"");
    EXPECT_EQ(FindMediaAddress(SiteKind::Sportal, Url("/video/77"), hosts_, fetch_),
              "http://media.sportal.bg/v/77.flv");
}

TEST_F(SiteMedia, SportalWithoutMarkers) {
    // Neither the marker nor any "&" after its length: no media.
    Serve("/plain", "<html>plain page</html>");
    EXPECT_EQ(FindMediaAddress(SiteKind::Sportal, Url("/plain"), hosts_, fetch_), std::nullopt);
    // The marker but no "&" after it.
    Serve("/open", "video_file_0=http://media/77.flv");
    EXPECT_EQ(FindMediaAddress(SiteKind::Sportal, Url("/open"), hosts_, fetch_), std::nullopt);
    // No marker but an "&": the text from the 13th character is taken.
    Serve("/odd", "abcdefghijklmnop&q");
    EXPECT_EQ(FindMediaAddress(SiteKind::Sportal, Url("/odd"), hosts_, fetch_), "mnop");
}

// ------------------------------------------------------------ Mqsto

TEST_F(SiteMedia, MqstoBuildsTheVideoFolderAddress) {
    const std::pair<const char*, std::string> cases[] = {
        {"<embed src=\"pl.swf?file=a81c.flv&image=a81c.jpg\">", "/video/a81c.flv"},
        {"pl.swf?file=2010/05/a81c.flv&image=", "/video/2010/05/a81c.flv"},
        // Text that cannot stand in a path is escaped; "?" and "#" would
        // otherwise start a query or fragment. Existing escapes stay.
        {"pl.swf?file=my clip?.flv#x&image=", "/video/my%20clip%3F.flv%23x"},
        {"pl.swf?file=a%20b.flv&image=", "/video/a%20b.flv"},
        {"pl.swf?file=клип.flv&image=", "/video/%D0%BA%D0%BB%D0%B8%D0%BF.flv"},
    };
    for (const auto& [page, path] : cases) {
        SCOPED_TRACE(page);
        Serve("/v/1", page);
        EXPECT_EQ(FindMediaAddress(SiteKind::Mqsto, Url("/v/1"), hosts_, fetch_),
                  "http://" + Host() + path);
    }
}

TEST_F(SiteMedia, MqstoWithoutMarkers) {
    Serve("/plain", "<html>no player here</html>");
    EXPECT_EQ(FindMediaAddress(SiteKind::Mqsto, Url("/plain"), hosts_, fetch_), std::nullopt);
    // No marker: the text from the 12th character up to "&image=".
    Serve("/odd", "0123456789ab.flv&image=");
    EXPECT_EQ(FindMediaAddress(SiteKind::Mqsto, Url("/odd"), hosts_, fetch_),
              "http://" + Host() + "/video/b.flv");
}

TEST_F(SiteMedia, UnknownKindsAndUnreachablePages) {
    Serve("/page", "video_file_0=http://media/1.flv&");
    for (int code : {4, 5, 7, -1})
        EXPECT_EQ(FindMediaAddress(static_cast<SiteKind>(code), Url("/page"), hosts_, fetch_),
                  std::nullopt)
            << code;
    EXPECT_TRUE(Requests().empty());

    const std::string closed = ClosedAddress();
    for (SiteKind kind : {SiteKind::Mnogozle, SiteKind::Vbox, SiteKind::Sportal, SiteKind::Mqsto})
        EXPECT_EQ(FindMediaAddress(kind, closed, hosts_, fetch_), std::nullopt)
            << static_cast<int>(kind);
}

// ------------------------------------------------------------ titles

TEST_F(SiteTitles, EachSiteHasItsMarkers) {
    struct Case {
        bool isDirect;
        SiteKind kind;
        const char* page;
        const char* title;
    };
    const Case cases[] = {
        {true, SiteKind::Vbox7, "<meta name=\"title\" content=\"Cat &quot;plays&quot; piano\">",
         "Cat 'plays' piano"},
        // isDirect decides over the kind.
        {true, SiteKind::Mqsto,
         "<meta name=\"title\" content=\"Direct\">Видео : Not this:", "Direct"},
        {false, SiteKind::Vbox7, "<title>Sunset: over/the sea? / VBOX7</title>",
         "Sunset overthe sea"},
        {false, SiteKind::Mnogozle, "<div class=\"Title\"> Say \"hi\" </div>", "Say 'hi'"},
        {false, SiteKind::Vbox, "<h1>Vbox</h1><h2>Morning news</h2>", "Morning news"},
        {false, SiteKind::Sportal, "x&video_title_0=Levski - CSKA 1:0&image=y.jpg",
         "Levski - CSKA 10"},
        {false, SiteKind::Mqsto, "<b>Видео : Залез над морето: част 1</b>", "Залез над морето"},
        {false, SiteKind::Vbox7, "<title>Tom &amp; Jerry / VBOX7</title>", "Tom &amp; Jerry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Serve("/clip", c.page);
        EXPECT_EQ(ClipTitle(Url("/clip"), c.isDirect, c.kind, fetch_), c.title);
    }
}

TEST_F(SiteTitles, MissingMarkersCutByTheirLength) {
    struct Case {
        bool isDirect;
        SiteKind kind;
        const char* page;
        const char* title;
    };
    const Case cases[] = {
        // No start marker: the cut begins at the position equal to its length.
        {false, SiteKind::Vbox, "abcdefgh</h2>", "defgh"},
        {false, SiteKind::Vbox7, "0123456Clip / VBOX7</title>", "6Clip"},
        {false, SiteKind::Sportal, "0123456789abcdeTitle&image", "eTitle"},
        // "Видео :" is seven characters (twelve bytes).
        {false, SiteKind::Mqsto, "абвгдежXYZ:", "жXYZ"},
        {true, SiteKind::Vbox7, "0123456789abcdefTitle\">", "fTitle"},
        // No end marker: empty.
        {false, SiteKind::Mnogozle, "<div class=\"Title\">Open title", ""},
        {false, SiteKind::Vbox, "<h2>Open title", ""},
        {false, SiteKind::Vbox7, "<title>Clip</title>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Serve("/clip", c.page);
        EXPECT_EQ(ClipTitle(Url("/clip"), c.isDirect, c.kind, fetch_), c.title);
    }
}

TEST_F(SiteTitles, UnknownKindOrUnreadablePageGivesNoTitle) {
    Serve("/clip", "<h2>Title</h2><title>Title / VBOX7</title>");
    EXPECT_EQ(ClipTitle(Url("/clip"), false, static_cast<SiteKind>(4), fetch_), "");
    EXPECT_EQ(ClipTitle(ClosedAddress(), false, SiteKind::Vbox, fetch_), "");
}

TEST(SiteFileStem, FallsBackToVideo) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "video"},      {"   ", "video"},   {"?:/*", "video"}, {"Clip: one", "Clip one"},
        {" \"a\" ", "'a'"}, {"Залез", "Залез"},
    };
    for (const auto& [title, stem] : cases)
        EXPECT_EQ(FileStem(title), stem) << title;
}

// ------------------------------------------------------------ YouTube

TEST(YouTubeFormats, ReadFormatMapFillsSlotsAndSelectsTheLastKnown) {
    struct Case {
        const char* map;
        std::array<const char*, kQualityCount> urls; // nullptr: option disabled
        int selected;
    };
    const Case cases[] = {
        {"37|u1080,22|u720,35|u480,34|u360,5|u240", {"u240", "u360", "u480", "u720", "u1080"}, 0},
        {"5|u240,37|u1080", {"u240", nullptr, nullptr, nullptr, "u1080"}, 4},
        // Unknown formats are skipped; the last known one ends selected.
        {"34|a,18|b,43|c", {nullptr, "a", nullptr, nullptr, nullptr}, 1},
        {"18|x,43|y", {nullptr, nullptr, nullptr, nullptr, nullptr}, -1},
        // 22 with nothing after its "|", or with no "|" at all.
        {"22|", {nullptr, nullptr, nullptr, "", nullptr}, 3},
        {"22", {nullptr, nullptr, nullptr, "", nullptr}, 3},
        // Later items of a format overwrite earlier ones.
        {"5|first,34|x,5|second", {"second", "x", nullptr, nullptr, nullptr}, 0},
        // Only the second field is the address.
        {"35|http://v/480|extra|more", {nullptr, nullptr, "http://v/480", nullptr, nullptr}, 2},
        // The leading number: blanks, tabs, a sign, zeros; trailing text ignored.
        {" \t+34|a,0005|b,22abc|c", {"b", "a", nullptr, "c", nullptr}, 3},
        {"-5|a,|b,x5|c", {nullptr, nullptr, nullptr, nullptr, nullptr}, -1},
        // Empty items and stray commas.
        {",,37|a,", {nullptr, nullptr, nullptr, nullptr, "a"}, 4},
        {"", {nullptr, nullptr, nullptr, nullptr, nullptr}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        const QualityList list = ReadFormatMap(c.map);
        for (std::size_t slot = 0; slot < kQualityCount; ++slot) {
            SCOPED_TRACE(kQualityFormats[slot].label);
            EXPECT_EQ(list.enabled[slot], c.urls[slot] != nullptr);
            EXPECT_EQ(list.urls[slot], c.urls[slot] ? c.urls[slot] : "");
        }
        EXPECT_EQ(list.selected, c.selected);
    }
}

TEST(YouTubeFormats, FormatNumbersAndSlots) {
    const std::pair<std::int64_t, int> cases[] = {
        {5, 0}, {34, 1}, {35, 2}, {22, 3}, {37, 4}, {0, -1}, {18, -1}, {-5, -1}, {38, -1},
    };
    for (const auto& [format, slot] : cases)
        EXPECT_EQ(QualitySlot(format), slot) << format;
}

TEST(YouTubeFormats, FormatMapOfPageDecodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"a=1&fmt_url_map=37%7Chttp%3A%2F%2Fv%2F1080%2C5%7Chttp%3A%2F%2Fv%2F240&b=2",
         "37|http://v/1080,5|http://v/240"},
        // "+" and lower-case escapes.
        {"fmt_url_map=5%7ca+b&", "5|a+b"},
        // A "%" with one hexadecimal digit ends the list there.
        {"fmt_url_map=5%7Ca%2C22%7Cb%4G%2C34%7Cc&", "5|a,22|b"},
        // No end marker: empty.
        {"fmt_url_map=5%7Ca", ""},
        // No "fmt_url_map=": cut from its length (the 12th character) on.
        {"0123456789a5|x&y", "5|x"},
        {"", ""},
    };
    for (const auto& [page, map] : cases)
        EXPECT_EQ(FormatMapOfPage(page), map) << page;
}

TEST(YouTubeFormats, FetchFormatMapReadsTheLinkedPage) {
    test::LocalServer local;
    local.server.Get("/watch", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<script>var swf = \"fmt_url_map=22%7Chttp%3A%2F%2Fv%2F720%2C35%7C"
                        "http%3A%2F%2Fv%2F480&amp;t=1\";</script>",
                        "text/html");
    });
    local.Start();
    const StopToken stop;
    const PageFetcher fetch(stop);
    const QualityList list = ReadFormatMap(FetchFormatMap(local.Url("/watch?v=abc"), fetch));
    EXPECT_EQ(list.urls[3], "http://v/720");
    EXPECT_EQ(list.urls[2], "http://v/480");
    EXPECT_EQ(list.selected, 2);

    // A page that cannot be fetched gives an empty list: nothing is offered.
    EXPECT_EQ(FetchFormatMap(ClosedAddress(), fetch), "");
}

TEST(YouTubeConfirm, ChosenSlotAndExtension) {
    const QualityUrls urls = {"u240", "u360", "u480", "u720", ""};
    struct Case {
        int slot;
        bool confirmed;
        const char* url;
        const char* extension;
    };
    const Case cases[] = {
        {0, true, "u240", "FLV"},
        {1, true, "u360", "FLV"},
        {2, true, "u480", "FLV"},
        {3, true, "u720", "mp4"},
        {4, true, "", "mp4"},
        // Nothing selected: nothing changes and nothing starts.
        {-1, false, "earlier", "FLV"},
        {5, false, "earlier", "FLV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        std::string chosen = "earlier";
        std::string extension = "FLV";
        EXPECT_EQ(ConfirmQuality(urls, c.slot, chosen, extension), c.confirmed);
        EXPECT_EQ(chosen, c.url);
        EXPECT_EQ(extension, c.extension);
    }
}

TEST(YouTubeConfirm, ListOfAllFiveConfirmedUnchanged) {
    // Formats 37, 22, 35, 34, 5: all enabled, 240p selected; confirming it
    // downloads slot 0 and keeps the extension.
    const QualityList list = ReadFormatMap("37|a,22|b,35|c,34|d,5|e");
    for (bool enabled : list.enabled)
        EXPECT_TRUE(enabled);
    std::string chosen;
    std::string extension = "flv";
    ASSERT_TRUE(ConfirmQuality(list.urls, list.selected, chosen, extension));
    EXPECT_EQ(chosen, "e");
    EXPECT_EQ(extension, "flv");
}

} // namespace
} // namespace tarnix
