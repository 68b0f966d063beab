/*
 * Checks how a link finds its reader. The standard table claims each site by host and any other
 * web address as a page; rtmp-style links fall to the "other protocol" reader, and other text is
 * claimed by nobody. Readers are asked in the order they were added, so the first claimant wins.
 * ReadOnward walks the readers that claim a link until one offers choices, reads a page's embedded
 * players as links of their own, and otherwise returns the most telling failure. Scripted readers
 * and the Chain helper drive ReadOnward without the network; the YouTube and recipe cases fetch
 * from a local server.
 */
#include "core/extract/registry.hpp"
#include "core/media/reason.hpp"

#include "support/local_server.hpp"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

// "none" stands for a null from ReaderFor, so that unclaimed links can sit in the same table as
// named readers.
std::string ReaderName(const ReaderRegistry& registry, std::string_view link) {
    const LinkReader* reader = registry.ReaderFor(link);
    return reader ? std::string(reader->Name()) : "none";
}

// Hosts match by their domain ending: m.zazz.bg goes to Vbox7, while vbox7.com.evil.org does not.
// The mixed-case YouTube host and scheme-less text are not treated as those sites, and the rtmp
// scheme is matched in either case.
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
        // Any other web address is a page to read; text that is no web
        // address is nobody's.
        {"http://vbox7.com.evil.org/x", "web page"},
        {"http://www.YouTube.com/watch?v=abc", "web page"},
        {"https://example.org/clip.mp4", "web page"},
        {"vbox7.com/play:4f1ac2b0", "none"},
        {"ftp://example.org/clip.mp4", "none"},
        {"", "none"},
        // A stream protocol that is not spoken is named, not unknown.
        {"rtmp://example.org/live/clip", "other protocol"},
        {"RTMPE://example.org/live/clip", "other protocol"},
    };
    for (const auto& [link, name] : cases)
        EXPECT_EQ(ReaderName(readers, link), name) << link;
    // Vbox7 links are read during the run itself; YouTube links are read before it starts.
    EXPECT_EQ(readers.ReaderFor("http://vbox7.com/play:1")->When(), ReadTime::InRun);
    EXPECT_EQ(readers.ReaderFor("http://youtube.com/watch?v=1")->When(), ReadTime::BeforeRun);
}

// A host that ends in two sites' domains belongs to the first of the table,
// whatever hosts the registry was made with.
TEST(Readers, TheFirstReaderThatClaimsALinkWins) {
    SiteHosts hosts;
    // The Vbox host is made equal to Sportal's domain, so both readers claim the link; Vbox comes
    // earlier in the table and wins.
    hosts.vbox = "sportal.bg";
    EXPECT_EQ(ReaderName(StandardReaders(hosts), "http://www.sportal.bg/x"), "Vbox");

    // A reader added later sees only links that no earlier reader claims.
    class Everything final : public LinkReader {
      public:
        std::string_view Name() const override { return "everything"; }
        // Claims every link, so whatever it receives shows which links the earlier readers leave
        // alone.
        bool Claims(std::string_view, const SiteHosts&) const override { return true; }
        ReadTime When() const override { return ReadTime::InRun; }
        LinkReading Read(std::string_view, const ReadContext&) const override { return {}; }
        std::string Title(std::string_view, const ReadContext&) const override { return {}; }
    };
    ReaderRegistry readers = StandardReaders();
    // Add puts the reader after the web page reader, so only links no standard reader claims, such
    // as ftp, reach it.
    readers.Add(std::make_unique<Everything>());
    EXPECT_EQ(ReaderName(readers, "http://vbox.bg/video/9"), "Vbox");
    EXPECT_EQ(ReaderName(readers, "http://example.org/clip.mp4"), "web page");
    EXPECT_EQ(ReaderName(readers, "ftp://example.org/clip.mp4"), "everything");
}

