/*
 * Reads a static DASH MPD into a list of representations and turns each one into a track of
 * fragment addresses with durations. ReadMpd parses with pugixml, refuses oversized, non-MPD and
 * dynamic manifests, reads only the first Period, and walks Period, AdaptationSet and
 * Representation through Descend. Descend copies the level above and lets BaseURL, SegmentBase,
 * SegmentList and SegmentTemplate at each level override it. A broken value does not stop parsing:
 * it marks the representation with a failure and the name of the first value that could not be
 * read. ExpandRepresentation, called afterwards with the period's length, fills a StreamTrack from
 * a single file, a segment list, or a template with a timeline or a fixed duration, and empties
 * the track on any failure.
 */
#include "core/formats/mpd.hpp"
#include "core/formats/xml_nodes.hpp"

#include "core/media/manifest_limits.hpp"
#include "core/net/url.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace tarnix {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // find_last_not_of cannot be npos here, since a non-blank was found at first.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The whole trimmed text must be one decimal integer: a "+" sign, a fraction or trailing
// characters give nullopt, and so does an empty text.
std::optional<std::int64_t> ReadInteger(std::string_view text) {
    text = Trim(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A count or a duration as manifests write it: "2000000", "2000000.0",
// "+48", "3003.5" (rounded to the nearest whole unit), "1e3".
std::optional<std::int64_t> ReadWholeNumber(std::string_view text) {
    // Integers are tried first so that large exact values keep all their digits, which a double
    // above 2^53 would not.
    if (const auto whole = ReadInteger(text))
        return whole;
    text = Trim(text);
    // std::from_chars does not accept a leading "+", so it is dropped here: "+48" fails
    // ReadInteger and reads as 48 below.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    // The general format accepts "1e3" as 1000 and "3003.5" as 3003.5, which llround turns into
    // 3004 (halves go away from zero).
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 2^62 keeps every sum and product later checked within 64 bits.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) >= 4.6e18)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value));
}

// An absent attribute and an unreadable one both give nullopt; callers that must tell them apart
// test for the attribute first.
std::optional<std::int64_t> IntegerAttribute(const pugi::xml_node& node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        return std::nullopt;
    return ReadWholeNumber(attribute.value());
}

// "SegmentTemplate@duration": how a reason names a value that cannot be read.
std::string AttributeName(const pugi::xml_node& node, std::string_view attribute) {
    return std::string(LocalName(node)) + "@" + std::string(attribute);
}

// Marks the level broken, naming the first value that broke it.
void Unreadable(bool& valid, std::string& unreadable, const pugi::xml_node& node,
                std::string_view attribute) {
    valid = false;
    if (unreadable.empty())
        unreadable = AttributeName(node, attribute);
}

// "first-last", both inclusive, as a range whose end stays within 64 bits.
std::optional<ByteRange> ReadDashRange(std::string_view text) {
    text = Trim(text);
    const auto dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto first = ReadInteger(text.substr(0, dash));
    const auto last = ReadInteger(text.substr(dash + 1));
    if (!first || !last || *first < 0 || *last < *first || *last == INT64_MAX)
        return std::nullopt;
    return ByteRange{*first, *last - *first + 1};
}

