// The site recipes' readings of page text, without any server.
#include "core/extract/sites.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tarnix {
namespace {

struct PageCase {
    const char* name;
    std::function<std::string(std::string_view)> read;
    std::string page;
    std::string expected;
};

TEST(SitePages, EachReadingCutsBetweenItsMarkers) {
    const PageCase cases[] = {
        {"vbox7 answer", Vbox7MediaOfAnswer, "a=1&flv_addr=m.bg/x.flv&jpg_addr=y",
         "http://m.bg/x.flv"},
        {"vbox7 answer without markers", Vbox7MediaOfAnswer, "nothing here", "http://"},
        {"mnogozle page", MnogozleXmlAddressOfPage, "var xml_url = \"http://h/p.xml\";",
         "http://h/p.xml"},
        {"mnogozle xml", MnogozleMediaOfXml, "<a><playVideo>http://c/v.flv</playVideo></a>",
         "http://c/v.flv"},
        {"vbox page", VboxVideoIdOfPage, "p?a=1&amp;videoID=a7&amp;b=2", "a7"},
        {"vbox answer", VboxMediaOfAnswer, "<clip url=\"http://c/7.flv\" />", "http://c/7.flv"},
        {"sportal page", SportalMediaOfPage, "x&video_file_0=http://s/1.flv&video_title_0=T",
         "http://s/1.flv"},
        {"sportal page, open end", SportalMediaOfPage, "video_file_0=http://s/1.flv", ""},
        {"mqsto page", MqstoFileOfPage, "pl.swf?file=a b.flv&image=i.jpg", "a b.flv"},
        {"a NUL inside the page is just a byte", SportalMediaOfPage,
         std::string("video_file_0=a\0b&", 17), std::string("a\0b", 3)},
    };
    for (const PageCase& c : cases)
        EXPECT_EQ(c.read(c.page), c.expected) << c.name;
}

TEST(SitePages, AddressesBuiltFromPageTextAreEscaped) {
    SiteHosts hosts;
    hosts.vboxPlayer = "player.test";
    hosts.mqstoVideo = "video.test";
    hosts.vbox7Service = "service.test";
    EXPECT_EQ(VboxPlayerAddress("a&b c", hosts),
              "http://player.test/extras/player/play.php?id=a%26b%20c");
    EXPECT_EQ(MqstoMediaAddress("a b?.flv#x", hosts), "http://video.test/video/a%20b%3F.flv%23x");
    EXPECT_EQ(Vbox7ServiceAddress("http://vbox7.com/play:ab&cdefgh12", hosts),
              "http://service.test/etc/ext.do?key=ab%26cdefg");
}

TEST(SitePages, TitleOfPageUsesEachSitesMarkersAndCleansTheName) {
    struct Case {
        bool isDirect;
        SiteKind kind;
        std::string page;
        std::string title;
    } const cases[] = {
        {true, SiteKind::Vbox7, "<meta name=\"title\" content=\"Y: clip\">", "Y clip"},
        {false, SiteKind::Vbox7, "<title>Клип / VBOX7</title>", "Клип"},
        {false, SiteKind::Mnogozle, "<div class=\"Title\">a/b</div>", "ab"},
        {false, SiteKind::Vbox, "<h2> spaced </h2>", "spaced"},
        {false, SiteKind::Sportal, "&video_title_0=Гол&image=x", "Гол"},
        {false, SiteKind::Mqsto, "Видео :име:", "име"},
        {false, static_cast<SiteKind>(4), "<h2>x</h2>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TitleOfPage(c.page, c.isDirect, c.kind), c.title) << c.page;
}

} // namespace
} // namespace tarnix
