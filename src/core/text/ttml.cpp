// TTML documents (DASH sidecars and stpp samples) as cues.
#include "core/text/cue_text.hpp"
#include "core/text/subtitle_cues.hpp"
#include "core/text/text.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tarnix {
namespace {

// Elements nested deeper than this are not read: the walk is recursive, and
// real documents nest a few levels.
constexpr int kMaxDepth = 64;
// Style references followed from one style to the next, and read per element.
constexpr int kMaxStyleChain = 8;
// Together with kMaxStyleChain, these limits bound how much style work a single element can cause.
constexpr std::size_t kMaxStyleReferences = 16;

// Blanks as XML writes them, used for trimming and for splitting id lists and word lists.
constexpr std::string_view kXmlBlanks = " \t\r\n";

// Drops any namespace prefix, so "tt:p" and "p" match alike. The namespace URI itself is never
// checked.
std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kXmlBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kXmlBlanks) - first + 1);
}

// The attribute whatever its namespace prefix ("ttp:frameRate", "xml:id").
std::optional<std::string_view> Attribute(const pugi::xml_node& node, std::string_view name) {
    // The first attribute whose local name matches wins, whatever its prefix.
    for (const pugi::xml_attribute attribute : node.attributes())
        if (LocalName(attribute.name()) == name)
            return std::string_view(attribute.value());
    return std::nullopt;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number within [1, max]; nullopt for anything else.
std::optional<double> PositiveInteger(std::string_view text, double max) {
    text = Trim(text);
    // More than 15 digits is refused before conversion, so the double built below stays exact.
    if (text.empty() || text.size() > 15 || !std::all_of(text.begin(), text.end(), IsDigit))
        return std::nullopt;
    double value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');
    if (value < 1 || value > max)
        return std::nullopt;
    return value;
}

// What frame and tick counts mean in this document.
struct TimeRates {
    // The frame rate is 30 when the document gives no usable value. subFrame counts sub-frames per
    // frame, and tick counts ticks per second.
    double frame = 30; // frames per second, the multiplier applied
    double subFrame = 1;
    double tick = 1;
};

TimeRates ReadRates(const pugi::xml_node& root) {
    TimeRates rates;
    const auto frameRate = Attribute(root, "frameRate");
    // A frameRate outside 1 to 1000, or one that is not a plain number, is ignored and the default
    // stays.
    const auto frame = frameRate ? PositiveInteger(*frameRate, 1000) : std::nullopt;
    if (frame)
        rates.frame = *frame;
    if (const auto multiplier = Attribute(root, "frameRateMultiplier")) {
        const std::string_view text = Trim(*multiplier);
        // The multiplier is "numerator denominator", split at the first blank. Example: frameRate
        // 30 with "1000 1001" gives 29.97. A product above 1000 is ignored.
        const std::size_t blank = text.find_first_of(kXmlBlanks);
        if (blank != std::string_view::npos) {
            const auto numerator = PositiveInteger(text.substr(0, blank), 1e6);
            const auto denominator = PositiveInteger(text.substr(blank), 1e6);
            if (numerator && denominator && rates.frame * *numerator / *denominator <= 1000)
                rates.frame = rates.frame * *numerator / *denominator;
        }
    }
    if (const auto subFrameRate = Attribute(root, "subFrameRate"))
        rates.subFrame = PositiveInteger(*subFrameRate, 1000).value_or(1);
    // Without a tick rate, a tick is a frame when the frame rate is given,
    // else a second.
    rates.tick = frame ? rates.frame : 1;
    if (const auto tickRate = Attribute(root, "tickRate"))
        if (const auto tick = PositiveInteger(*tickRate, 1e12))
            rates.tick = *tick;
    return rates;
}

// Digits at text[pos] (at most 15, so that the value stays exact).
std::optional<double> ReadWhole(std::string_view text, std::size_t& pos) {
    const std::size_t from = pos;
    double value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    // pos moves past every digit even when there are too many, but the result is then nullopt and
    // the caller fails.
    if (pos == from || pos - from > 15)
        return std::nullopt;
    return value;
}

// ".digits" at text[pos] as a value below 1; 0 when no "." stands there.
std::optional<double> ReadFraction(std::string_view text, std::size_t& pos) {
    // No "." means a fraction of 0, not a failure. A "." with no digits after it is a failure.
    if (pos >= text.size() || text[pos] != '.')
        return 0.0;
    const std::size_t from = ++pos;
    double value = 0;
    double scale = 0.1;
    while (pos < text.size() && IsDigit(text[pos])) {
        // Each digit is weighted by a falling power of ten. For example, ".25" gives 0.2 + 0.05.
        value += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
    }
    if (pos == from)
        return std::nullopt;
    return value;
}

// "hh:mm:ss", "hh:mm:ss.fraction" or "hh:mm:ss:frames(.subframes)".
std::optional<double> ReadClockTime(std::string_view text, const TimeRates& rates) {
    std::size_t pos = 0;
    const auto hours = ReadWhole(text, pos);
    // Hours take 1 to 15 digits. Minutes and seconds take exactly two digits each, with minutes up
    // to 59 and seconds up to 60.
    if (!hours || pos >= text.size() || text[pos] != ':')
        return std::nullopt;
    std::size_t from = ++pos;
    const auto minutes = ReadWhole(text, pos);
    if (!minutes || pos - from != 2 || *minutes > 59 || pos >= text.size() || text[pos] != ':')
        return std::nullopt;
    from = ++pos;
    const auto seconds = ReadWhole(text, pos);
    if (!seconds || pos - from != 2 || *seconds > 60)
        return std::nullopt;
    // Example: "00:01:02.5" gives (0 * 60 + 1) * 60 + 2 = 62 s, which is 62000 ms, and the
    // fraction adds 500.
    double ms = ((*hours * 60 + *minutes) * 60 + *seconds) * 1000;
    if (pos < text.size() && text[pos] == '.') {
        const auto fraction = ReadFraction(text, pos);
        if (!fraction)
            return std::nullopt;
        ms += *fraction * 1000;
    } else if (pos < text.size() && text[pos] == ':') {
        ++pos;
        const auto frames = ReadWhole(text, pos);
        if (!frames)
            return std::nullopt;
        double subFrames = 0;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            const auto sub = ReadWhole(text, pos);
            if (!sub)
                return std::nullopt;
            subFrames = *sub / rates.subFrame;
        }
        // Example at 30 frames per second: "00:00:01:15" gives 1000 + 15 * 1000 / 30 = 1500 ms.
        // Sub-frames are first divided by the sub-frame rate.
        ms += (*frames + subFrames) * 1000 / rates.frame;
    }
    // Any byte left over, such as a trailing unit or a third field, makes the whole time
    // unreadable.
    if (pos != text.size())
        return std::nullopt;
    return ms;
}