// Period/AdaptationSet/Representation attributes that a lower level
// overrides one by one.
void MergeTemplate(DashSegmentTemplate& into, const pugi::xml_node& node, bool& valid,
                   std::string& unreadable) {
    if (const auto a = node.attribute("initialization"))
        into.initialization = a.value();
    if (const auto a = node.attribute("media"))
        into.media = a.value();
    auto number = [&](const char* name, std::int64_t& field, std::int64_t minimum) {
        if (!node.attribute(name))
            return;
        const auto value = IntegerAttribute(node, name);
        if (!value || *value < minimum)
            Unreadable(valid, unreadable, node, name);
        else
            field = *value;
    };
    number("startNumber", into.startNumber, 0);
    number("timescale", into.timescale, 1);
    number("duration", into.duration, 1);
    number("presentationTimeOffset", into.presentationTimeOffset, 0);
    // A timeline here replaces the inherited one as a whole; a new shared vector is made, so a
    // level above that shares the old one does not see the change.
    if (const pugi::xml_node timeline = Child(node, "SegmentTimeline")) {
        auto entries = std::make_shared<std::vector<DashTimelineEntry>>();
        ForEachChild(timeline, "S", [&](const pugi::xml_node& s) {
            // After the first break the remaining S elements are skipped.
            if (!valid)
                return;
            // More S elements than the fragment limit break the level without adding a name to
            // unreadable.
            if (entries->size() >= kManifestMaxFragments) {
                valid = false;
                return;
            }
            DashTimelineEntry entry;
            // Without t the start stays empty, and ExpandTimeline goes on from where the previous
            // entry ended.
            if (s.attribute("t")) {
                entry.start = IntegerAttribute(s, "t");
                if (!entry.start || *entry.start < 0)
                    Unreadable(valid, unreadable, s, "t");
            }
            const auto d = IntegerAttribute(s, "d");
            // An absent r means 0, a single segment; -1 means repeat up to the next t or the
            // period's end.
            const auto r = s.attribute("r") ? IntegerAttribute(s, "r") : std::int64_t{0};
            if (!d || *d <= 0)
                Unreadable(valid, unreadable, s, "d");
            else if (!r || *r < -1)
                Unreadable(valid, unreadable, s, "r");
            else
                entry = {entry.start, *d, *r};
            // A broken entry is still stored, but valid is already false, so the representation
            // fails before the timeline is used.
            entries->push_back(entry);
        });
        into.timeline = std::move(entries);
    }
}

// Unlike MergeTemplate, a bad timescale becomes 1 and a bad duration becomes 0 instead of keeping
// the inherited value.
void MergeList(DashSegmentList& into, const pugi::xml_node& node, bool& valid,
               std::string& unreadable) {
    if (node.attribute("timescale")) {
        const auto value = IntegerAttribute(node, "timescale");
        if (!value || *value < 1)
            Unreadable(valid, unreadable, node, "timescale");
        into.timescale = value && *value >= 1 ? *value : 1;
    }
    if (node.attribute("duration")) {
        const auto value = IntegerAttribute(node, "duration");
        if (!value || *value < 1)
            Unreadable(valid, unreadable, node, "duration");
        into.duration = value && *value >= 1 ? *value : 0;
    }
    auto readUrl = [&](const pugi::xml_node& element, const char* addressName,
                       const char* rangeName) {
        // A missing address attribute gives an empty reference, which ExpandList turns into the
        // base address itself.
        DashSegmentUrl url{element.attribute(addressName).value(), std::nullopt};
        if (element.attribute(rangeName)) {
            url.range = ReadDashRange(element.attribute(rangeName).value());
            if (!url.range)
                Unreadable(valid, unreadable, element, rangeName);
        }
        return url;
    };
    if (const pugi::xml_node init = Child(node, "Initialization"))
        into.initialization = readUrl(init, "sourceURL", "range");
    // The inherited segment list is replaced only when this node has SegmentURL children of its
    // own.
    if (Child(node, "SegmentURL")) {
        auto segments = std::make_shared<std::vector<DashSegmentUrl>>();
        ForEachChild(node, "SegmentURL", [&](const pugi::xml_node& element) {
            // Once the limit is reached every further SegmentURL returns here, leaving the list at
            // its limit.
            if (segments->size() >= kManifestMaxFragments) {
                valid = false;
                return;
            }
            segments->push_back(readUrl(element, "media", "mediaRange"));
        });
        into.segments = std::move(segments);
    }
}

// What a level (Period, AdaptationSet, Representation) hands down.
struct Inherited {
    // The absolute base of this level, starting from the manifest's own address and resolved level
    // by level.
    std::string baseAddress;
    // Set once any level on the way had a BaseURL; ReadMpd refuses a single file without one.
    bool hasBaseUrl = false;
    // Cleared when a BaseURL failed to resolve, and stays cleared for every level below.
    bool addressValid = true;
    // The addressing declared by the lowest level that had a segment element; empty when none did.
    std::optional<DashAddressing> addressing;
    DashSegmentTemplate segmentTemplate;
    DashSegmentList segmentList;
    bool valid = true;      // no broken attribute, range or timeline on the way
    std::string unreadable; // the first value that broke it ("S@d")
};

