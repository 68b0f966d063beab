/*
 * Site recipes that turn a clip link into a media address by fetching pages through a PageFetcher
 * and cutting text between fixed markers with TextBetween; each reading half takes plain text, so
 * it can be fed any page. FindMediaAddress dispatches on SiteKind and chains each site's fetches
 * and readings, while TitleOfPage and ClipTitle take their markers from one table, TitleMarkersOf.
 * The YouTube half splits a percent-decoded format map into QualityList slots, and ConfirmQuality
 * turns the chosen slot into the download address and extension. No state is kept between calls.
 */
#include "core/extract/sites.hpp"

#include "core/net/http.hpp"
#include "core/text/text.hpp"

namespace tarnix {
namespace {

// A UTF-8 continuation byte has the bit pattern 10xxxxxx; skipping these bytes and counting the
// rest counts code points.
bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Up to `count` code points of `text` from the 0-based code point `first`.
std::string_view CodePointSlice(std::string_view text, std::size_t first, std::size_t count) {
    // begin starts at the text's end, so a `first` past the last code point gives an empty slice
    // instead of an out-of-range one.
    std::size_t begin = text.size();
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuationByte(static_cast<unsigned char>(text[i])))
            continue;
        if (seen == first) {
            begin = i;
            break;
        }
        ++seen;
    }
    std::size_t end = begin;
    // Each step moves past one lead byte and its continuation bytes and stops at the text's end,
    // so fewer than `count` code points come back when the text runs out: for "abcd" with first 1
    // and count 8 the slice is "bcd".
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        while (end < text.size() && IsContinuationByte(static_cast<unsigned char>(text[end])))
            ++end;
    }
    return text.substr(begin, end - begin);
}

// Page text used as a path on a site's host: bytes that cannot stand in a
// path (blanks, controls, non-ASCII, "?" and "#" that would start a query or
// fragment, and a few others) become %XX; "/" and existing escapes stay.
std::string EscapePathText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kUnsafe = " \"#<>?[\\]^`{|}";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Bytes up to the blank and from DEL upward are escaped, so each byte of a multibyte UTF-8
        // character becomes its own %XX; '%' is not in kUnsafe, which is why existing escapes pass
        // through. For example, "a b?.flv" becomes "a%20b%3F.flv".
        if (c <= 0x20 || c >= 0x7F || kUnsafe.find(static_cast<char>(c)) != kUnsafe.npos) {
            out += '%';
            // The high nibble comes first, then the low nibble.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Plain concatenation: `path` must begin with "/" and is not escaped here, so callers escape their
// own parts first.
std::string ServiceAddress(std::string_view host, std::string_view path) {
    std::string address = "http://";
    address += host;
    address += path;
    return address;
}

struct TitleMarkers {
    std::string_view start;
    std::string_view end;
};

// The YouTube markers (isDirect) win over `kind`. A kind that the switch does not name falls
// through to nullopt, which both TitleOfPage and ClipTitle treat as having no title.
std::optional<TitleMarkers> TitleMarkersOf(bool isDirect, SiteKind kind) {
    if (isDirect)
        return TitleMarkers{"title\" content=\"", "\">"};
    switch (kind) {
    case SiteKind::Vbox7:
        return TitleMarkers{"<title>", " / VBOX7</title>"};
    case SiteKind::Mnogozle:
        return TitleMarkers{"<div class=\"Title\">", "</div>"};
    case SiteKind::Vbox:
        return TitleMarkers{"<h2>", "</h2>"};
    case SiteKind::Sportal:
        return TitleMarkers{"&video_title_0=", "&image"};
    case SiteKind::Mqsto:
        return TitleMarkers{"Видео :", ":"};
    }
    return std::nullopt;
}

} // namespace

// With "play:" the id is the 8 code points after it, so "x/play:12345678ab" gives "12345678".
// Without it the slice starts at code point kMarker.size() - 1, which is 0-based 4, so
// "abcdEFGHIJKLmn" gives "EFGHIJKL".
std::string Vbox7ClipId(std::string_view link) {
    constexpr std::string_view kMarker = "play:";
    const std::size_t found = link.find(kMarker);
    if (found == std::string_view::npos)
        return std::string(CodePointSlice(link, kMarker.size() - 1, 8));
    return std::string(CodePointSlice(link.substr(found + kMarker.size()), 0, 8));
}

std::string Vbox7ServiceAddress(std::string_view link, const SiteHosts& hosts) {
    // The id is percent-encoded before it becomes the key's query value.
    return ServiceAddress(hosts.vbox7Service,
                          "/etc/ext.do?key=" + PercentEncode(Vbox7ClipId(link)));
}

std::string Vbox7MediaOfAnswer(std::string_view answer) {
    return "http://" + TextBetween(answer, "&flv_addr=", "&jpg_addr");
}

std::string MnogozleXmlAddressOfPage(std::string_view page) {
    return TextBetween(page, "xml_url = \"", "\"");
}

std::string MnogozleMediaOfXml(std::string_view xml) {
    return TextBetween(xml, "<playVideo>", "</playVideo>");
}

std::string VboxVideoIdOfPage(std::string_view page) {
    return TextBetween(page, "&amp;videoID=", "&amp;");
}

std::string VboxPlayerAddress(std::string_view videoId, const SiteHosts& hosts) {
    return ServiceAddress(hosts.vboxPlayer, "/extras/player/play.php?id=" + PercentEncode(videoId));
}

std::string VboxMediaOfAnswer(std::string_view answer) {
    return TextBetween(answer, "<clip url=\"", "\"");
}

std::string SportalMediaOfPage(std::string_view page) {
    return TextBetween(page, "video_file_0=", "&");
}

