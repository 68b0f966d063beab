// Where a clip's subtitles can be had: a page's <track>, a JSON-LD caption,
// an HLS subtitle rendition, a DASH text set, yt-dlp's list. The readers
// find them beside the media choices; the subtitle step picks a language
// and fetches it.
#pragma once

#include "core/net/http.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

enum class SubtitleKind { Subtitles, Captions };

enum class SubtitleFormat {
    WebVtt,      // one WebVTT file
    Ttml,        // one TTML (or DFXP) file
    HlsSegments, // an HLS media playlist of WebVTT segments
    Unsupported, // known but not read (`unsupported` says what it is)
};

struct SubtitleSource {
    std::string language; // the BCP 47 tag as given ("en", "pt-BR"); may be empty
    std::string label;    // what the page calls it ("English", "Deutsch (CC)")
    SubtitleKind kind = SubtitleKind::Subtitles;
    SubtitleFormat format = SubtitleFormat::WebVtt;
    std::string address; // absolute http or https address
    bool isDefault = false;
    // An HLS rendition's GROUP-ID: the variants that name it carry it.
    std::string group;
    // What a segmented text track is that is not read ("stpp in fMP4").
    std::string unsupported;
    // What the request for `address` must carry, as MediaChoice has it.
    std::vector<std::string> headers; // "Name: value"
    std::string referer;
    std::string cookies;
    std::vector<PageCookie> pageCookies;
    std::string userAgent;
};

// The format a subtitle file's address or type names: WebVTT for ".vtt" or
// text/vtt, TTML for ".ttml", ".dfxp", ".xml" or application/ttml+xml (the
// type wins over the address); WebVTT when neither says.
SubtitleFormat SubtitleFormatOf(std::string_view address, std::string_view type);

// A comma list of languages ("bg, en") as its tags, blanks trimmed, empty
// ones left out.
std::vector<std::string> SubtitleLanguageList(std::string_view list);

// Whether the list asks for every language ("all", in any case).
bool WantsAllLanguages(const std::vector<std::string>& languages);

// The primary subtag of a tag, lowered: "pt-BR" -> "pt", "EN_us" -> "en".
std::string PrimarySubtag(std::string_view tag);

// The source the step fetches: the first language of `preferred` that a
// source has (primary subtags compared), the first such source; else the
// one marked default; else the first. -1 when there are none.
int ChooseSubtitle(const std::vector<SubtitleSource>& sources,
                   const std::vector<std::string>& preferred);

// With `all`, one source of each language (the default-marked or first of
// it), in the order of the sources; else the one ChooseSubtitle gives.
std::vector<int> ChooseSubtitles(const std::vector<SubtitleSource>& sources,
                                 const std::vector<std::string>& preferred);

// The sources of a choice: with an HLS variant's group, those of the group
// and those of no group; else all of them.
std::vector<SubtitleSource> SubtitlesForGroup(const std::vector<SubtitleSource>& sources,
                                              std::string_view group);

// Adds `more` to `sources`, leaving out an address already there.
void AddSubtitleSources(std::vector<SubtitleSource>& sources, std::vector<SubtitleSource> more);

// What a list of sources calls one: its label, else its language, else
// "subtitles".
std::string SubtitleName(const SubtitleSource& source);

} // namespace tarnix