TEST(Readers, YouTubeOffersItsSlotsAndTheSameQualitiesAsChoicesBestFirst) {
    test::LocalServer local;
    // The page lists formats 34, 22 and 18 with their addresses, percent-encoded as the page
    // itself would send them.
    local.server.Get("/watch", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("fmt_url_map=34%7Chttp%3A%2F%2Fv%2F360%2C22%7Chttp%3A%2F%2Fv%2F720"
                        "%2C18%7Chttp%3A%2F%2Fv%2F18&amp;t=1",
                        "text/html");
    });
    local.Start();
    const StopToken stop;
    const PageFetcher fetch(stop);
    const SiteHosts hosts;
    // The ReadContext brings the fetcher, which carries an unrequested stop token, and default
    // site hosts.
    const LinkReading reading = YouTubeReader().Read(local.Url("/watch?v=1"), {fetch, hosts});
    ASSERT_TRUE(reading.qualities.has_value());
    EXPECT_EQ(reading.qualities->selected, 3);
    ASSERT_EQ(reading.info.choices.size(), 2u) << "format 18 has no slot";
    // Best first: format 22 comes first at 720 and gets extension mp4, even though format 34 comes
    // first on the page.
    EXPECT_EQ(reading.info.choices[0].address, "http://v/720");
    EXPECT_EQ(reading.info.choices[0].height, 720);
    EXPECT_EQ(reading.info.choices[0].extension, "mp4");
    EXPECT_EQ(reading.info.choices[1].address, "http://v/360");
    EXPECT_EQ(reading.info.choices[1].label, "360p");
    // Format 34 sets no extension, so the run keeps its own.
    EXPECT_EQ(reading.info.choices[1].extension, "") << "the run's own extension stays";

    // The server has no handler for /missing, so the reading offers no qualities and falls back on
    // the general "no media found".
    const LinkReading nothing = YouTubeReader().Read(local.Url("/missing"), {fetch, hosts});
    EXPECT_FALSE(nothing.qualities.has_value());
    EXPECT_EQ(EnglishReason(nothing.failure), "no media found");
}

// A reader that claims links starting with its prefix and answers with a
// fixed reading, counting its reads.
class Scripted final : public LinkReader {
  public:
    Scripted(std::string name, std::string prefix, LinkReading reading)
        : name_(std::move(name)), prefix_(std::move(prefix)), reading_(std::move(reading)) {}
    std::string_view Name() const override { return name_; }
    // substr clamps to the link's length, so a link shorter than the prefix compares unequal
    // instead of throwing.
    bool Claims(std::string_view link, const SiteHosts&) const override {
        return link.substr(0, prefix_.size()) == prefix_;
    }
    ReadTime When() const override { return ReadTime::BeforeRun; }
    LinkReading Read(std::string_view, const ReadContext&) const override {
        // Read is const, so the counter is mutable; the tests use it to prove which readers were
        // asked and how often.
        ++reads;
        return reading_;
    }
    std::string Title(std::string_view, const ReadContext&) const override { return {}; }
    mutable int reads = 0;

  private:
    std::string name_;
    std::string prefix_;
    LinkReading reading_;
};

// A reading that offers exactly one choice, with only its address set.
LinkReading Offering(std::string address) {
    LinkReading reading;
    MediaChoice choice;
    choice.address = std::move(address);
    reading.info.choices.push_back(choice);
    return reading;
}

// A reading that finds nothing, giving its reason and, optionally, the player links found on the
// page.
LinkReading Failing(Reason why, std::vector<std::string> players = {}) {
    LinkReading reading;
    reading.failure = std::move(why);
    reading.embeddedLinks = std::move(players);
    return reading;
}

// A registry made with default hosts, to which only the tests' scripted readers are added. The raw
// pointers stay valid because the registry owns each reader for as long as the Chain lives.
struct Chain {
    ReaderRegistry registry{SiteHosts{}};
    std::vector<Scripted*> readers;
    Scripted& Add(std::string name, std::string prefix, LinkReading reading) {
        auto reader =
            std::make_unique<Scripted>(std::move(name), std::move(prefix), std::move(reading));
        readers.push_back(reader.get());
        registry.Add(std::move(reader));
        return *readers.back();
    }
    // Each call makes a fresh, unrequested stop token and fetcher; `after` names a reader already
    // tried, whose place in the chain is skipped along with the readers before it.
    ReaderRegistry::Found Read(std::string_view link, const LinkReader* after = nullptr) {
        const StopToken stop;
        const PageFetcher fetch(stop);
        const SiteHosts hosts;
        return registry.ReadOnward(link, {fetch, hosts}, after);
    }
};

