#include "core/formats/html_media.hpp"

#include "core/formats/json_ld.hpp"
#include "core/formats/media_type.hpp"
#include "core/formats/player_setup.hpp"
#include "core/net/url.hpp"
#include "core/text/decode.hpp"
#include "core/text/text.hpp"

#include <gumbo.h>

#include <algorithm>
#include <map>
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

// The clip of a candidate that belongs to no element of its own (Open
// Graph, Twitter's player): the one it shares an address with, else the
// first.
constexpr int kPageClip = -1;

struct Candidate {
    std::string reference; // as written
    std::string type;
    int height = 0;
    int clip = kPageClip; // the index of its clip in PageFacts::clipTitles
    std::string label;    // the page's own name of it ("HD"), when it gives no height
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
    int clip = kPageClip; // of its <video>, player or JSON-LD video
};

struct PageFacts {
    std::string base;
    bool baseSeen = false;
    std::string title, ogTitle, jsonLdName, siteName;
    std::vector<Candidate> candidates;
    // The clips the page holds (each <video>, JSON-LD video, player set-up),
    // by their own titles (empty when they have none).
    std::vector<std::string> clipTitles;
    std::map<const GumboNode*, int> mediaClips; // <video> and <audio> elements
    std::vector<std::string> players;           // iframe and JSON-LD embed addresses, as written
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

int NewClip(PageFacts& facts, std::string title) {
    facts.clipTitles.push_back(std::move(title));
    return static_cast<int>(facts.clipTitles.size()) - 1;
}

void ReadJsonLd(const GumboNode& node, PageFacts& facts) {
    for (const JsonLdVideo& video : ReadJsonLdVideos(ChildText(node))) {
        if (facts.jsonLdName.empty())
            facts.jsonLdName = video.name;
        const int clip = video.contentUrls.empty() ? kPageClip : NewClip(facts, video.name);
        const int height = video.height > 0 ? video.height : HeightOfWidth(video.width);
        for (const auto& address : video.contentUrls)
            facts.candidates.push_back({address, video.encodingFormat, height, clip, {}});
        if (!video.embedUrl.empty())
            facts.players.push_back(video.embedUrl);
        for (const JsonLdCaption& caption : video.captions)
            facts.tracks.push_back({caption.address, caption.language, caption.name,
                                    caption.encodingFormat, SubtitleKind::Subtitles, false, clip});
    }
}

// The clip of the <video> or <audio> an element stands in; the page's
// when it stands elsewhere.
int ClipOfParent(const GumboNode& node, const PageFacts& facts) {
    const auto owner = facts.mediaClips.find(node.parent);
    return owner == facts.mediaClips.end() ? kPageClip : owner->second;
}

// <track kind="subtitles|captions" srclang label src default>; a track
// without a kind is subtitles, one of another kind (chapters, metadata) is
// no text to show.
void AddTrack(const GumboNode& node, PageFacts& facts) {
    const GumboElement& element = node.v.element;
    const char* source = Attribute(element, "src");
    if (source == nullptr)
        return;
    const std::string kind = AsciiLower(AttributeText(element, "kind"));
    if (!kind.empty() && kind != "subtitles" && kind != "captions")
        return;
    facts.tracks.push_back({source, AttributeText(element, "srclang"),
                            AttributeText(element, "label"), AttributeText(element, "type"),
                            kind == "captions" ? SubtitleKind::Captions : SubtitleKind::Subtitles,
                            Attribute(element, "default") != nullptr, ClipOfParent(node, facts)});
}

// A player's text tracks of subtitles or captions (JW Player's tracks,
// Flowplayer's subtitles), as <track> elements of its clip.
void AddPlayerTracks(const PlayerClip& player, int clip, PageFacts& facts) {
    for (const PlayerTrack& track : player.tracks) {
        const std::string kind = AsciiLower(track.kind);
        if (!kind.empty() && kind != "subtitles" && kind != "captions")
            continue;
        facts.tracks.push_back(
            {track.file,
             track.language,
             track.label,
             {},
             kind == "captions" ? SubtitleKind::Captions : SubtitleKind::Subtitles,
             track.isDefault,
             clip});
    }
}

// The clips of the players a script sets up.
void ReadPlayerScript(const GumboNode& node, PageFacts& facts) {
    for (const PlayerClip& player : ReadPlayerSetups(ChildText(node))) {
        const int clip = NewClip(facts, player.title);
        for (const PlayerSource& source : player.sources)
            facts.candidates.push_back({source.file, source.type, source.height, clip,
                                        source.height > 0 ? std::string() : source.label});
        AddPlayerTracks(player, clip, facts);
    }
}

// A source's height: its own height (or its width's), else one its size,
// resolution, quality, label or (of a <source>) title names.
int SourceHeight(const GumboElement& element) {
    if (const int height = HeightOfText(AttributeText(element, "height")))
        return height;
    if (const int height = HeightOfWidth(HeightOfText(AttributeText(element, "width"))))
        return height;
    for (const char* name : {"size", "res", "data-res", "data-quality", "label", "title"}) {
        if (std::string_view(name) == "title" && element.tag != GUMBO_TAG_SOURCE)
            break; // a video's title is its clip's
        if (const char* value = Attribute(element, name))
            if (const int height = HeightInLabel(value))
                return height;
    }
    return 0;
}

// The page's own name of a source that gives no height ("HD", "Low").
std::string SourceLabel(const GumboElement& element) {
    for (const char* name : {"label", "data-quality", "res", "title"}) {
        if (std::string_view(name) == "title" && element.tag != GUMBO_TAG_SOURCE)
            break;
        if (const std::string value = FoldBlanks(AttributeText(element, name)); !value.empty())
            return std::string(CutAtCharacter(value, 40));
    }
    return {};
}

// Where players keep the address until the video is shown.
constexpr const char* kLazyAttributes[] = {"data-src", "data-video-src", "data-mp4", "data-hls",
                                           "data-url"};

void AddMediaAddresses(const GumboElement& element, int clip, PageFacts& facts) {
    const int height = SourceHeight(element);
    const std::string label = height > 0 ? std::string() : SourceLabel(element);
    const auto add = [&](const char* name, std::string type) {
        const char* value = Attribute(element, name);
        // src="" beside a lazy attribute is a placeholder, not the page.
        if (value == nullptr || TrimSpaces(value).empty())
            return;
        facts.candidates.push_back({value, std::move(type), height, clip, label});
    };
    const std::string type = AttributeText(element, "type");
    add("src", type);
    for (const char* name : kLazyAttributes) {
        const std::string_view lazy(name);
        add(name, lazy == "data-hls"   ? PlayerMediaType("hls")
                  : lazy == "data-mp4" ? PlayerMediaType("mp4")
                                       : type);
    }
}

// The caption of the <figure> a video stands in, else its own title.
std::string MediaTitle(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    for (const GumboNode* up = node.parent; up != nullptr && up->type == GUMBO_NODE_ELEMENT;
         up = up->parent) {
        if (up->v.element.tag != GUMBO_TAG_FIGURE)
            continue;
        const GumboVector& children = up->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_FIGCAPTION)
                return FoldBlanks(ChildText(*child));
        }
        break;
    }
    for (const char* name : {"title", "data-title", "aria-label"})
        if (const std::string title = FoldBlanks(AttributeText(element, name)); !title.empty())
            return title;
    return {};
}

