#include "core/extract/registry.hpp"

#include "support/local_server.hpp"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

std::string ReaderName(const ReaderRegistry& registry, std::string_view link) {
    const LinkReader* reader = registry.ReaderFor(link);
    return reader ? std::string(reader->Name()) : "none";
}

TEST(Readers, EachLinkGoesToTheReaderOfItsSite) {
    const ReaderRegistry readers = StandardReaders();
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.vbox7.com/play:4f1ac2b0", "Vbox7"},
        {"http://m.zazz.bg/clip/1", "Vbox7"},
        {"http://www.mnogozle.com/video/9", "Mnogozle"},
        {"http://vbox.bg/video/9", "Vbox"},
        {"http://www.sportal.bg/video.php?id=9", "Sportal"},
        {"http://video.mqsto.com/v/9", "Mqsto"},
        {"https://www.youtube.com/watch?v=abc", "YouTube"},
        {"http://vbox7.com.evil.org/x", "none"},
        {"http://www.YouTube.com/watch?v=abc", "none"},
        {"vbox7.com/play:4f1ac2b0", "none"},
        {"", "none"},
    };
    for (const auto& [link, name] : cases)
        EXPECT_EQ(ReaderName(readers, link), name) << link;
    EXPECT_EQ(readers.ReaderFor("http://vbox7.com/play:1")->When(), ReadTime::InRun);
    EXPECT_EQ(readers.ReaderFor("http://youtube.com/watch?v=1")->When(), ReadTime::BeforeRun);
}

// A host that ends in two sites' domains belongs to the first of the table,
// whatever hosts the registry was made with.
TEST(Readers, TheFirstReaderThatClaimsALinkWins) {
    SiteHosts hosts;
    hosts.vbox = "sportal.bg";
    EXPECT_EQ(ReaderName(StandardReaders(hosts), "http://www.sportal.bg/x"), "Vbox");

    // A reader added later sees only links that no earlier reader claims.
    class Everything final : public LinkReader {
      public:
        std::string_view Name() const override { return "everything"; }
        bool Claims(std::string_view, const SiteHosts&) const override { return true; }
        ReadTime When() const override { return ReadTime::InRun; }
        LinkReading Read(std::string_view, const ReadContext&) const override { return {}; }
        std::string Title(std::string_view, const ReadContext&) const override { return {}; }
    };
    ReaderRegistry readers = StandardReaders();
    readers.Add(std::make_unique<Everything>());
    EXPECT_EQ(ReaderName(readers, "http://vbox.bg/video/9"), "Vbox");
    EXPECT_EQ(ReaderName(readers, "http://example.org/clip.mp4"), "everything");
}

TEST(Readers, YouTubeOffersItsSlotsAndTheSameQualitiesAsChoicesBestFirst) {
    test::LocalServer local;
    local.server.Get("/watch", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("fmt_url_map=34%7Chttp%3A%2F%2Fv%2F360%2C22%7Chttp%3A%2F%2Fv%2F720"
                        "%2C18%7Chttp%3A%2F%2Fv%2F18&amp;t=1",
                        "text/html");
    });
    local.Start();
    const StopToken stop;
    const PageFetcher fetch(stop);
    const SiteHosts hosts;
    const LinkReading reading = YouTubeReader().Read(local.Url("/watch?v=1"), {fetch, hosts});
    ASSERT_TRUE(reading.qualities.has_value());
    EXPECT_EQ(reading.qualities->selected, 3);
    ASSERT_EQ(reading.info.choices.size(), 2u) << "format 18 has no slot";
    EXPECT_EQ(reading.info.choices[0].address, "http://v/720");
    EXPECT_EQ(reading.info.choices[0].height, 720);
    EXPECT_EQ(reading.info.choices[0].extension, "mp4");
    EXPECT_EQ(reading.info.choices[1].address, "http://v/360");
    EXPECT_EQ(reading.info.choices[1].label, "360p");
    EXPECT_EQ(reading.info.choices[1].extension, "") << "the run's own extension stays";

    const LinkReading nothing = YouTubeReader().Read(local.Url("/missing"), {fetch, hosts});
    EXPECT_FALSE(nothing.qualities.has_value());
    EXPECT_EQ(nothing.failure, "no media found");
}

} // namespace
} // namespace tarnix
