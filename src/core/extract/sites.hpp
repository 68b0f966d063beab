// The recipes of the video sites the program knows: how each site's page or
// service leads to the media file and the clip's title, and the quality list
// of a YouTube page.
#pragma once

#include "core/media/quality_list.hpp"
#include "core/media/site_hosts.hpp"
#include "core/net/fetcher.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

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