// "12.5s", "1h", "3m", "250ms", "25f", "10000000t".
std::optional<double> ReadOffsetTime(std::string_view text, const TimeRates& rates) {
    std::size_t pos = 0;
    const auto whole = ReadWhole(text, pos);
    // A whole number is required before any fraction or unit, so ".5s" is refused.
    const auto fraction = whole ? ReadFraction(text, pos) : std::nullopt;
    if (!fraction)
        return std::nullopt;
    const double value = *whole + *fraction;
    // The unit must be the entire rest, with no blank before it. "12.5s" gives 12500 ms and
    // "250ms" gives 250.
    const std::string_view metric = text.substr(pos);
    if (metric == "h")
        return value * 3600 * 1000;
    if (metric == "m")
        return value * 60 * 1000;
    if (metric == "s")
        return value * 1000;
    if (metric == "ms")
        return value;
    if (metric == "f")
        return value * 1000 / rates.frame;
    if (metric == "t")
        return value * 1000 / rates.tick;
    return std::nullopt;
}

// A time expression in milliseconds; nullopt when unreadable or too far.
std::optional<std::int64_t> ReadTime(std::string_view text, const TimeRates& rates) {
    text = Trim(text);
    // A colon anywhere in the text selects the clock form.
    const auto ms = text.find(':') != std::string_view::npos ? ReadClockTime(text, rates)
                                                             : ReadOffsetTime(text, rates);
    // The test is written as a negation so that any value not at or below kMaxCueMs, NaN included,
    // is refused. No sign is ever read, so values are not negative and llround stays in range.
    if (!ms || !(*ms <= static_cast<double>(kMaxCueMs)))
        return std::nullopt;
    return std::llround(*ms);
}

