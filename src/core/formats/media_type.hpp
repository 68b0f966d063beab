// What an address and a type name tell about media: a file or a stream
// manifest, the extension of the saved file and the label the quality window
// shows. Shared by every reader of pages and tools.
#pragma once

#include "core/media/media.hpp"

#include <string>
#include <string_view>

namespace tarnix {

// Whether a type names an HLS playlist (application/vnd.apple.mpegurl,
// application/x-mpegURL, audio/mpegurl ...) or a DASH manifest
// (application/dash+xml).
bool IsHlsType(std::string_view mimeType);
bool IsDashType(std::string_view mimeType);

// Whether bytes are an HLS playlist (#EXTM3U first, after a byte-order mark
// and blanks) or a DASH manifest (an MPD root element, with any prefix, after
// an XML declaration, comments and processing instructions).
bool LooksLikeHlsPlaylist(std::string_view bytes);
bool LooksLikeDashManifest(std::string_view bytes);

// By the answer's type or by its first bytes.
bool IsHlsManifest(std::string_view contentType, std::string_view body);
bool IsDashManifest(std::string_view contentType, std::string_view body);

// Hls for an HLS type (application/vnd.apple.mpegurl, application/x-mpegURL,
// audio/mpegurl ...) or a path ending in ".m3u8"; Dash for
// application/dash+xml or ".mpd"; File otherwise. The type wins over the
// address when it names a stream.
MediaKind StreamKindOf(std::string_view mimeType, std::string_view address);

// Whether a type names something that is no media at all (a page, a Flash
// player, an image).
bool IsNonMediaType(std::string_view mimeType);

// The name of a stream format Tarnix does not read that an address or a type
// names: "Smooth Streaming" (".ism/Manifest", application/vnd.ms-sstr+xml),
// "HDS" (".f4m", application/f4m+xml), "RTMP" (rtmp://, rtmps://, ...) or,
// by the first bytes of an answer, the manifests of the first two; empty for
// anything else.
std::string UnsupportedStreamFormat(std::string_view address, std::string_view mimeType);
std::string UnsupportedManifestFormat(std::string_view body);

// The saved file's extension, without the dot: from the type when it is a
// known media type, else from the address's last segment when that ends in
// a known media extension, else "mp4". Streams are saved as "mp4".
std::string MediaExtension(MediaKind kind, std::string_view mimeType, std::string_view address);

// The extension of a file name ("Clip.MP4" -> "mp4") when it is a known
// media extension; empty otherwise.
std::string KnownMediaExtension(std::string_view fileName);

// A choice for `address` (already absolute): kind, extension and label
// ("720p" from the height, else "MP4", "WebM", "HLS", "DASH", ...).
MediaChoice MakeMediaChoice(std::string_view address, std::string_view mimeType, int height);

// The label of a choice without a height: "HLS", "DASH", "MP4", "WebM", or
// the extension in capitals.
std::string TypeLabel(MediaKind kind, std::string_view extension);

// Gives every choice a name of its own, so that a list shows which is which
// and --quality can pick each: a choice whose name an earlier one already
// has gets its type after it ("1080p WebM" after an MP4's "1080p"), and a
// number when that is taken too ("MP4 (2)"). The first of a name keeps it.
void NameChoicesApart(std::vector<MediaChoice>& choices);

// The names a list of choices shows, by the same rule, each without control
// characters or direction overrides: what the window's choice list and
// tarnixget's --list-qualities say, and what --quality picks.
std::vector<std::string> ChoiceNamesApart(std::vector<MediaChoice> choices);

} // namespace tarnix
