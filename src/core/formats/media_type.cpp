/*
 * Recognises stream manifests and media files from a type name, an address or the first bytes of
 * an answer, and derives the saved file's extension and the label a choice shows. MakeMediaChoice
 * feeds StreamKindOf's kind into MediaExtension and then into TypeLabel or HeightLabel.
 * NameChoicesApart then walks a list of such choices and adds a type or a number to any name an
 * earlier choice already has; ChoiceNamesApart does the same on printable copies of the names.
 * Type names pass through BareContentType before each comparison here, and extensions are compared
 * in lower case.
 */
#include "core/formats/media_type.hpp"

#include "core/net/content_type.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tarnix {
namespace {

// Searched in order by MediaExtension against the bare type; the first match wins. Both webm types
// give "webm", and both ogg types give "ogg".
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypeExtensions = {{
    {"video/mp4", "mp4"},
    {"video/webm", "webm"},
    {"video/ogg", "ogv"},
    {"video/x-flv", "flv"},
    {"video/quicktime", "mov"},
    {"video/x-matroska", "mkv"},
    {"video/3gpp", "3gp"},
    {"video/mp2t", "ts"},
    {"video/x-msvideo", "avi"},
    {"audio/mpeg", "mp3"},
    {"audio/mp4", "m4a"},
    {"audio/aac", "aac"},
    {"audio/ogg", "ogg"},
    {"audio/webm", "webm"},
    {"audio/flac", "flac"},
    {"application/ogg", "ogg"},
}};

// Extensions accepted from a file name; "m4v" and "oga" are accepted here although no type in the
// table above yields them.
constexpr std::array<std::string_view, 16> kMediaExtensions = {
    "mp4", "m4v", "webm", "ogv", "ogg", "flv", "mov", "mkv",
    "3gp", "ts",  "avi",  "mp3", "m4a", "aac", "oga", "flac"};

constexpr std::string_view kBlanks = " \t\r\n\f\v";

// A text of nothing but blanks, or an empty one, becomes an empty view, so the starts_with checks
// of the callers fail on it.
std::string_view SkipByteOrderMarkAndBlanks(std::string_view bytes) {
    // The mark is dropped only when it comes first; blanks before it leave it in place.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    const auto first = bytes.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view() : bytes.substr(first);
}

// The lower-case extension of a name ("mp4").
std::string NameExtension(std::string_view name) {
    // The last dot counts, so "clip.tar.MP4" gives "mp4"; a name ending in a dot gives an empty
    // extension.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return AsciiLower(name.substr(dot + 1));
}

// Lower-cased through NameExtension, so ".M3U8" and ".MPD" in an address match in StreamKindOf.
std::string AddressExtension(std::string_view address) {
    return NameExtension(LastPathSegment(address));
}

} // namespace

bool IsHlsType(std::string_view mimeType) {
    const std::string type = BareContentType(mimeType);
    return type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" ||
           type == "audio/mpegurl" || type == "audio/x-mpegurl" || type == "application/mpegurl";
}

bool IsDashType(std::string_view mimeType) {
    return BareContentType(mimeType) == "application/dash+xml";
}

bool LooksLikeHlsPlaylist(std::string_view bytes) {
    return SkipByteOrderMarkAndBlanks(bytes).starts_with("#EXTM3U");
}

bool LooksLikeDashManifest(std::string_view bytes) {
    // Only the first 64 KiB are looked at, so a prolog longer than that ends without a root
    // element and yields false.
    std::string_view text = SkipByteOrderMarkAndBlanks(bytes.substr(0, 64 * 1024));
    // Skips any run of XML declarations, processing instructions and comments before the root. A
    // DOCTYPE is not among them, so text starting with one yields false.
    while (text.starts_with("<?") || text.starts_with("<!--")) {
        const bool comment = text.starts_with("<!--");
        // An instruction or comment with no terminator ends the check with false.
        const auto end = text.find(comment ? "-->" : "?>");
        if (end == std::string_view::npos)
            return false;
        // Steps over the 3 characters of "-->" or the 2 of "?>", then over blanks again.
        text = SkipByteOrderMarkAndBlanks(text.substr(end + (comment ? 3 : 2)));
    }
    if (!text.starts_with('<'))
        return false;
    text.remove_prefix(1);
    // The element name ends at a blank, "/" or ">"; a root tag with none of these in the scanned
    // text yields false.
    const auto nameEnd = text.find_first_of(" \t\r\n/>");
    if (nameEnd == std::string_view::npos)
        return false;
    std::string_view name = text.substr(0, nameEnd);
    // Any namespace prefix is dropped, so "<dash:MPD ...>" counts; the compare is case-sensitive,
    // so "<mpd>" does not.
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name == "MPD";
}

// Either sign is enough: a playlist served with a wrong type still counts, and so does a right
// type with an unusual body.
bool IsHlsManifest(std::string_view contentType, std::string_view body) {
    return IsHlsType(contentType) || LooksLikeHlsPlaylist(body);
}

bool IsDashManifest(std::string_view contentType, std::string_view body) {
    return IsDashType(contentType) || LooksLikeDashManifest(body);
}

// Example: "video/mp4" with an address ending in ".m3u8" gives Hls, since the type names no stream
// and the extension decides; "application/dash+xml" with ".m3u8" gives Dash.
MediaKind StreamKindOf(std::string_view mimeType, std::string_view address) {
    const std::string type = BareContentType(mimeType);
    if (IsHlsType(type))
        return MediaKind::Hls;
    if (type == "application/dash+xml")
        return MediaKind::Dash;
    const std::string extension = AddressExtension(address);
    if (extension == "m3u8")
        return MediaKind::Hls;
    if (extension == "mpd")
        return MediaKind::Dash;
    return MediaKind::File;
}