// An element's active interval on the document's clock. Begin and end are
// offsets from the parent's begin; the parent's end cuts the child's.
struct Timing {
    // begin and end are absolute milliseconds. An empty end means no end is known, and readable
    // becomes false once any time on the path fails to read.
    std::int64_t begin = 0;
    std::optional<std::int64_t> end;
    bool readable = true;
};

Timing ChildTiming(const Timing& parent, const pugi::xml_node& node, const TimeRates& rates) {
    // Starting from a copy of the parent means a child without begin, end or dur inherits both
    // times. An unreadable parent also keeps its children unreadable.
    Timing timing = parent;
    const auto read = [&](std::string_view name) -> std::optional<std::int64_t> {
        const auto value = Attribute(node, name);
        if (!value)
            return std::nullopt;
        const auto time = ReadTime(*value, rates);
        // A time that is present but unreadable marks this element, and everything below it,
        // unreadable instead of being ignored.
        if (!time)
            timing.readable = false;
        return time;
    };
    const auto begin = read("begin");
    const auto end = read("end");
    const auto dur = read("dur");
    // Each sum stays below twice the cap, and is brought back under it.
    timing.begin = std::min(parent.begin + begin.value_or(0), kMaxCueMs);
    if (end || dur) {
        std::int64_t until = kMaxCueMs;
        // end counts from the parent's begin, while dur counts from this element's own begin. Both
        // are capped, and the earlier of the two wins.
        if (end)
            until = std::min(until, parent.begin + *end);
        if (dur)
            until = std::min(until, timing.begin + *dur);
        // Example: a parent from 10000 to 20000 and a child with begin "2s" and dur "15s" give
        // begin 12000 and until 27000. The end is then cut to 20000.
        timing.end = parent.end ? std::min(until, *parent.end) : until;
    }
    return timing;
}

// Style changes: bits set and bits cleared ("normal" undoes an inherited
// italic).
struct StyleChange {
    // Bit sets of the cue style flags.
    unsigned set = 0;
    unsigned clear = 0;

    // Composes two changes, with the later one winning. A bit that the later change clears leaves
    // set, and a bit it sets leaves clear. An italic set followed by a "normal" therefore ends
    // with italic in clear only.
    void Then(const StyleChange& later) {
        set = (set & ~later.clear) | later.set;
        clear = (clear & ~later.set) | later.clear;
    }
    // Clears first, then sets, so a bit present in both would end up set.
    unsigned AppliedTo(unsigned style) const { return (style & ~clear) | set; }
};

StyleChange InlineStyle(const pugi::xml_node& node) {
    StyleChange change;
    // Puts the bit in one mask and removes it from the other, so a later attribute of the same
    // element overrides an earlier one for that bit.
    const auto toggle = [&change](unsigned bit, bool on) {
        (on ? change.set : change.clear) |= bit;
        (on ? change.clear : change.set) &= ~bit;
    };
    if (const auto value = Attribute(node, "fontStyle")) {
        const std::string_view style = Trim(*value);
        // "oblique" counts as italic too. Any other value leaves the bit untouched.
        if (style == "italic" || style == "oblique")
            toggle(kCueItalic, true);
        else if (style == "normal")
            toggle(kCueItalic, false);
    }
    if (const auto value = Attribute(node, "fontWeight")) {
        const std::string_view weight = Trim(*value);
        if (weight == "bold")
            toggle(kCueBold, true);
        else if (weight == "normal")
            toggle(kCueBold, false);
    }
    if (const auto value = Attribute(node, "textDecoration")) {
        std::string_view rest = *value;
        // The words are read one at a time. For underline, the last matching word decides.
        while (!(rest = Trim(rest)).empty()) {
            const std::string_view word = rest.substr(0, rest.find_first_of(kXmlBlanks));
            rest.remove_prefix(word.size());
            if (word == "underline")
                toggle(kCueUnderline, true);
            else if (word == "noUnderline" || word == "none")
                toggle(kCueUnderline, false);
        }
    }
    return change;
}