// The level above is copied, so sibling sets and representations never see each other's changes.
// When a level has more than one segment element, the later checks win: a template beats a list,
// and a list beats SegmentBase.
Inherited Descend(const Inherited& above, const pugi::xml_node& node) {
    Inherited level = above;
    if (const pugi::xml_node base = Child(node, "BaseURL")) {
        level.hasBaseUrl = true;
        // A relative BaseURL is resolved against the base of the level above, so nested BaseURLs
        // build on each other.
        const auto address = ResolveAddress(above.baseAddress, Trim(base.text().get()));
        if (address)
            level.baseAddress = *address;
        else
            level.addressValid = false;
    }
    if (const pugi::xml_node element = Child(node, "SegmentBase")) {
        (void)element;
        level.addressing = DashAddressing::SingleFile;
    }
    if (const pugi::xml_node element = Child(node, "SegmentList")) {
        MergeList(level.segmentList, element, level.valid, level.unreadable);
        level.addressing = DashAddressing::List;
    }
    if (const pugi::xml_node element = Child(node, "SegmentTemplate")) {
        MergeTemplate(level.segmentTemplate, element, level.valid, level.unreadable);
        level.addressing = DashAddressing::Template;
    }
    return level;
}

// The set's contentType is tested before the MIME type: contentType "video" with "audio/mp4" gives
// Video.
std::optional<TrackKind> KindOf(std::string_view contentType, std::string_view mimeType) {
    if (contentType == "video" || mimeType.starts_with("video/"))
        return TrackKind::Video;
    if (contentType == "audio" || mimeType.starts_with("audio/"))
        return TrackKind::Audio;
    return std::nullopt;
}

// Values from 1 to 2^20 are kept; anything else, absent or unreadable gives 0 for unknown.
int Dimension(const pugi::xml_node& node, const char* name) {
    const auto value = IntegerAttribute(node, name);
    return value && *value > 0 && *value <= (1 << 20) ? static_cast<int>(*value) : 0;
}

// The "/mp4" suffix covers both video/mp4 and audio/mp4; an unknown type gives an empty container.
std::string ContainerOf(std::string_view mimeType) {
    if (mimeType.ends_with("/mp4"))
        return "mp4";
    if (mimeType.ends_with("/webm"))
        return "webm";
    if (mimeType == "video/mp2t")
        return "ts";
    return "";
}

// The GCC and Clang built-in returns true on overflow and stores the wrapped sum.
bool AddOverflows(std::int64_t a, std::int64_t b, std::int64_t& sum) {
    return __builtin_add_overflow(a, b, &sum);
}

// A media address of a template resolved against the representation's base.
StreamFailure AddTemplateFragment(const DashRepresentation& representation, std::int64_t number,
                                  std::int64_t time, double seconds, StreamTrack& track) {
    if (track.fragments.size() >= kManifestMaxFragments)
        return StreamFailure::TooLarge;
    // Fails when the pattern has an unknown identifier, an unclosed "$" or a bad width.
    const auto reference = ExpandTemplate(representation.segmentTemplate.media, representation.id,
                                          representation.bandwidth, number, time);
    if (!reference)
        return StreamFailure::NotAManifest;
    const auto address = ResolveAddress(representation.baseAddress, *reference);
    if (!address)
        return StreamFailure::UnsafeAddress;
    Fragment fragment;
    fragment.address = *address;
    fragment.seconds = seconds;
    track.fragments.push_back(std::move(fragment));
    return StreamFailure::None;
}