void AddMediaElement(const GumboNode& node, PageFacts& facts) {
    const GumboElement& element = node.v.element;
    const int clip = NewClip(facts, MediaTitle(node));
    facts.mediaClips[&node] = clip;
    AddMediaAddresses(element, clip, facts);
    // Video.js: data-setup='{"sources": [...]}'.
    if (const char* setup = Attribute(element, "data-setup"))
        for (const PlayerClip& player : ReadDataSetup(setup)) {
            for (const PlayerSource& source : player.sources)
                facts.candidates.push_back({source.file, source.type, source.height, clip,
                                            source.height > 0 ? std::string() : source.label});
            AddPlayerTracks(player, clip, facts);
        }
}

void AddSourceElement(const GumboNode& node, PageFacts& facts) {
    const auto owner = facts.mediaClips.find(node.parent);
    if (owner != facts.mediaClips.end())
        AddMediaAddresses(node.v.element, owner->second, facts);
}

// A player's placeholder (<div data-video-src="...">) is a clip of its own.
void AddLazyPlayer(const GumboNode& node, PageFacts& facts) {
    const GumboElement& element = node.v.element;
    for (const char* name : {"data-video-src", "data-mp4", "data-hls"})
        if (Attribute(element, name) != nullptr) {
            const int clip = NewClip(facts, MediaTitle(node));
            for (const char* lazy : {"data-video-src", "data-mp4", "data-hls"})
                if (const char* value = Attribute(element, lazy); value != nullptr && *value != 0)
                    facts.candidates.push_back(
                        {value,
                         std::string_view(lazy) == "data-hls"   ? PlayerMediaType("hls")
                         : std::string_view(lazy) == "data-mp4" ? PlayerMediaType("mp4")
                                                                : std::string(),
                         SourceHeight(element),
                         clip,
                         {}});
            return;
        }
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
        else
            ReadPlayerScript(node, facts);
        break;
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
        AddMediaElement(node, facts);
        break;
    case GUMBO_TAG_SOURCE:
        if (node.parent != nullptr && node.parent->type == GUMBO_NODE_ELEMENT &&
            (node.parent->v.element.tag == GUMBO_TAG_VIDEO ||
             node.parent->v.element.tag == GUMBO_TAG_AUDIO))
            AddSourceElement(node, facts);
        break;
    case GUMBO_TAG_TRACK:
        AddTrack(node, facts);
        break;
    case GUMBO_TAG_IFRAME:
        for (const char* name : {"src", "data-src"})
            if (const char* value = Attribute(element, name))
                facts.players.emplace_back(value);
        break;
    default:
        AddLazyPlayer(node, facts);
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
                facts.candidates.push_back({*address, group.type, group.height, kPageClip, {}});
                break;
            }
    }
    if (!facts.twitterStream.empty())
        facts.candidates.push_back(
            {facts.twitterStream, facts.twitterStreamType, 0, kPageClip, {}});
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
// The subtitles of one clip (kPageClip: those of no clip of their own).
std::vector<SubtitleSource> SubtitleSourcesOf(const PageFacts& facts, std::string_view base,
                                              int clip) {
    std::vector<SubtitleSource> sources;
    for (const TrackFact& track : facts.tracks) {
        if (track.clip != clip)
            continue;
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

namespace {

// A choice's label on a page: its height and type ("1080p MP4"), else the
// page's own name and the type ("HD MP4"), else the type.
void LabelPageChoice(MediaChoice& choice, const std::string& ownLabel) {
    const std::string type = TypeLabel(choice.kind, choice.extension);
    if (choice.height > 0)
        choice.label = HeightLabel(choice.height) + " " + type;
    else if (!ownLabel.empty() && !EqualsIgnoreAsciiCase(ownLabel, type))
        choice.label = ownLabel + " " + type;
    else
        choice.label = type;
}

bool HasAddress(const std::vector<MediaChoice>& choices, const std::string& address) {
    return std::any_of(choices.begin(), choices.end(),
                       [&address](const MediaChoice& choice) { return choice.address == address; });
}

struct PageClip {
    std::string title; // its own, may be empty
    std::vector<MediaChoice> choices;
    std::vector<SubtitleSource> subtitles;
};

// The clips in page order; the same media named by two (a <video> and its
// JSON-LD description) makes them one clip.
void AddClip(PageClip clip, std::vector<PageClip>& clips) {
    if (clip.choices.empty())
        return;
    for (PageClip& known : clips) {
        const bool shared = std::any_of(clip.choices.begin(), clip.choices.end(),
                                        [&known](const MediaChoice& choice) {
                                            return HasAddress(known.choices, choice.address);
                                        });
        if (!shared)
            continue;
        for (MediaChoice& choice : clip.choices)
            AddChoice(std::move(choice), known.choices);
        AddSubtitleSources(known.subtitles, std::move(clip.subtitles));
        if (known.title.empty())
            known.title = std::move(clip.title);
        return;
    }
    clips.push_back(std::move(clip));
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
    std::string unsupported; // the first format named that Tarnix does not read
    std::vector<PageClip> own(facts.clipTitles.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        own[i].title = FoldBlanks(facts.clipTitles[i]);
        own[i].subtitles = SubtitleSourcesOf(facts, base, static_cast<int>(i));
    }
    std::vector<MediaChoice> pageChoices; // of no clip of their own
    for (const Candidate& candidate : facts.candidates) {
        if (TrimSpaces(candidate.reference).empty())
            continue;
        if (const std::string format = UnsupportedStreamFormat(candidate.reference, candidate.type);
            !format.empty()) {
            if (unsupported.empty())
                unsupported = format;
            continue;
        }
        const auto address = ResolveAddress(base, candidate.reference);
        if (!address || IsNonMediaType(candidate.type))
            continue;
        if (auto link = KnownSiteClipLink(*address, hosts)) {
            addEmbedded(std::move(*link));
            continue;
        }
        const int height = candidate.height > 0 ? candidate.height : HeightInFileName(*address);
        MediaChoice choice = MakeMediaChoice(*address, candidate.type, height);
        LabelPageChoice(choice, candidate.label);
        AddChoice(std::move(choice), candidate.clip == kPageClip
                                         ? pageChoices
                                         : own[static_cast<std::size_t>(candidate.clip)].choices);
    }
    std::vector<PageClip> clips;
    for (PageClip& clip : own)
        AddClip(std::move(clip), clips);
    // Open Graph and Twitter describe the page's clip: the one they name,
    // else the first.
    for (MediaChoice& choice : pageChoices) {
        auto same = std::find_if(clips.begin(), clips.end(), [&choice](const PageClip& clip) {
            return HasAddress(clip.choices, choice.address);
        });
        if (same == clips.end() && clips.empty())
            same = clips.emplace(clips.end());
        else if (same == clips.end())
            same = clips.begin();
        AddChoice(std::move(choice), same->choices);
    }
    // Tracks of no clip of their own (a JSON-LD caption without the video's
    // address) belong to the page's first clip.
    if (!clips.empty())
        AddSubtitleSources(clips.front().subtitles, SubtitleSourcesOf(facts, base, kPageClip));
    for (const auto& player : facts.players) {
        const auto address = ResolveAddress(base, player);
        if (!address)
            continue;
        if (auto link = KnownSiteClipLink(*address, hosts))
            addEmbedded(std::move(*link));
    }

    std::string pageTitle;
    for (const auto* title : {&facts.ogTitle, &facts.jsonLdName, &facts.title}) {
        pageTitle = WithoutSiteSuffix(FoldBlanks(*title), FoldBlanks(facts.siteName), pageAddress);
        if (!pageTitle.empty())
            break;
    }
    reading.info.title = pageTitle;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        MediaInfo clip;
        clip.pageAddress = std::string(pageAddress);
        clip.choices = std::move(clips[i].choices);
        clip.subtitles = std::move(clips[i].subtitles);
        SortChoicesBestFirst(clip.choices);
        // A page of one clip keeps the page's title; of several, each clip
        // its own, else the page's with its number.
        if (clips.size() == 1 || clips[i].title.empty())
            clip.title = i == 0 ? pageTitle : pageTitle + " (" + std::to_string(i + 1) + ")";
        else
            clip.title = clips[i].title;
        if (i == 0)
            reading.info = std::move(clip);
        else
            reading.moreClips.push_back(std::move(clip));
    }
    if (reading.info.choices.empty())
        reading.failure = unsupported.empty()
                              ? MakeReason(ReasonCode::NoVideoOnPage)
                              : MakeReason(ReasonCode::UnsupportedFormat, unsupported);
    return reading;
}

} // namespace tarnix