// The <style> elements of the head by id, each resolved once.
class StyleSheet {
  public:
    explicit StyleSheet(const pugi::xml_node& root) {
        // Only tt > head > styling > style is searched, with ids trimmed. For a repeated id,
        // emplace keeps the first style.
        for (const pugi::xml_node head : root.children()) {
            if (LocalName(head.name()) != "head")
                continue;
            for (const pugi::xml_node styling : head.children()) {
                if (LocalName(styling.name()) != "styling")
                    continue;
                for (const pugi::xml_node style : styling.children())
                    if (LocalName(style.name()) == "style")
                        if (const auto id = Attribute(style, "id"))
                            styles_.emplace(std::string(Trim(*id)), style);
            }
        }
    }

    // The element's own style: the styles it refers to in order, then its
    // inline attributes.
    StyleChange Of(const pugi::xml_node& node, int chain = 0) {
        StyleChange change;
        if (const auto references = Attribute(node, "style")) {
            std::string_view rest = *references;
            // At most kMaxStyleReferences ids are read. They are composed in list order, so a
            // later style overrides an earlier one, and the inline attributes added after them
            // override both.
            for (std::size_t count = 0; count < kMaxStyleReferences && !(rest = Trim(rest)).empty();
                 ++count) {
                const std::string_view id = rest.substr(0, rest.find_first_of(kXmlBlanks));
                rest.remove_prefix(id.size());
                change.Then(Resolve(std::string(id), chain));
            }
        }
        change.Then(InlineStyle(node));
        return change;
    }

  private:
    StyleChange Resolve(const std::string& id, int chain) {
        // Cached results make each style id resolve once per document, however many elements refer
        // to it.
        if (const auto done = resolved_.find(id); done != resolved_.end())
            return done->second;
        const auto style = styles_.find(id);
        // An unknown id, or one reached after kMaxStyleChain steps, contributes nothing and is not
        // cached.
        if (style == styles_.end() || chain >= kMaxStyleChain)
            return {};
        // A style that refers back to itself finds itself empty.
        resolved_.emplace(id, StyleChange{});
        // The style element's own style attribute and inline attributes are resolved one level
        // deeper in the chain.
        const StyleChange change = Of(style->second, chain + 1);
        resolved_[id] = change;
        return change;
    }

    std::unordered_map<std::string, pugi::xml_node> styles_;
    std::unordered_map<std::string, StyleChange> resolved_;
};

bool Preserves(const pugi::xml_node& node, bool inherited) {
    // The space attribute under any prefix. A present value other than "preserve" turns
    // preservation off, and an absent one inherits the parent's setting.
    const auto space = Attribute(node, "space");
    if (!space)
        return inherited;
    return Trim(*space) == "preserve";
}

class TtmlReader {
  public:
    // rates_, styles_ and cues_ are initialised in declaration order, so rates and the style sheet
    // are read from the root before ReadBody runs. cues_ refers to the caller's vector, which
    // receives every cue.
    TtmlReader(const pugi::xml_node& root, std::vector<SubtitleCue>& cues)
        : rates_(ReadRates(root)), styles_(root), cues_(cues) {}

    void ReadBody(const pugi::xml_node& root) {
        // The root's own xml:space gives the starting value for each body.
        const bool preserve = Preserves(root, false);
        for (const pugi::xml_node child : root.children())
            if (child.type() == pugi::node_element && LocalName(child.name()) == "body")
                ReadBlocks(child, Timing{}, 0, preserve, 0);
    }

  private:
    // The <p> elements of <body> and its <div>s, at any depth.
    void ReadBlocks(const pugi::xml_node& node, const Timing& parentTiming, unsigned parentStyle,
                    bool parentPreserve, int depth) {
        // Timing, style and preservation are worked out for body and each div as well, and handed
        // down to the paragraphs below them.
        const Timing timing = ChildTiming(parentTiming, node, rates_);
        const unsigned style = styles_.Of(node).AppliedTo(parentStyle);
        const bool preserve = Preserves(node, parentPreserve);
        // A paragraph's children are read as inline text, never as further blocks.
        if (LocalName(node.name()) == "p") {
            ReadParagraph(node, timing, style, preserve);
            return;
        }
        // Deeper blocks are left out, which bounds the recursion.
        if (depth >= kMaxDepth)
            return;
        for (const pugi::xml_node child : node.children()) {
            const std::string_view name = LocalName(child.name());
            // Only div and p children are walked, so any other element under body or a div is left
            // out along with its text.
            if (child.type() == pugi::node_element && (name == "div" || name == "p"))
                ReadBlocks(child, timing, style, preserve, depth + 1);
        }
    }