// The prefix tests cover every text/ and image/ subtype; any other application/ type not listed
// here counts as possible media.
bool IsNonMediaType(std::string_view mimeType) {
    const std::string type = BareContentType(mimeType);
    return type.starts_with("text/") || type.starts_with("image/") ||
           type == "application/x-shockwave-flash" || type == "application/xhtml+xml" ||
           type == "application/json";
}

std::string UnsupportedStreamFormat(std::string_view address, std::string_view mimeType) {
    const std::string type = BareContentType(mimeType);
    const std::string lower = AsciiLower(address);
    // With neither "?" nor "#" the find gives npos and substr keeps the whole address.
    const std::string path = lower.substr(0, lower.find_first_of("?#"));
    if (type == "application/vnd.ms-sstr+xml" || path.ends_with(".ism") ||
        path.ends_with(".isml") || path.find(".ism/") != std::string::npos ||
        path.find(".isml/") != std::string::npos)
        return "Smooth Streaming";
    if (type == "application/f4m+xml" || path.ends_with(".f4m"))
        return "HDS";
    for (std::string_view scheme : {"rtmp://", "rtmps://", "rtmpe://", "rtmpt://", "rtmpte://"})
        if (lower.starts_with(scheme))
            return "RTMP";
    return {};
}

std::string UnsupportedManifestFormat(std::string_view body) {
    // Only the first 4096 bytes are searched, by plain substring, with no XML parsing.
    const std::string_view text = SkipByteOrderMarkAndBlanks(body.substr(0, 4096));
    if (text.find("<SmoothStreamingMedia") != std::string_view::npos)
        return "Smooth Streaming";
    if (text.find("http://ns.adobe.com/f4m/") != std::string_view::npos)
        return "HDS";
    return {};
}

// Example: kind File, type "application/octet-stream", address ending in "a.WebM" gives no table
// match, so the name decides and "webm" is returned.
std::string MediaExtension(MediaKind kind, std::string_view mimeType, std::string_view address) {
    if (kind == MediaKind::Hls || kind == MediaKind::Dash)
        return "mp4";
    const std::string type = BareContentType(mimeType);
    for (const auto& [name, extension] : kTypeExtensions)
        if (type == name)
            return std::string(extension);
    const std::string extension = KnownMediaExtension(LastPathSegment(address));
    return extension.empty() ? "mp4" : extension;
}

std::string KnownMediaExtension(std::string_view fileName) {
    const std::string extension = NameExtension(fileName);
    for (const auto known : kMediaExtensions)
        if (extension == known)
            return extension;
    return {};
}

// Example: File with "m4a" gives "M4A"; only "webm" gets the mixed-case "WebM".
std::string TypeLabel(MediaKind kind, std::string_view extension) {
    if (kind == MediaKind::Hls)
        return "HLS";
    if (kind == MediaKind::Dash)
        return "DASH";
    if (extension == "webm")
        return "WebM";
    return AsciiUpper(extension);
}

MediaChoice MakeMediaChoice(std::string_view address, std::string_view mimeType, int height) {
    MediaChoice choice;
    choice.kind = StreamKindOf(mimeType, address);
    choice.address = std::string(address);
    choice.mimeType = BareContentType(mimeType);
    // A zero or negative height is stored as 0, which makes the label come from TypeLabel instead
    // of HeightLabel.
    choice.height = height > 0 ? height : 0;
    choice.extension = MediaExtension(choice.kind, mimeType, address);
    choice.label =
        choice.height > 0 ? HeightLabel(choice.height) : TypeLabel(choice.kind, choice.extension);
    return choice;
}

// The choices are taken by value, so the caller's labels are left as they were.
std::vector<std::string> ChoiceNamesApart(std::vector<MediaChoice> choices) {
    // Page text may hold what a terminal or a label would act on; names
    // made printable first can no longer meet after they were told apart.
    for (MediaChoice& choice : choices)
        choice.label = PrintableText(ChoiceName(choice));
    NameChoicesApart(choices);
    std::vector<std::string> names;
    names.reserve(choices.size());
    for (const MediaChoice& choice : choices)
        names.push_back(ChoiceName(choice));
    return names;
}

// The first choice is never renamed. Each later one is compared, ignoring ASCII case, with the
// names of all earlier ones as they stand after any renaming. Example: three WebM choices named
// "1080p" become "1080p", "1080p WebM" and "1080p WebM (2)".
void NameChoicesApart(std::vector<MediaChoice>& choices) {
    for (std::size_t i = 1; i < choices.size(); ++i) {
        const auto taken = [&choices, i](std::string_view name) {
            return std::any_of(choices.begin(), choices.begin() + static_cast<std::ptrdiff_t>(i),
                               [name](const MediaChoice& earlier) {
                                   return EqualsIgnoreAsciiCase(ChoiceName(earlier), name);
                               });
        };
        MediaChoice& choice = choices[i];
        const std::string name = ChoiceName(choice);
        if (!taken(name))
            continue;
        std::string apart = name;
        const std::string type = TypeLabel(choice.kind, choice.extension);
        // The type is added only when it differs from the name: two "MP4" choices without height
        // skip this, and the second becomes "MP4 (2)".
        if (!type.empty() && !EqualsIgnoreAsciiCase(type, name))
            apart += " " + type;
        const std::string stem = apart;
        // Each try is built from the same stem, so numbers replace each other rather than pile up:
        // "(2)", then "(3)".
        for (int number = 2; taken(apart); ++number)
            apart = stem + " (" + std::to_string(number) + ")";
        choice.label = std::move(apart);
    }
}

} // namespace tarnix