TEST(ReadOnward, TheFirstReaderThatFindsSomethingWinsAndTheRestAreNotAsked) {
    Chain chain;
    // The first claimant fails, so the chain has to move on; its read count later shows it was
    // asked exactly once.
    Scripted& recipe =
        chain.Add("recipe", "http://site/", Failing(MakeReason(ReasonCode::NoMedia)));
    chain.Add("options", "http://site/", Offering("http://cdn/720.mp4"));
    Scripted& page = chain.Add("page", "http://", Offering("http://page/clip.mp4"));

    const ReaderRegistry::Found found = chain.Read("http://site/clip");
    ASSERT_NE(found.reader, nullptr);
    EXPECT_EQ(found.reader->Name(), "options");
    EXPECT_EQ(found.link, "http://site/clip");
    EXPECT_EQ(found.reading.info.choices.front().address, "http://cdn/720.mp4");
    EXPECT_EQ(recipe.reads, 1);
    // The page reader also claims the link but comes after the winner, so it is never read.
    EXPECT_EQ(page.reads, 0);

    // After the recipe (its in-run read found nothing), the recipe is not
    // read again; a link only the page claims goes to the page.
    EXPECT_EQ(chain.Read("http://site/clip", &recipe).reader->Name(), "options");
    // Passing the recipe as `after` resumes past it without reading it a second time.
    EXPECT_EQ(recipe.reads, 1);
    EXPECT_EQ(chain.Read("http://other/x").reader->Name(), "page");
}

TEST(ReadOnward, AnEmbeddedPlayerIsReadAsItsSitesClip) {
    Chain chain;
    chain.Add("clip site", "http://site/", Offering("http://cdn/clip.mp4"));
    chain.Add(
        "page", "http://",
        Failing(MakeReason(ReasonCode::NoVideoOnPage), {"http://site/clip", "http://site/other"}));
    const ReaderRegistry::Found found = chain.Read("http://blog/post");
    ASSERT_NE(found.reader, nullptr);
    EXPECT_EQ(found.reader->Name(), "clip site");
    // Found keeps the player's link, not the page's, so the run goes on from the clip itself.
    EXPECT_EQ(found.link, "http://site/clip");
    EXPECT_EQ(chain.readers[0]->reads, 1) << "the first player that gives a clip is enough";
}

TEST(ReadOnward, NothingFoundGivesTheMostTellingReason) {
    struct Case {
        std::vector<Reason> failures; // of the readers, in order
        std::string said;
    };
    // The failures ranked below: NoVideoOnPage outranks ToolFoundNothing, which outranks NoMedia;
    // Blocked outranks NoVideoOnPage whichever comes first; a page's 404 outranks an outdated
    // tool; and no readers at all gives "no media found".
    const Reason none = MakeReason(ReasonCode::NoMedia);
    const Reason noVideo = MakeReason(ReasonCode::NoVideoOnPage);
    const Case cases[] = {
        {{none, noVideo, none}, "no video found on the page"},
        // yt-dlp after the page reader finding nothing either.
        {{none, noVideo, MakeReason(ReasonCode::ToolFoundNothing)}, "no video found on the page"},
        {{none, MakeReason(ReasonCode::ToolFoundNothing)}, "yt-dlp found no video"},
        {{none, MakeReason(ReasonCode::Blocked), noVideo}, "the clip is blocked in your country"},
        {{FetchReason(ReasonCode::PageRefused, FetchError::Refused, 404),
          MakeReason(ReasonCode::ToolTooOld, "2021.12.27")},
         "the page was not found (404)"},
        {{none}, "no media found"},
        {{}, "no media found"},
    };
    for (const Case& c : cases) {
        Chain chain;
        for (const Reason& failure : c.failures)
            chain.Add("reader", "http://", Failing(failure));
        const ReaderRegistry::Found found = chain.Read("http://site/clip");
        EXPECT_EQ(found.reader, nullptr);
        EXPECT_EQ(EnglishReason(found.reading.failure), c.said);
        // With no winner, the returned reading carries the chosen reason and no choices.
        EXPECT_TRUE(found.reading.info.choices.empty());
    }
}