    void ReadParagraph(const pugi::xml_node& p, const Timing& timing, unsigned style,
                       bool preserve) {
        // A paragraph is dropped when a time on its path was unreadable, when no end is known, or
        // when it would not last at least one millisecond.
        if (!timing.readable || !timing.end || *timing.end <= timing.begin)
            return;
        CueTextWriter writer;
        ReadInline(p, style, preserve, writer, 0);
        // A text that is empty after cleaning adds no cue.
        std::string text = CleanCueText(writer.Finish());
        if (!text.empty())
            cues_.push_back({timing.begin, *timing.end, std::move(text)});
    }

    // The text of a paragraph or span: nested spans with their styles,
    // <br/> as a line break, other elements (metadata) left out.
    void ReadInline(const pugi::xml_node& node, unsigned style, bool preserve,
                    CueTextWriter& writer, int depth) {
        for (const pugi::xml_node child : node.children()) {
            // Because the document is parsed with parse_ws_pcdata, blank-only text between two
            // spans reaches this point as its own node. The space between the spans is therefore
            // kept.
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                AddText(child.value(), style, preserve, writer);
                continue;
            }
            if (child.type() != pugi::node_element)
                continue;
            const std::string_view name = LocalName(child.name());
            if (name == "br")
                writer.Break();
            else if (name == "span" && depth < kMaxDepth)
                ReadInline(child, styles_.Of(child).AppliedTo(style), Preserves(child, preserve),
                           writer, depth + 1);
        }
    }

    static void AddText(std::string_view text, unsigned style, bool preserve,
                        CueTextWriter& writer) {
        // Outside preservation, the whole text goes to the writer in one call with the flag true.
        if (!preserve) {
            writer.Add(text, style, true);
            return;
        }
        while (true) {
            // Under preservation, each newline becomes a writer break and each piece goes in with
            // the flag false. A text ending in a newline adds a final empty piece after the break.
            const std::size_t lineEnd = text.find('\n');
            writer.Add(text.substr(0, lineEnd), style, false);
            if (lineEnd == std::string_view::npos)
                return;
            writer.Break();
            text.remove_prefix(lineEnd + 1);
        }
    }

    TimeRates rates_;
    StyleSheet styles_;
    std::vector<SubtitleCue>& cues_;
};

// The root's name for a failure text: short and printable.
std::string ShownName(std::string_view name) {
    // At most the first 40 bytes of the name are used, cleaned with the cue text cleaner and then
    // stripped of control characters.
    return PrintableText(CleanCueText(name.substr(0, 40)));
}

} // namespace

CueReading ReadTtml(std::string_view bytes) {
    CueReading reading;
    pugi::xml_document document;
    // parse_ws_pcdata keeps text nodes made only of whitespace. encoding_auto lets pugixml detect
    // UTF-8, UTF-16 or UTF-32 input from a byte-order mark or the first bytes.
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(),
                             pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    if (!parsed) {
        // pugixml's description of the parse error becomes part of the failure text.
        reading.failure = std::string("not XML: ") + parsed.description();
        return reading;
    }
    const pugi::xml_node root = document.document_element();
    // The root must be tt under any prefix; anything else, such as an HTML page, is refused by
    // name.
    if (LocalName(root.name()) != "tt") {
        reading.failure = "not TTML: <" + ShownName(root.name()) + ">";
        return reading;
    }
    // The reader is a temporary that appends straight into reading.cues. A tt root without a body
    // yields a reading that is Ok but has no cues.
    TtmlReader(root, reading.cues).ReadBody(root);
    return reading;
}

} // namespace tarnix
