#include "core/formats/html_media.hpp"

#include "core/formats/json_ld.hpp"
#include "core/formats/media_type.hpp"
#include "core/net/url.hpp"
#include "core/text/decode.hpp"
#include "core/text/text.hpp"

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tarnix {
namespace {

constexpr int kMaxHeight = 100000;
// The HTML parser reads about 2 MB a second and cannot be stopped midway:
// beyond this a page is not read, so that it never holds up Stop for long.
constexpr std::size_t kMaxPageBytes = std::size_t{8} * 1024 * 1024;

// ------------------------------------------------------------ the page

std::string FoldBlanks(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// A page names its code page in its first bytes; Bulgarian sites of the
// Windows-1251 age still do.
bool SaysWindows1251(std::string_view bytes) {
    const std::string head = AsciiLower(bytes.substr(0, 4096));
    for (auto at = head.find("charset"); at != std::string::npos;
         at = head.find("charset", at + 1)) {
        std::string_view rest = std::string_view(head).substr(at + 7);
        const auto value = rest.find_first_not_of(" \t\"'=");
        if (value == std::string_view::npos)
            return false;
        rest = rest.substr(value);
        return rest.starts_with("windows-1251") || rest.starts_with("cp1251") ||
               rest.starts_with("cp-1251");
    }
    return false;
}

const char* Attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute != nullptr ? attribute->value : nullptr;
}

std::string AttributeText(const GumboElement& element, const char* name) {
    const char* value = Attribute(element, name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string ChildText(const GumboNode& node) {
    std::string text;
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
            child->type == GUMBO_NODE_CDATA)
            text += child->v.text.text;
    }
    return text;
}

int HeightOfText(std::string_view text) {
    const auto height = ReadInteger(text);
    return height > 0 && height <= kMaxHeight ? static_cast<int>(height) : 0;
}

struct Candidate {
    std::string reference; // as written
    std::string type;
    int height = 0;
};

// Open Graph describes each video by a run of properties: og:video (or its
// :url / :secure_url) starts one, :type and :height describe it.
struct OpenGraphVideo {
    std::string video, url, secureUrl, type;
    int height = 0;
};

// A <track> of subtitles or captions, as written.
struct TrackFact {
    std::string reference, language, label, type;
    SubtitleKind kind = SubtitleKind::Subtitles;
    bool isDefault = false;
};

struct PageFacts {
    std::string base;
    bool baseSeen = false;
    std::string title, ogTitle, jsonLdName, siteName;
    std::vector<Candidate> candidates;
    std::vector<std::string> players; // iframe and JSON-LD embed addresses, as written
    std::vector<OpenGraphVideo> openGraph;
    std::string twitterStream, twitterStreamType;
    std::vector<TrackFact> tracks; // <track> elements and JSON-LD captions
};

void ReadMeta(const GumboElement& element, PageFacts& facts) {
    std::string key = AsciiLower(AttributeText(element, "property"));
    if (key.empty())
        key = AsciiLower(AttributeText(element, "name"));
    if (key.empty())
        return;
    const std::string content = AttributeText(element, "content");
    if (key == "og:title") {
        if (facts.ogTitle.empty())
            facts.ogTitle = content;
        return;
    }
    if (key == "og:site_name") {
        if (facts.siteName.empty())
            facts.siteName = content;
        return;
    }
    if (key == "twitter:player:stream") {
        if (facts.twitterStream.empty())
            facts.twitterStream = content;
        return;
    }
    if (key == "twitter:player:stream:content_type") {
        facts.twitterStreamType = content;
        return;
    }
    if (!key.starts_with("og:video"))
        return;
    auto& groups = facts.openGraph;
    const auto startsAnew = [&groups](std::string OpenGraphVideo::*field) {
        if (groups.empty() || !(groups.back().*field).empty())
            groups.emplace_back();
    };
    if (key == "og:video") {
        startsAnew(&OpenGraphVideo::video);
        groups.back().video = content;
    } else if (key == "og:video:url") {
        startsAnew(&OpenGraphVideo::url);
        groups.back().url = content;
    } else if (key == "og:video:secure_url") {
        startsAnew(&OpenGraphVideo::secureUrl);
        groups.back().secureUrl = content;
    } else if (key == "og:video:type" && !groups.empty()) {
        groups.back().type = content;
    } else if (key == "og:video:height" && !groups.empty()) {
        groups.back().height = HeightOfText(content);
    }
}

void ReadJsonLd(const GumboNode& node, PageFacts& facts) {
    for (const JsonLdVideo& video : ReadJsonLdVideos(ChildText(node))) {
        if (facts.jsonLdName.empty())
            facts.jsonLdName = video.name;
        for (const auto& address : video.contentUrls)
            facts.candidates.push_back({address, video.encodingFormat, video.height});
        if (!video.embedUrl.empty())
            facts.players.push_back(video.embedUrl);
        for (const JsonLdCaption& caption : video.captions)
            facts.tracks.push_back({caption.address, caption.language, caption.name,
                                    caption.encodingFormat, SubtitleKind::Subtitles, false});
    }
}

// <track kind="subtitles|captions" srclang label src default>; a track
// without a kind is subtitles, one of another kind (chapters, metadata) is
// no text to show.
void AddTrack(const GumboElement& element, PageFacts& facts) {
    const char* source = Attribute(element, "src");
    if (source == nullptr)
        return;
    const std::string kind = AsciiLower(AttributeText(element, "kind"));
    if (!kind.empty() && kind != "subtitles" && kind != "captions")
        return;
    facts.tracks.push_back({source, AttributeText(element, "srclang"),
                            AttributeText(element, "label"), AttributeText(element, "type"),
                            kind == "captions" ? SubtitleKind::Captions : SubtitleKind::Subtitles,
                            Attribute(element, "default") != nullptr});
}

int SourceHeight(const GumboElement& element) {
    for (const char* name : {"size", "res", "data-res", "data-quality", "label"})
        if (const char* value = Attribute(element, name))
            if (const int height = HeightOfText(value))
                return height;
    return 0;
}

void AddMediaElement(const GumboElement& element, PageFacts& facts) {
    for (const char* name : {"src", "data-src"})
        if (const char* value = Attribute(element, name))
            facts.candidates.push_back(
                {value, AttributeText(element, "type"), SourceHeight(element)});
}

void ReadElement(const GumboNode& node, PageFacts& facts) {
    const GumboElement& element = node.v.element;
    switch (element.tag) {
    case GUMBO_TAG_BASE:
        if (!facts.baseSeen && Attribute(element, "href") != nullptr) {
            facts.baseSeen = true;
            facts.base = AttributeText(element, "href");
        }
        break;
    case GUMBO_TAG_TITLE:
        if (facts.title.empty())
            facts.title = ChildText(node);
        break;
    case GUMBO_TAG_META:
        ReadMeta(element, facts);
        break;
    case GUMBO_TAG_SCRIPT:
        if (AsciiLower(AttributeText(element, "type")).starts_with("application/ld+json"))
            ReadJsonLd(node, facts);
        break;
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
        AddMediaElement(element, facts);
        break;
    case GUMBO_TAG_SOURCE:
        if (node.parent != nullptr && node.parent->type == GUMBO_NODE_ELEMENT &&
            (node.parent->v.element.tag == GUMBO_TAG_VIDEO ||
             node.parent->v.element.tag == GUMBO_TAG_AUDIO))
            AddMediaElement(element, facts);
        break;
    case GUMBO_TAG_TRACK:
        AddTrack(element, facts);
        break;
    case GUMBO_TAG_IFRAME:
        for (const char* name : {"src", "data-src"})
            if (const char* value = Attribute(element, name))
                facts.players.emplace_back(value);
        break;
    default:
        break;
    }
}

using GumboOutputHandle = std::unique_ptr<GumboOutput, void (*)(GumboOutput*)>;

// Debian's libgumbo frees a parse with its options; the copy that
// ruby-nokogiri carries (the one built for Windows) with the output alone.
void DestroyParse(GumboOutput* parsed) {
    [](auto* output) {
        if constexpr (requires { gumbo_destroy_output(&kGumboDefaultOptions, output); })
            gumbo_destroy_output(&kGumboDefaultOptions, output);
        else
            gumbo_destroy_output(output);
    }(parsed);
}

PageFacts ReadFacts(std::string_view text) {
    PageFacts facts;
    GumboOutputHandle output(
        gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()), DestroyParse);
    if (!output)
        return facts;
    // Document order, without recursion: pages may nest deeply.
    std::vector<const GumboNode*> pending{output->root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        ReadElement(*node, facts);
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    for (const auto& group : facts.openGraph) {
        if (IsNonMediaType(group.type)) {
            // A player page, not a file: it may still be a known site's.
            for (const auto* address : {&group.secureUrl, &group.url, &group.video})
                if (!address->empty())
                    facts.players.push_back(*address);
            continue;
        }
        // The forms of one video's address: the secure one is best.
        for (const auto* address : {&group.secureUrl, &group.url, &group.video})
            if (!address->empty()) {
                facts.candidates.push_back({*address, group.type, group.height});
                break;
            }
    }
    if (!facts.twitterStream.empty())
        facts.candidates.push_back({facts.twitterStream, facts.twitterStreamType, 0});
    return facts;
}

void AddChoice(MediaChoice choice, std::vector<MediaChoice>& choices) {
    const auto same = std::find_if(choices.begin(), choices.end(), [&choice](const auto& known) {
        return known.address == choice.address;
    });
    if (same == choices.end()) {
        choices.push_back(std::move(choice));
        return;
    }
    // A later mention may say what the first did not.
    if (same->height == 0 && choice.height > 0) {
        same->height = choice.height;
        same->label = choice.label;
    }
    if (same->mimeType.empty() && !choice.mimeType.empty()) {
        same->mimeType = choice.mimeType;
        same->extension = choice.extension;
        if (same->height == 0)
            same->label = choice.label;
    }
}

// The page's tracks as subtitle sources, each address once.
std::vector<SubtitleSource> SubtitleSourcesOf(const PageFacts& facts, std::string_view base) {
    std::vector<SubtitleSource> sources;
    for (const TrackFact& track : facts.tracks) {
        const auto address = ResolveAddress(base, track.reference);
        if (!address)
            continue;
        SubtitleSource source;
        source.language = track.language;
        source.label = FoldBlanks(track.label);
        source.kind = track.kind;
        source.format = SubtitleFormatOf(*address, track.type);
        source.address = *address;
        source.isDefault = track.isDefault;
        AddSubtitleSources(sources, {std::move(source)});
    }
    return sources;
}

} // namespace

namespace {

// A name as it is compared with a host: ASCII letters lowered, blanks,
// dots and dashes gone ("Example Tube" and "example-tube.com" agree).
std::string Squashed(std::string_view text) {
    std::string out;
    for (char c : AsciiLower(text))
        if (c != ' ' && c != '.' && c != '-' && c != '_')
            out += c;
    return out;
}

// Whether `name` is the site of the page at `host`: its whole name without
// "www.", or the label before its top-level domain ("ExampleTube" on
// video.exampletube.com).
bool NamesHost(std::string_view name, std::string host) {
    host = AsciiLower(host);
    if (host.starts_with("www."))
        host.erase(0, 4);
    const std::string squashed = Squashed(name);
    if (squashed.empty())
        return false;
    if (squashed == Squashed(host))
        return true;
    const std::size_t last = host.rfind('.');
    if (last == std::string::npos)
        return squashed == host;
    const std::size_t before = host.rfind('.', last - 1);
    const std::string label = host.substr(before == std::string::npos ? 0 : before + 1,
                                          last - (before == std::string::npos ? 0 : before + 1));
    return squashed == Squashed(label);
}

// The title without the page's site name at its end (see ReadHtmlMedia).
std::string WithoutSiteSuffix(std::string title, std::string_view siteName,
                              std::string_view pageAddress) {
    for (std::string_view separator : {" - ", " | ", " \u2013 ", " \u2014 "}) {
        const std::size_t at = title.rfind(separator);
        if (at == std::string::npos || at == 0)
            continue;
        const std::string_view suffix = std::string_view(title).substr(at + separator.size());
        const bool site = (!siteName.empty() && EqualsIgnoreAsciiCase(suffix, siteName)) ||
                          NamesHost(suffix, LinkHost(pageAddress));
        if (site) {
            title.resize(at);
            break;
        }
    }
    return title;
}

} // namespace

LinkReading ReadHtmlMedia(std::string_view pageBytes, std::string_view pageAddress,
                          const SiteHosts& hosts) {
    pageBytes = pageBytes.substr(0, kMaxPageBytes);
    const std::string text =
        DecodeText(pageBytes, SaysWindows1251(pageBytes) ? TextEncoding::Ansi : TextEncoding::Utf8);
    const PageFacts facts = ReadFacts(text);

    LinkReading reading;
    reading.info.pageAddress = std::string(pageAddress);
    std::string base(pageAddress);
    if (facts.baseSeen)
        if (auto resolved = ResolveAddress(pageAddress, facts.base))
            base = std::move(*resolved);

    auto& embedded = reading.embeddedLinks;
    const auto addEmbedded = [&embedded](std::string link) {
        if (std::find(embedded.begin(), embedded.end(), link) == embedded.end())
            embedded.push_back(std::move(link));
    };
    for (const Candidate& candidate : facts.candidates) {
        const auto address = ResolveAddress(base, candidate.reference);
        if (!address || IsNonMediaType(candidate.type))
            continue;
        if (auto link = KnownSiteClipLink(*address, hosts)) {
            addEmbedded(std::move(*link));
            continue;
        }
        AddChoice(MakeMediaChoice(*address, candidate.type, candidate.height),
                  reading.info.choices);
    }
    for (const auto& player : facts.players) {
        const auto address = ResolveAddress(base, player);
        if (!address)
            continue;
        if (auto link = KnownSiteClipLink(*address, hosts))
            addEmbedded(std::move(*link));
    }
    SortChoicesBestFirst(reading.info.choices);
    reading.info.subtitles = SubtitleSourcesOf(facts, base);

    for (const auto* title : {&facts.ogTitle, &facts.jsonLdName, &facts.title}) {
        reading.info.title =
            WithoutSiteSuffix(FoldBlanks(*title), FoldBlanks(facts.siteName), pageAddress);
        if (!reading.info.title.empty())
            break;
    }
    if (reading.info.choices.empty())
        reading.failure = MakeReason(ReasonCode::NoVideoOnPage);
    return reading;
}

} // namespace tarnix
