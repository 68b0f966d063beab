#include "core/extract/registry.hpp"

#include "core/extract/web_readers.hpp"
#include "core/formats/html_media.hpp"
#include "core/formats/media_type.hpp"

#include <charconv>

namespace tarnix {
namespace {

// A site of the old recipes: the worker reads its media address when the
// run starts and its title when it needs a name.
class SiteRecipe final : public LinkReader {
  public:
    SiteRecipe(SiteKind kind, std::string_view name) : kind_(kind), name_(name) {}

    std::string_view Name() const override { return name_; }

    // The first row of the site table decides, exactly as the Download button
    // always did: a host that ends in two sites' domains goes to the first.
    bool Claims(std::string_view link, const SiteHosts& hosts) const override {
        const LinkSite site = MatchLink(link, hosts);
        return site.action == LinkAction::Download && site.kind == kind_;
    }

    ReadTime When() const override { return ReadTime::InRun; }

    LinkReading Read(std::string_view link, const ReadContext& context) const override {
        LinkReading reading;
        const std::optional<std::string> address =
            FindMediaAddress(kind_, link, context.hosts, context.fetch);
        // The old answers still come, only without the address in them: a
        // recipe then yields "" or "http://", which is nothing to fetch and
        // leaves the link to the readers after it.
        if (!address || LinkHost(*address).empty()) {
            reading.failure = MakeReason(ReasonCode::NoMedia);
            return reading;
        }
        MediaChoice choice;
        choice.address = *address;
        reading.info.choices.push_back(std::move(choice));
        return reading;
    }

    std::string Title(std::string_view link, const ReadContext& context) const override {
        return ClipTitle(link, false, kind_, context.fetch);
    }

  private:
    SiteKind kind_;
    std::string_view name_;
};

int HeightOfLabel(std::string_view label) {
    int height = 0;
    std::from_chars(label.data(), label.data() + label.size(), height);
    return height;
}

// YouTube: the page's format list is read before the run, and the quality
// window offers its five slots.
class YouTubeFormats final : public LinkReader {
  public:
    std::string_view Name() const override { return "YouTube"; }

    bool Claims(std::string_view link, const SiteHosts& hosts) const override {
        return MatchLink(link, hosts).action == LinkAction::ChooseQuality;
    }

    ReadTime When() const override { return ReadTime::BeforeRun; }

    LinkReading Read(std::string_view link, const ReadContext& context) const override {
        LinkReading reading;
        const std::string formatMap = FetchFormatMap(link, context.fetch);
        // An unreadable page or one without a list offers nothing; a list of
        // formats the window has no slot for still opens it, with no option.
        if (formatMap.empty()) {
            reading.failure = MakeReason(ReasonCode::NoMedia);
            return reading;
        }
        reading.qualities = ReadFormatMap(formatMap);
        for (std::size_t slot = kQualityCount; slot-- > 0;) {
            if (!reading.qualities->enabled[slot])
                continue;
            const QualityFormat& format = kQualityFormats[slot];
            MediaChoice choice;
            choice.address = reading.qualities->urls[slot];
            choice.label = std::string(format.label);
            choice.height = HeightOfLabel(format.label);
            if (format.hd)
                choice.extension = std::string(kHdExtension);
            choice.formatId = std::to_string(format.formatNumber);
            reading.info.choices.push_back(std::move(choice));
        }
        return reading;
    }

    std::string Title(std::string_view link, const ReadContext& context) const override {
        return ClipTitle(link, true, SiteKind::Vbox7, context.fetch);
    }
};

} // namespace

void ReaderRegistry::Add(std::unique_ptr<LinkReader> reader) {
    if (!reader)
        return;
    order_.push_back(reader.get());
    owned_.push_back(std::move(reader));
}

void ReaderRegistry::Add(const LinkReader& reader) {
    order_.push_back(&reader);
}

const LinkReader* ReaderRegistry::ReaderFor(std::string_view link) const {
    for (const LinkReader* reader : order_)
        if (reader->Claims(link, hosts_))
            return reader;
    return nullptr;
}

namespace {

bool Offers(const LinkReading& reading) {
    return reading.qualities.has_value() || reading.HasChoices();
}

} // namespace

ReaderRegistry::Found ReaderRegistry::ReadOnward(std::string_view link, const ReadContext& context,
                                                 const LinkReader* after) const {
    Reason failure;
    std::vector<std::string> players;
    Found found = ReadInOrder(link, context, after, failure, &players);
    // A player of a known site on the page: its clip, read by its own
    // readers (one level deep: the players of an embedded page are not
    // followed).
    for (const std::string& player : players) {
        if (found.reader != nullptr || context.fetch.Stopped())
            break;
        if (player != link)
            found = ReadInOrder(player, context, nullptr, failure, nullptr);
    }
    if (found.reader == nullptr)
        found.reading.failure = failure.Empty() ? MakeReason(ReasonCode::NoMedia) : failure;
    return found;
}

ReaderRegistry::Found ReaderRegistry::ReadInOrder(std::string_view link, const ReadContext& context,
                                                  const LinkReader* after, Reason& failure,
                                                  std::vector<std::string>* players) const {
    Found found;
    bool started = after == nullptr;
    for (const LinkReader* reader : order_) {
        if (!started) {
            started = reader == after;
            continue;
        }
        if (!reader->Claims(link, hosts_))
            continue;
        if (context.fetch.Stopped())
            break;
        LinkReading reading = reader->Read(link, context);
        if (Offers(reading)) {
            NameChoicesApart(reading.info.choices);
            for (MediaInfo& clip : reading.moreClips)
                NameChoicesApart(clip.choices);
            found.reading = std::move(reading);
            found.reader = reader;
            found.link = std::string(link);
            return found;
        }
        if (ReasonWeight(reading.failure) > ReasonWeight(failure))
            failure = reading.failure;
        if (players != nullptr)
            for (std::string& player : reading.embeddedLinks)
                players->push_back(std::move(player));
    }
    return found;
}

const LinkReader& RecipeReader(SiteKind kind) {
    static const SiteRecipe vbox7(SiteKind::Vbox7, "Vbox7");
    static const SiteRecipe mnogozle(SiteKind::Mnogozle, "Mnogozle");
    static const SiteRecipe vbox(SiteKind::Vbox, "Vbox");
    static const SiteRecipe sportal(SiteKind::Sportal, "Sportal");
    static const SiteRecipe mqsto(SiteKind::Mqsto, "Mqsto");
    switch (kind) {
    case SiteKind::Mnogozle:
        return mnogozle;
    case SiteKind::Vbox:
        return vbox;
    case SiteKind::Sportal:
        return sportal;
    case SiteKind::Mqsto:
        return mqsto;
    case SiteKind::Vbox7:
        break;
    }
    return vbox7;
}

const LinkReader& YouTubeReader() {
    static const YouTubeFormats reader;
    return reader;
}

ReaderRegistry StandardReaders(const SiteHosts& hosts) {
    ReaderRegistry registry(hosts);
    for (SiteKind kind :
         {SiteKind::Vbox7, SiteKind::Mnogozle, SiteKind::Vbox, SiteKind::Sportal, SiteKind::Mqsto})
        registry.Add(RecipeReader(kind));
    registry.Add(YouTubeReader());
    registry.Add(Vbox7OptionsReader());
    registry.Add(WebPageReader());
    registry.Add(YtDlpReader());
    registry.Add(OtherProtocolReader());
    return registry;
}

} // namespace tarnix