TEST(ReadOnward, AStopEndsTheChainBeforeTheNextReader) {
    Chain chain;
    chain.Add("first", "http://", Failing(MakeReason(ReasonCode::NoMedia)));
    Scripted& second = chain.Add("second", "http://", Offering("http://cdn/clip.mp4"));
    StopToken stop;
    // Requested before the chain starts; only the second reader's count is checked, since it is
    // the one that would otherwise have won.
    stop.Request();
    const PageFetcher fetch(stop);
    const SiteHosts hosts;
    const ReaderRegistry::Found found = chain.registry.ReadOnward("http://x/", {fetch, hosts});
    EXPECT_EQ(found.reader, nullptr);
    EXPECT_EQ(second.reads, 0);
}

TEST(Choices, NamedByLabelHeightOrTypeAndFoundByWhatTheUserTyped) {
    // Each choice is named by the first field it has: a label, then a height (shown as "720p"),
    // then an upper-cased extension, and "default" when it has none of them.
    std::vector<MediaChoice> choices(4);
    choices[0].label = "1080p";
    choices[0].height = 1080;
    choices[1].height = 720;
    choices[1].extension = "webm";
    choices[2].extension = "mp4";
    choices[3].formatId = "251";
    EXPECT_EQ(ChoiceName(choices[0]), "1080p");
    EXPECT_EQ(ChoiceName(choices[1]), "720p");
    EXPECT_EQ(ChoiceName(choices[2]), "MP4");
    EXPECT_EQ(ChoiceName(choices[3]), "default");

    // Text matches a label ignoring case, a height with or without "p", an extension, or a format
    // id; empty text gives the first choice, and -1 marks no match.
    const std::pair<const char*, int> wanted[] = {
        {"", 0},    {"1080P", 0}, {"720", 1}, {"720p", 1},  {"mp4", 2},
        {"251", 3}, {"480p", -1}, {"p", -1},  {"-720", -1}, {"720x", -1},
    };
    for (const auto& [text, index] : wanted) {
        const MediaChoice* found = FindChoice(choices, text);
        // The pointer's offset into the vector turns a match back into its index.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - choices.data()), index) << text;
    }
    // An empty list gives null even for empty text.
    EXPECT_EQ(FindChoice({}, ""), nullptr);
}

// A site that still answers, but without a media address in its answer,
// offers nothing: the readers after its recipe get the link.
TEST(Readers, ARecipeWhoseAnswerNamesNoMediaFindsNothing) {
    test::LocalServer local;
    // Serves a fixed body at a path; the body is copied into the handler because `answer` returns
    // before the server is started.
    const auto answer = [&local](const std::string& path, const std::string& body) {
        local.server.Get(path, [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/html");
        });
    };
    // Each body carries fields from its site's answer but no media address.
    answer("/etc/ext.do", "&jpg_addr=x.jpg&related=1");
    answer("/mnogozle", "xml_url = \"/xml\"");
    answer("/xml", "<video><title>no address</title></video>");
    answer("/vbox", "<embed flashvars=\"videoID=v2&amp;b=2\">");
    answer("/extras/player/play.php", "<player></player>");
    answer("/sportal", "flashvars=\"video_title_0=x&image=y\"");
    local.Start();
    SiteHosts hosts;
    // Both service hosts point at the local server, so the Vbox7 link, whose own host is real, is
    // still answered here.
    hosts.vbox7Service = hosts.vboxPlayer = local.Host();
    const StopToken stop;
    const PageFetcher fetch(stop);
    const std::pair<SiteKind, std::string> cases[] = {
        {SiteKind::Vbox7, "http://www.vbox7.com/play:abc"},
        {SiteKind::Mnogozle, local.Url("/mnogozle")},
        {SiteKind::Vbox, local.Url("/vbox")},
        {SiteKind::Sportal, local.Url("/sportal")},
    };
    for (const auto& [kind, link] : cases) {
        const LinkReading reading = RecipeReader(kind).Read(link, {fetch, hosts});
        EXPECT_FALSE(reading.HasChoices()) << link;
        // A site that answers without a media address gives the general "no media found", leaving
        // the link to the readers that follow.
        EXPECT_EQ(EnglishReason(reading.failure), "no media found") << link;
    }
}

} // namespace
} // namespace tarnix
