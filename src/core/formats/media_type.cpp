#include "core/formats/media_type.hpp"

#include "core/net/url.hpp"
#include "core/text/text.hpp"

#include <array>
#include <utility>

namespace tarnix {
namespace {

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

constexpr std::array<std::string_view, 16> kMediaExtensions = {
    "mp4", "m4v", "webm", "ogv", "ogg", "flv", "mov", "mkv",
    "3gp", "ts",  "avi",  "mp3", "m4a", "aac", "oga", "flac"};

// "video/mp4; codecs=..." -> "video/mp4", lower case.
std::string BareType(std::string_view type) {
    type = type.substr(0, type.find(';'));
    const auto first = type.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    type = type.substr(first, type.find_last_not_of(" \t") - first + 1);
    return AsciiLower(type);
}

// The lower-case extension of a name ("mp4").
std::string NameExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return AsciiLower(name.substr(dot + 1));
}

std::string AddressExtension(std::string_view address) {
    return NameExtension(LastPathSegment(address));
}

bool IsHlsType(std::string_view type) {
    return type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" ||
           type == "audio/mpegurl" || type == "audio/x-mpegurl" || type == "application/mpegurl";
}

} // namespace

MediaKind StreamKindOf(std::string_view mimeType, std::string_view address) {
    const std::string type = BareType(mimeType);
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

bool IsNonMediaType(std::string_view mimeType) {
    const std::string type = BareType(mimeType);
    return type.starts_with("text/") || type.starts_with("image/") ||
           type == "application/x-shockwave-flash" || type == "application/xhtml+xml" ||
           type == "application/json";
}

std::string MediaExtension(MediaKind kind, std::string_view mimeType, std::string_view address) {
    if (kind == MediaKind::Hls || kind == MediaKind::Dash)
        return "mp4";
    const std::string type = BareType(mimeType);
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
    choice.mimeType = BareType(mimeType);
    choice.height = height > 0 ? height : 0;
    choice.extension = MediaExtension(choice.kind, mimeType, address);
    choice.label =
        choice.height > 0 ? HeightLabel(choice.height) : TypeLabel(choice.kind, choice.extension);
    return choice;
}

} // namespace tarnix