// The time starts at 0 unless the first S has t; each segment advances the time by d and the
// number by 1. Example: t=0, d=2000, r=2 at timescale 1000 gives three 2-second fragments at times
// 0, 2000 and 4000, numbered startNumber to startNumber+2.
StreamFailure ExpandTimeline(const DashRepresentation& representation, double periodSeconds,
                             StreamTrack& track) {
    const DashSegmentTemplate& tmpl = representation.segmentTemplate;
    const auto& entries = *tmpl.timeline;
    const double timescale = static_cast<double>(tmpl.timescale);
    // The period's end on the media timeline, for r="-1" at the last S.
    const double periodEnd =
        static_cast<double>(tmpl.presentationTimeOffset) + periodSeconds * timescale;
    std::int64_t time = 0;
    std::int64_t number = tmpl.startNumber;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DashTimelineEntry& entry = entries[i];
        if (entry.start)
            time = *entry.start;
        std::int64_t repeat = entry.repeat;
        if (repeat < 0) {
            double end = periodEnd;
            // Example for r=-1: time 0, d=2000, period end 9000 gives ceil(4.5) = 5 segments, so
            // repeat becomes 4. A following S with t ends the run there instead.
            if (i + 1 < entries.size() && entries[i + 1].start)
                end = static_cast<double>(*entries[i + 1].start);
            else if (periodSeconds <= 0)
                return StreamFailure::NotAManifest;
            const double count = std::ceil(
                (end - static_cast<double>(time)) / static_cast<double>(entry.duration) - 1e-9);
            // The negated compare also catches NaN; an entry that starts at or after its end adds
            // nothing.
            if (!(count >= 1))
                continue;
            if (count > static_cast<double>(kManifestMaxFragments))
                return StreamFailure::TooLarge;
            repeat = static_cast<std::int64_t>(count) - 1;
        }
        // This bound also covers r values written in the manifest.
        if (repeat >= static_cast<std::int64_t>(kManifestMaxFragments))
            return StreamFailure::TooLarge;
        for (std::int64_t k = 0; k <= repeat; ++k) {
            const StreamFailure failure =
                AddTemplateFragment(representation, number, time,
                                    static_cast<double>(entry.duration) / timescale, track);
            if (failure != StreamFailure::None)
                return failure;
            // The time and the number are advanced after each fragment, and an overflow in either
            // ends with NotAManifest.
            if (AddOverflows(time, entry.duration, time) || AddOverflows(number, 1, number))
                return StreamFailure::NotAManifest;
        }
    }
    return StreamFailure::None;
}

// Example: a 10-second period with duration 4000 at timescale 1000 gives 4-second segments and
// ceil(2.5) = 3 of them, lasting 4, 4 and 2 seconds. Segment i has number startNumber+i and time
// presentationTimeOffset+i*duration.
StreamFailure ExpandFixedDuration(const DashRepresentation& representation, double periodSeconds,
                                  StreamTrack& track) {
    const DashSegmentTemplate& tmpl = representation.segmentTemplate;
    if (tmpl.duration <= 0 || periodSeconds <= 0)
        return StreamFailure::NotAManifest; // nothing tells how many segments there are
    const double segmentSeconds =
        static_cast<double>(tmpl.duration) / static_cast<double>(tmpl.timescale);
    // A hair below an exact multiple is rounding, not one more segment.
    const double count = std::ceil(periodSeconds / segmentSeconds - 1e-6);
    if (!std::isfinite(count) || count < 1)
        return StreamFailure::NotAManifest;
    if (count > static_cast<double>(kManifestMaxFragments))
        return StreamFailure::TooLarge;
    const auto segments = static_cast<std::int64_t>(count);
    for (std::int64_t i = 0; i < segments; ++i) {
        std::int64_t number = 0;
        std::int64_t offsetTime = 0;
        std::int64_t time = 0;
        if (AddOverflows(tmpl.startNumber, i, number) ||
            __builtin_mul_overflow(i, tmpl.duration, &offsetTime) ||
            AddOverflows(tmpl.presentationTimeOffset, offsetTime, time))
            return StreamFailure::NotAManifest;
        // The last segment gets what is left of the period, clamped at zero.
        const double seconds = i + 1 < segments
                                   ? segmentSeconds
                                   : std::max(0.0, periodSeconds - segmentSeconds * (count - 1));
        const StreamFailure failure =
            AddTemplateFragment(representation, number, time, seconds, track);
        if (failure != StreamFailure::None)
            return failure;
    }
    return StreamFailure::None;
}

