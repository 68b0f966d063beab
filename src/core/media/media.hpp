// What reading a link gives: the clip's title and the media it can be had
// as. Every reader of links (site recipes, page readers, yt-dlp) answers in
// these terms, and the worker and the front ends know only these.
#pragma once

#include "core/media/subtitle_source.hpp"
#include "core/net/http.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnix {

enum class MediaKind {
    File, // one media file, fetched by the transfer
    Hls,  // an HLS playlist, fetched by the stream engine
    Dash, // a DASH manifest, fetched by the stream engine
    Tool, // left to yt-dlp itself (its format id)
};

// One way to have the clip: a size, a type or a stream variant.
struct MediaChoice {
    MediaKind kind = MediaKind::File;
    std::string address;   // absolute http or https address (empty for Tool)
    std::string label;     // what the quality window shows: "720p", "MP4", "WebM"
    int height = 0;        // 0 when unknown
    std::string extension; // of the saved file, without the dot ("mp4")
    std::string mimeType;  // as the page named it, may be empty
    std::string formatId;  // yt-dlp's format id (Tool, and for information)
    // Of an Hls or Dash choice: the manifest's variant it stands for ("720p",
    // "1200 kbit/s"); empty for the manifest's best.
    std::string variant;
    // What the request for `address` must carry (yt-dlp's http_headers and
    // cookies, a player's Referer, the page's address and cookies).
    std::vector<std::string> headers; // "Name: value"
    std::string referer;
    std::string cookies;                 // sent to every host
    std::vector<PageCookie> pageCookies; // each sent only to its hosts
    std::string userAgent;               // empty: the transfer's own (a header may still name one)
    // Of an Hls or Dash choice: the manifest as the reader fetched it, so that
    // listing the variants and the run read it without asking again; null
    // when the reader did not fetch it.
    std::shared_ptr<const WebAnswer> manifest;
    // Of an HLS variant: the GROUP-ID of its subtitle renditions; empty
    // when it names none.
    std::string subtitleGroup;
};

// A link read: the title (raw page text; the worker cleans it for a file
// name) and the choices, best first.
struct MediaInfo {
    std::string title;
    // For a direct file: the name the server gave (Content-Disposition) or
    // the address's last segment; the title then comes from it.
    std::string fileName;
    std::vector<MediaChoice> choices;
    std::string pageAddress; // the final address of the page read, for Referer
    // The clip's subtitles, in the order found (page, manifest, yt-dlp).
    std::vector<SubtitleSource> subtitles;
};

// The quality label of a height: "720p"; empty for 0.
std::string HeightLabel(int height);

// Best first: highest height, then MP4 before other types; the order of the
// page otherwise.
void SortChoicesBestFirst(std::vector<MediaChoice>& choices);

// What a choice is called in a list of choices: its label, else its height
// ("720p"), else its type ("MP4"), else "default".
std::string ChoiceName(const MediaChoice& choice);

// Whether a choice is sound alone: a stream's audio rendition (saved as
// .m4a) or an audio file (.mp3, .m4a, .aac, .oga, .opus, .flac).
bool IsAudioChoice(const MediaChoice& choice);

// The choice the user named (tarnixget --quality): "" the first (the best);
// else a choice whose name matches in any case ("720p", "MP4"), else for
// "audio" the first (best) audio choice, else the first of that height
// ("720"), else yt-dlp's format id. Null when none does.
const MediaChoice* FindChoice(const std::vector<MediaChoice>& choices, std::string_view wanted);

// The choice nearest to what the user named when FindChoice finds none:
// "best" the first, "worst" the last (in any case), a height ("700",
// "700p") the choice of the nearest height, the higher of two as near. Null
// for any other text, and for a height when no choice has one.
const MediaChoice* NearestChoice(const std::vector<MediaChoice>& choices, std::string_view wanted);

} // namespace tarnix