std::string MqstoFileOfPage(std::string_view page) {
    return TextBetween(page, "pl.swf?file=", "&image=");
}

std::string MqstoMediaAddress(std::string_view file, const SiteHosts& hosts) {
    return ServiceAddress(hosts.mqstoVideo, "/video/" + EscapePathText(file));
}

std::optional<std::string> FindMediaAddress(SiteKind kind, std::string_view link,
                                            const SiteHosts& hosts, const PageFetcher& fetch) {
    // Site pages are read as UTF-8; only Vbox7's service answer is read with TextEncoding::Ansi.
    const auto page = [&fetch](std::string_view address) {
        return fetch.Page(address, TextEncoding::Utf8);
    };
    switch (kind) {
    case SiteKind::Vbox7:
        // Vbox7 needs no page fetch, because its service address comes from the link alone, and
        // its result is returned with no emptiness check.
        return Vbox7MediaOfAnswer(fetch.Page(Vbox7ServiceAddress(link, hosts), TextEncoding::Ansi));
    case SiteKind::Mnogozle: {
        const std::string xmlAddress = MnogozleXmlAddressOfPage(page(link));
        // Returning here saves the second fetch, which would otherwise go to an empty address.
        if (xmlAddress.empty())
            return std::nullopt;
        return MnogozleMediaOfXml(page(xmlAddress));
    }
    case SiteKind::Vbox: {
        const std::string videoId = VboxVideoIdOfPage(page(link));
        if (videoId.empty())
            return std::nullopt;
        return VboxMediaOfAnswer(page(VboxPlayerAddress(videoId, hosts)));
    }
    case SiteKind::Sportal: {
        std::string media = SportalMediaOfPage(page(link));
        if (media.empty())
            return std::nullopt;
        return media;
    }
    case SiteKind::Mqsto: {
        const std::string file = MqstoFileOfPage(page(link));
        if (file.empty())
            return std::nullopt;
        // The file is escaped as path text instead of being percent-encoded as a query value, so
        // its "/" separators survive.
        return MqstoMediaAddress(file, hosts);
    }
    }
    // Reached for any kind the switch does not name.
    return std::nullopt;
}

std::string TitleOfPage(std::string_view page, bool isDirect, SiteKind kind) {
    const std::optional<TitleMarkers> markers = TitleMarkersOf(isDirect, kind);
    if (!markers)
        return {};
    return CleanFileName(TextBetween(page, markers->start, markers->end));
}

std::string ClipTitle(std::string_view link, bool isDirect, SiteKind kind,
                      const PageFetcher& fetch) {
    // An unknown kind has no markers: its page is not even fetched.
    if (!TitleMarkersOf(isDirect, kind))
        return {};
    return TitleOfPage(fetch.Page(link, TextEncoding::Utf8), isDirect, kind);
}

std::string FileStem(std::string_view title) {
    std::string stem = CleanFileName(title);
    if (stem.empty())
        stem = "video";
    return stem;
}

// A linear search of kQualityFormats: the index it finds is the slot used by QualityList's enabled
// and urls and by ConfirmQuality. When a format number appears twice, the first slot wins.
int QualitySlot(std::int64_t formatNumber) {
    for (std::size_t slot = 0; slot < kQualityFormats.size(); ++slot)
        if (kQualityFormats[slot].formatNumber == formatNumber)
            return static_cast<int>(slot);
    return -1;
}

std::string FormatMapOfPage(std::string_view page) {
    // The text is decoded after the cut, so an encoded "&" inside the map cannot end it early.
    return PercentDecode(TextBetween(page, "fmt_url_map=", "&"));
}

std::string FetchFormatMap(std::string_view link, const PageFetcher& fetch) {
    return FormatMapOfPage(fetch.Page(link, TextEncoding::Utf8));
}

QualityList ReadFormatMap(std::string_view formatMap) {
    QualityList list;
    std::size_t itemStart = 0;
    while (true) {
        const std::size_t comma = formatMap.find(',', itemStart);
        // After the last comma, comma is npos and npos - itemStart is still huge, so substr takes
        // the rest of the map.
        const std::string_view item = formatMap.substr(itemStart, comma - itemStart);

        const std::size_t bar = item.find('|');
        std::string_view address;
        if (bar != std::string_view::npos) {
            address = item.substr(bar + 1);
            address = address.substr(0, address.find('|'));
        }
        // When there is no bar, substr(0, npos) is the whole item, so the number is read from the
        // first field or from the whole item.
        const int slot = QualitySlot(ReadInteger(item.substr(0, bar)));
        if (slot >= 0) {
            list.enabled[static_cast<std::size_t>(slot)] = true;
            list.urls[static_cast<std::size_t>(slot)] = std::string(address);
            // selected follows the last known item in the map, not the best quality.
            list.selected = slot;
        }

        if (comma == std::string_view::npos)
            break;
        // A trailing comma leads to one more, empty item.
        itemStart = comma + 1;
    }
    return list;
}

bool ConfirmQuality(const QualityUrls& urls, int selectedSlot, std::string& chosenMediaUrl,
                    std::string& mediaExtension) {
    // -1, which QualitySlot gives for an unknown format, fails here and leaves both outputs
    // untouched.
    if (selectedSlot < 0 || static_cast<std::size_t>(selectedSlot) >= kQualityCount)
        return false;
    const auto slot = static_cast<std::size_t>(selectedSlot);
    if (kQualityFormats[slot].hd)
        mediaExtension = std::string(kHdExtension);
    // The address can be empty when the map's item had no "|" field; the result is still true.
    chosenMediaUrl = urls[slot];
    return true;
}

} // namespace tarnix