// Each SegmentURL becomes one fragment at its own address, or at the base when it has none, with
// its byte range if one was given.
StreamFailure ExpandList(const DashRepresentation& representation, double periodSeconds,
                         StreamTrack& track) {
    const DashSegmentList& list = representation.segmentList;
    auto fragmentOf = [&representation](const DashSegmentUrl& url) -> std::optional<Fragment> {
        // An empty reference addresses the base itself, as segments given only by a byte range
        // need.
        const auto address = url.reference.empty()
                                 ? std::optional<std::string>(representation.baseAddress)
                                 : ResolveAddress(representation.baseAddress, url.reference);
        if (!address)
            return std::nullopt;
        // The length of each fragment is set by the loop below.
        return Fragment{*address, url.range, std::nullopt, 0, false};
    };
    if (list.initialization) {
        track.init = fragmentOf(*list.initialization);
        if (!track.init)
            return StreamFailure::UnsafeAddress;
    }
    if (!list.segments || list.segments->empty())
        return StreamFailure::NotAManifest;
    // The list is bounded here as well, since it may come from any level above the representation.
    if (list.segments->size() > kManifestMaxFragments)
        return StreamFailure::TooLarge;
    const double segmentSeconds =
        static_cast<double>(list.duration) / static_cast<double>(list.timescale);
    double elapsed = 0;
    for (const DashSegmentUrl& url : *list.segments) {
        auto fragment = fragmentOf(url);
        if (!fragment)
            return StreamFailure::UnsafeAddress;
        fragment->seconds = segmentSeconds;
        if (periodSeconds > 0) // the last one may be shorter
            fragment->seconds = std::max(0.0, std::min(segmentSeconds, periodSeconds - elapsed));
        elapsed += segmentSeconds;
        track.fragments.push_back(std::move(*fragment));
    }
    return StreamFailure::None;
}

} // namespace

