// DASH manifests (MPD): the representations of the first period and how the
// fragments of each are addressed. Reading keeps the addressing compact;
// ExpandRepresentation lists the fragments of the one or two that are
// fetched, so that a small manifest cannot make Tarnix list millions.
#pragma once

#include "core/media/stream_failure.hpp"
#include "core/media/stream_plan.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// One <S t d r> of a SegmentTimeline.
struct DashTimelineEntry {
    std::optional<std::int64_t> start; // t: none continues where the last ended
    std::int64_t duration = 0;         // d
    std::int64_t repeat = 0;           // r: -1 repeats up to the next t or the period's end
};

struct DashSegmentTemplate {
    std::string initialization; // may hold $RepresentationID$ and $Bandwidth$
    std::string media;          // may also hold $Number$ and $Time$
    std::int64_t startNumber = 1;
    std::int64_t timescale = 1;
    std::int64_t duration = 0; // of each segment in timescale units, 0 when a timeline says
    std::int64_t presentationTimeOffset = 0;
    std::shared_ptr<const std::vector<DashTimelineEntry>> timeline; // none: `duration` counts
};

// A SegmentURL (or Initialization) of a SegmentList: an address relative to
// the representation's base (empty: the base itself) and a range in it.
struct DashSegmentUrl {
    std::string reference;
    std::optional<ByteRange> range;
};

struct DashSegmentList {
    std::optional<DashSegmentUrl> initialization;
    std::shared_ptr<const std::vector<DashSegmentUrl>> segments;
    std::int64_t timescale = 1;
    std::int64_t duration = 0;
};

enum class DashAddressing {
    Template,   // SegmentTemplate
    List,       // SegmentList
    SingleFile, // SegmentBase or a lone BaseURL: the whole file in one fragment
};

struct DashRepresentation {
    // Why this representation cannot be fetched (a broken range, an address
    // that is not http or https); None when it can.
    StreamFailure failure = StreamFailure::None;
    // The value that made it NotAManifest ("SegmentTemplate@duration"), if one did.
    std::string unreadable;
    std::string id;
    TrackKind kind = TrackKind::Video; // Video or Audio
    std::int64_t bandwidth = 0;
    int width = 0;
    int height = 0;
    std::string mimeType; // of the representation or else its set
    std::string codecs;
    bool isProtected = false; // ContentProtection on the set or the representation
    std::string baseAddress;  // the BaseURL chain resolved: what references are read against
    DashAddressing addressing = DashAddressing::SingleFile;
    DashSegmentTemplate segmentTemplate;
    DashSegmentList segmentList;
};

struct DashManifest {
    StreamFailure failure = StreamFailure::None;
    // A duration the manifest gives and that cannot be read
    // ("Period@duration"); empty when every one could be.
    std::string unreadable;
    double seconds = 0;                              // the first period's duration, 0 when unknown
    std::vector<DashRepresentation> representations; // video and audio, in manifest order
};

// A text set's representation (contentType="text", or a text type): a
// sidecar file at its BaseURL, or segments (fMP4 stpp/wvtt, WebVTT
// pieces) that are listed but not read.
struct DashTextTrack {
    std::string language;  // lang of the representation or its set
    std::string label;     // <Label>, else the representation's id
    std::string address;   // the sidecar's resolved BaseURL; empty when segmented
    std::string mimeType;  // "text/vtt", "application/ttml+xml", "application/mp4"
    std::string codecs;    // "wvtt", "stpp.ttml.im1t"
    bool captions = false; // Role "caption"
    bool isMain = false;   // Role "main"
    bool segmented = false;
};

// The text tracks of the first period, in manifest order; none for text
// that is no static MPD.
std::vector<DashTextTrack> ReadMpdTextTracks(std::string_view text,
                                             std::string_view manifestAddress);

// Counts, sizes and durations may be written as decimals ("2000000.0"); a
// fraction is rounded to the nearest whole unit.
// Fails with NotAManifest when the text is no MPD, with Live for
// type="dynamic" and with TooLarge beyond 16 MiB.
DashManifest ReadMpd(std::string_view text, std::string_view manifestAddress);

// The fragments of one representation (init, fragments, container,
// bandwidth, height). Fails with the representation's own failure, with
// TooLarge beyond the fragment cap, with UnsafeAddress when an expanded
// address is not http or https and with NotAManifest when a template,
// timeline or count cannot be read.
StreamFailure ExpandRepresentation(const DashRepresentation& representation, double periodSeconds,
                                   StreamTrack& track);

// An ISO 8601 duration ("PT1H2M3.5S", "PT1,5S", "P1DT2H") in seconds; years
// and months count as 365 and 30 days. Nothing for anything else.
std::optional<double> ReadIsoDuration(std::string_view text);

// A SegmentTemplate address with its identifiers replaced ($$,
// $RepresentationID$, $Bandwidth$, $Number$, $Time$, each number with an
// optional %0<width>d). Nothing when an identifier is unknown, unclosed or
// has no value here (no number or time for an initialization).
std::optional<std::string> ExpandTemplate(std::string_view pattern, std::string_view id,
                                          std::int64_t bandwidth,
                                          std::optional<std::int64_t> number,
                                          std::optional<std::int64_t> time);

} // namespace tarnix
