// The video sites the program knows: which site a pasted link belongs to, how
// each site's page or service leads to the media file and the clip's title,
// and the quality list of a YouTube page.
#pragma once

#include "core/net/fetcher.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

// The site of a recipe, inside the recipes only: the rest of the program
// knows sites as readers of links (registry.hpp). The numbers are fixed: 4
// and 5 belong to no site, and YouTube has none.
enum class SiteKind : int {
    Vbox7 = 0, // Vbox7 and Zazz, both through the Vbox7 information service
    Mnogozle = 1,
    Vbox = 2,
    Sportal = 3,
    Mqsto = 6,
};

// Every host name the program talks to or recognises, in one place. The link
// domains are matched against the tail of a link's host; the three service
// hosts carry the addresses the recipes build themselves. Tests point the
// service hosts at a local server ("127.0.0.1:PORT").
struct SiteHosts {
    std::string vbox7 = "vbox7.com";
    std::string zazz = "zazz.bg";
    std::string mnogozle = "mnogozle.com";
    std::string vbox = "vbox.bg";
    std::string sportal = "sportal.bg";
    std::string mqsto = "mqsto.com";
    std::string youtube = "youtube.com";

    std::string vbox7Service = "www.vbox7.com"; // "/etc/ext.do?key=" + clip id
    std::string vboxPlayer = "www.vbox.bg";     // "/extras/player/play.php?id=" + video id
    std::string mqstoVideo = "www.mqsto.com";   // "/video/" + file
};

// The real sites' names.
const SiteHosts& RealSiteHosts();

// ---------------------------------------------------------------- links

// The host part of a link: the text after the first "://", without a user
// part ending in "@", up to the first "/", ":", "?" or "#". Empty when the
// link holds no "://". Nothing is trimmed and the case is kept.
std::string LinkHost(std::string_view link);

// What the Download button does with a link.
enum class LinkAction {
    Ignore,        // no site matches: nothing happens
    Download,      // start the worker with `kind`
    ChooseQuality, // YouTube: read the format list and offer the qualities
};

struct LinkSite {
    LinkAction action = LinkAction::Ignore;
    SiteKind kind = SiteKind::Vbox7; // meaningful for Download only
};

// The first row of the site table whose domain is the tail of `host`,
// compared exactly (case-sensitive): Vbox7 or Zazz, Mnogozle, Vbox, Sportal,
// Mqsto, YouTube.
LinkSite MatchHost(std::string_view host, const SiteHosts& hosts = RealSiteHosts());

// MatchHost of LinkHost(link).
LinkSite MatchLink(std::string_view link, const SiteHosts& hosts = RealSiteHosts());

// ---------------------------------------------------------------- recipes

// Each recipe in two halves: a pure reading of the text a page or service
// answered, and the fetch that feeds it. The readings never touch the
// network, so any page text can be tried on them.

// The Vbox7 clip id: the 8 code points after the first "play:" of the link,
// or the 8 from the 5th code point on when the link has none.
std::string Vbox7ClipId(std::string_view link);
// The Vbox7 information service's address for a clip link.
std::string Vbox7ServiceAddress(std::string_view link, const SiteHosts& hosts);
// "http://" + the text between "&flv_addr=" and "&jpg_addr" of the answer.
std::string Vbox7MediaOfAnswer(std::string_view answer);

// The clip page's XML address (after `xml_url = "`), and the media address
// inside that XML (between <playVideo> and </playVideo>).
std::string MnogozleXmlAddressOfPage(std::string_view page);
std::string MnogozleMediaOfXml(std::string_view xml);

// The clip page's video id (between "&amp;videoID=" and "&amp;"), the
// player service's address for it, and the media address of its answer
// (the "<clip url=" attribute).
std::string VboxVideoIdOfPage(std::string_view page);
std::string VboxPlayerAddress(std::string_view videoId, const SiteHosts& hosts);
std::string VboxMediaOfAnswer(std::string_view answer);

// The media address of a clip page: between "video_file_0=" and "&".
std::string SportalMediaOfPage(std::string_view page);

// The clip page's file (between "pl.swf?file=" and "&image="), and the media
// address on the video host for it, with unsafe bytes escaped.
std::string MqstoFileOfPage(std::string_view page);
std::string MqstoMediaAddress(std::string_view file, const SiteHosts& hosts);

// The media file's address for a clip page of the given site, or nothing when
// a recipe's first cut comes out empty (the worker then ends at once). An
// address is returned even when a later step came out empty; it then simply
// fails to open. Unknown kinds give nothing. Every fetch goes through
// `fetch`, so the run's Stop ends it.
std::optional<std::string> FindMediaAddress(SiteKind kind, std::string_view link,
                                            const SiteHosts& hosts, const PageFetcher& fetch);

// The clip's title cut from page text, passed through CleanFileName.
// `isDirect` means a YouTube page; otherwise `kind` picks the markers. Empty
// for an unknown kind.
std::string TitleOfPage(std::string_view page, bool isDirect, SiteKind kind);

// TitleOfPage of the page at `link`, fetched at every call (not at all for
// an unknown kind).
std::string ClipTitle(std::string_view link, bool isDirect, SiteKind kind,
                      const PageFetcher& fetch);

// The stem of the saved file's name for a title: CleanFileName of it, or
// "video" when that is empty (an empty stem would make a hidden ".flv").
std::string FileStem(std::string_view title);

// ---------------------------------------------------------------- YouTube

inline constexpr std::size_t kQualityCount = 5;

// One option of the quality window, in slot order (240p first).
struct QualityFormat {
    int formatNumber;
    std::string_view label;
    bool hd; // choosing it sets the media extension to kHdExtension
};

inline constexpr std::array<QualityFormat, kQualityCount> kQualityFormats = {{
    {5, "240p", false},
    {34, "360p", false},
    {35, "480p", false},
    {22, "720p (HD)", true},
    {37, "1080p (HD)", true},
}};

inline constexpr std::string_view kHdExtension = "mp4";

// Media addresses by slot (0 = 240p ... 4 = 1080p).
using QualityUrls = std::array<std::string, kQualityCount>;

// The quality window's options as the format list leaves them.
struct QualityList {
    QualityUrls urls;
    std::array<bool, kQualityCount> enabled{};
    int selected = -1; // the slot of the option that ends selected; -1 for none
};

// The slot of a format number, or -1 when the window has no option for it.
int QualitySlot(std::int64_t formatNumber);

// The decoded format list of a YouTube page: the text after "fmt_url_map="
// up to the next "&", percent-decoded.
std::string FormatMapOfPage(std::string_view page);

// FormatMapOfPage of the page at `link`, fetched as UTF-8. Empty when the
// page cannot be read; an empty list offers nothing.
std::string FetchFormatMap(std::string_view link, const PageFetcher& fetch);

// The list split at "," into items and each item at "|": the leading number
// of the first field picks the slot, the second field is its address. Later
// items overwrite earlier ones of the same format, and the last known format
// ends selected.
QualityList ReadFormatMap(std::string_view formatMap);

// Confirming the window with `selectedSlot`: the slot's address becomes
// `chosenMediaUrl`, and an HD slot sets `mediaExtension` to "mp4" (the others
// leave it alone). With no valid slot nothing changes and the result is false:
// there is nothing to download.
bool ConfirmQuality(const QualityUrls& urls, int selectedSlot, std::string& chosenMediaUrl,
                    std::string& mediaExtension);

} // namespace tarnix