// Example: "PT1H2M3.5S" gives 3723.5 and "P1DT12H" gives 129600. A month counts as 30 days and a
// year as 365. Each number needs a unit letter after it, and "M" means months before "T" and
// minutes after it.
std::optional<double> ReadIsoDuration(std::string_view input) {
    // ISO 8601 lets a comma stand for the decimal point.
    std::string written(Trim(input));
    std::replace(written.begin(), written.end(), ',', '.');
    std::string_view text = written;
    if (!text.starts_with('P'))
        return std::nullopt;
    text.remove_prefix(1);
    double seconds = 0;
    bool inTime = false;
    bool any = false;
    while (!text.empty()) {
        if (text.front() == 'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            text.remove_prefix(1);
            continue;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                                  std::chars_format::fixed);
        // A number with no unit letter after it, or a negative one, ends the read with nullopt.
        if (error != std::errc{} || end == text.data() + text.size() || !(value >= 0))
            return std::nullopt;
        const char unit = *end;
        // Drops both the number and its unit letter.
        text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
        double scale = 0;
        if (!inTime && unit == 'Y')
            scale = 365 * 86400.0;
        else if (!inTime && unit == 'M')
            scale = 30 * 86400.0;
        else if (!inTime && unit == 'W')
            scale = 7 * 86400.0;
        else if (!inTime && unit == 'D')
            scale = 86400;
        else if (inTime && unit == 'H')
            scale = 3600;
        else if (inTime && unit == 'M')
            scale = 60;
        else if (inTime && unit == 'S')
            scale = 1;
        else
            return std::nullopt;
        seconds += value * scale;
        any = true;
    }
    // "P" or "PT" with no component is refused, and so is a sum that overflowed to infinity.
    if (!any || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

// Example: "seg-$Number%05d$.m4s" with number 42 gives "seg-00042.m4s", and "$$" gives "$". An
// identifier that is unknown, or a Number or Time passed as nullopt, gives nullopt, so an
// initialization pattern that uses them fails.
std::optional<std::string> ExpandTemplate(std::string_view pattern, std::string_view id,
                                          std::int64_t bandwidth,
                                          std::optional<std::int64_t> number,
                                          std::optional<std::int64_t> time) {
    std::string result;
    std::size_t position = 0;
    while (position < pattern.size()) {
        const auto open = pattern.find('$', position);
        if (open == std::string_view::npos) {
            result += pattern.substr(position);
            break;
        }
        result += pattern.substr(position, open - position);
        const auto close = pattern.find('$', open + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        position = close + 1;
        std::string_view identifier = pattern.substr(open + 1, close - open - 1);
        if (identifier.empty()) {
            result += '$'; // "$$"
            continue;
        }
        // An optional "%0<width>d" after the name.
        std::size_t width = 0;
        if (const auto percent = identifier.find('%'); percent != std::string_view::npos) {
            std::string_view format = identifier.substr(percent + 1);
            identifier = identifier.substr(0, percent);
            // Only the "d" conversion is accepted; a width must start with "0" and be at most 32,
            // and "%d" alone means no padding.
            if (!format.ends_with('d'))
                return std::nullopt;
            format.remove_suffix(1);
            if (!format.empty()) {
                const auto [end, error] =
                    std::from_chars(format.data(), format.data() + format.size(), width);
                if (error != std::errc{} || end != format.data() + format.size() ||
                    format.front() != '0' || width > 32)
                    return std::nullopt;
            }
        }
        std::optional<std::int64_t> value;
        if (identifier == "RepresentationID") {
            result += id; // never formatted
            continue;
        } else if (identifier == "Bandwidth") {
            value = bandwidth;
        } else if (identifier == "Number") {
            value = number;
        } else if (identifier == "Time") {
            value = time;
        }
        if (!value)
            return std::nullopt;
        const std::string digits = std::to_string(*value);
        // Padding only ever adds zeros: width 3 with 12345 gives "12345".
        if (digits.size() < width)
            result.append(width - digits.size(), '0');
        result += digits;
    }
    return result;
}

DashManifest ReadMpd(std::string_view text, std::string_view manifestAddress) {
    DashManifest manifest;
    // Size is checked before parsing, so oversized input is never handed to pugixml.
    if (text.size() > kManifestMaxBytes) {
        manifest.failure = StreamFailure::TooLarge;
        return manifest;
    }
    pugi::xml_document document;
    // Plain parsing: no DOCTYPE is read, so no entity is ever expanded.
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype);
    const pugi::xml_node root = document.document_element();
    // A parse error, or a root element whose local name is not MPD, ends here.
    if (!parsed || LocalName(root) != "MPD") {
        manifest.failure = StreamFailure::NotAManifest;
        return manifest;
    }
    // A missing type reads as empty and counts as static.
    if (std::string_view(root.attribute("type").value()) == "dynamic") {
        manifest.failure = StreamFailure::Live;
        return manifest;
    }

    // The MPD element's own BaseURL and segment elements apply to every period below.
    Inherited top;
    top.baseAddress = std::string(manifestAddress);
    top = Descend(top, root);

    // Only the first period is read: a clip that is cut into several periods
    // (ads, chapters) would need their timelines chained, which Tarnix does
    // not do.
    const pugi::xml_node period = Child(root, "Period");
    if (!period) {
        manifest.failure = StreamFailure::NoPlayableVariant;
        return manifest;
    }
    // An unreadable value is recorded, if it is the first, and counts as 0; an absent attribute
    // also gives 0 but is not recorded.
    const auto duration = [&manifest](const pugi::xml_node& node, const char* name) {
        const auto seconds = ReadIsoDuration(node.attribute(name).value());
        if (!seconds && node.attribute(name) && manifest.unreadable.empty())
            manifest.unreadable = AttributeName(node, name);
        return seconds.value_or(0);
    };
    // Period@duration comes first; otherwise the presentation duration minus Period@start, so
    // PT60S with a start of PT10S gives 50 seconds.
    if (period.attribute("duration")) {
        manifest.seconds = duration(period, "duration");
    } else if (root.attribute("mediaPresentationDuration")) {
        const double whole = duration(root, "mediaPresentationDuration");
        const double start = period.attribute("start") ? duration(period, "start") : 0;
        manifest.seconds = std::max(0.0, whole - start);
    }
    const Inherited periodLevel = Descend(top, period);

    // Counts every Representation across all sets, including those skipped below for their kind.
    std::size_t count = 0;
    ForEachChild(period, "AdaptationSet", [&](const pugi::xml_node& set) {
        const Inherited setLevel = Descend(periodLevel, set);
        const bool setProtected = Child(set, "ContentProtection");
        const std::string_view setContentType = set.attribute("contentType").value();
        const std::string_view setMimeType = set.attribute("mimeType").value();
        ForEachChild(set, "Representation", [&](const pugi::xml_node& node) {
            // Past the limit every further representation returns here, and all are dropped after
            // the walk.
            if (++count > kManifestMaxFragments) {
                manifest.failure = StreamFailure::TooLarge;
                return;
            }
            const std::string_view ownMimeType = node.attribute("mimeType").value();
            // The representation's own mimeType, when not empty, overrides the set's.
            const std::string_view mimeType = ownMimeType.empty() ? setMimeType : ownMimeType;
            const auto kind = KindOf(setContentType, mimeType);
            if (!kind)
                return; // subtitles, thumbnails and the like
            const Inherited level = Descend(setLevel, node);
            DashRepresentation representation;
            representation.id = node.attribute("id").value();
            representation.kind = *kind;
            const auto bandwidth = IntegerAttribute(node, "bandwidth");
            representation.bandwidth = bandwidth && *bandwidth > 0 ? *bandwidth : 0;
            representation.width = Dimension(node, "width");
            representation.height = Dimension(node, "height");
            // The height falls back to the set's, the width does not.
            if (representation.height == 0)
                representation.height = Dimension(set, "height");
            representation.mimeType = std::string(mimeType);
            // A codecs attribute on the representation wins even when it is empty.
            representation.codecs = node.attribute("codecs") ? node.attribute("codecs").value()
                                                             : set.attribute("codecs").value();
            representation.isProtected = setProtected || Child(node, "ContentProtection");
            representation.baseAddress = level.baseAddress;
            representation.segmentTemplate = level.segmentTemplate;
            representation.segmentList = level.segmentList;
            // With no segment element at any level the representation is a single file at its
            // base.
            if (level.addressing) {
                representation.addressing = *level.addressing;
            } else {
                representation.addressing = DashAddressing::SingleFile;
                // Without a BaseURL the "file" would be the manifest itself.
                if (!level.hasBaseUrl)
                    representation.failure = StreamFailure::NotAManifest;
            }
            // These checks run in order, so a failed BaseURL wins over broken values, while the
            // name in unreadable is kept.
            if (!level.valid) {
                representation.failure = StreamFailure::NotAManifest;
                representation.unreadable = level.unreadable;
            }
            if (!level.addressValid)
                representation.failure = StreamFailure::UnsafeAddress;
            manifest.representations.push_back(std::move(representation));
        });
    });
    // Any manifest-wide failure leaves the caller no representations at all.
    if (manifest.failure != StreamFailure::None)
        manifest.representations.clear();
    return manifest;
}

StreamFailure ExpandRepresentation(const DashRepresentation& representation, double periodSeconds,
                                   StreamTrack& track) {
    // The track is reset first, and kind, container, bandwidth and height are filled before any
    // failure check, so a caller can still describe a track that failed.
    track = StreamTrack{};
    track.kind = representation.kind;
    track.container = ContainerOf(representation.mimeType);
    track.bandwidth = representation.bandwidth;
    track.height = representation.kind == TrackKind::Audio ? 0 : representation.height;
    if (representation.failure != StreamFailure::None)
        return representation.failure;
    // The resolved base must pass IsWebAddress before any fragment is made from it.
    if (!IsWebAddress(representation.baseAddress))
        return StreamFailure::UnsafeAddress;

    StreamFailure failure = StreamFailure::None;
    switch (representation.addressing) {
    case DashAddressing::SingleFile:
        // One file, fetched whole: its index and init ranges are inside it.
        track.fragments.push_back(
            Fragment{representation.baseAddress, std::nullopt, std::nullopt, periodSeconds, false});
        break;
    case DashAddressing::List:
        failure = ExpandList(representation, periodSeconds, track);
        break;
    case DashAddressing::Template: {
        const DashSegmentTemplate& tmpl = representation.segmentTemplate;
        // The initialization segment is optional; it is expanded with no number or time.
        if (!tmpl.initialization.empty()) {
            const auto reference =
                ExpandTemplate(tmpl.initialization, representation.id, representation.bandwidth,
                               std::nullopt, std::nullopt);
            if (!reference) {
                failure = StreamFailure::NotAManifest;
                break;
            }
            const auto address = ResolveAddress(representation.baseAddress, *reference);
            if (!address) {
                failure = StreamFailure::UnsafeAddress;
                break;
            }
            track.init = Fragment{*address, std::nullopt, std::nullopt, 0, false};
        }
        // An empty media pattern cannot address any segment; with a timeline the timeline gives
        // the segments, otherwise the template's fixed duration does.
        if (tmpl.media.empty())
            failure = StreamFailure::NotAManifest;
        else if (tmpl.timeline)
            failure = ExpandTimeline(representation, periodSeconds, track);
        else
            failure = ExpandFixedDuration(representation, periodSeconds, track);
        break;
    }
    }
    // A success that produced no fragment, such as a timeline whose runs were all empty, still
    // counts as no manifest.
    if (failure == StreamFailure::None && track.fragments.empty())
        failure = StreamFailure::NotAManifest;
    // On failure the fragments and init are dropped, while the fields set at the top are kept.
    if (failure != StreamFailure::None) {
        track.init.reset();
        track.fragments.clear();
    }
    return failure;
}

} // namespace tarnix
