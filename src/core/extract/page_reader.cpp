#include "core/extract/page_reader.hpp"

#include "core/formats/html_media.hpp"
#include "core/formats/media_type.hpp"
#include "core/net/content_type.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"

namespace tarnix {
namespace {

// The value of `name` (case-insensitive) among "; "-separated parameters,
// quotes removed; nothing when absent.
std::optional<std::string> Parameter(std::string_view header, std::string_view name) {
    std::size_t at = 0;
    while (at < header.size()) {
        // The parameter's name, after blanks and the separator.
        at = header.find_first_not_of(" \t;", at);
        if (at == std::string_view::npos)
            break;
        const auto equals = header.find_first_of("=;", at);
        const std::string_view key = TrimSpaces(header.substr(at, equals - at));
        if (equals == std::string_view::npos || header[equals] == ';') {
            at = equals;
            continue;
        }
        std::size_t value = header.find_first_not_of(" \t", equals + 1);
        if (value == std::string_view::npos)
            value = header.size();
        std::string text;
        if (value < header.size() && header[value] == '"') {
            std::size_t i = value + 1;
            for (; i < header.size() && header[i] != '"'; ++i) {
                if (header[i] == '\\' && i + 1 < header.size())
                    ++i;
                text += header[i];
            }
            at = i + 1;
        } else {
            const auto end = header.find(';', value);
            text = std::string(TrimSpaces(header.substr(value, end - value)));
            at = end;
        }
        if (EqualsIgnoreAsciiCase(key, name))
            return text;
    }
    return std::nullopt;
}

// The last piece of a name that may hold a path ("a/b\\c.mp4" -> "c.mp4").
std::string_view LastPiece(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// "clip.mp4" -> "clip"; a name without a dot (or only a leading one) stays.
std::string StemOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// What a browser would send for media the page (or the link itself) led
// to: its agent, the page's address as Referer (none for a link that is the
// media itself) and the cookies the answer set.
void AsABrowser(MediaChoice& choice, std::string_view page, const WebAnswer& answer) {
    choice.userAgent = std::string(kBrowserUserAgent);
    if (choice.referer.empty())
        choice.referer = std::string(page);
    if (choice.pageCookies.empty())
        choice.pageCookies = answer.cookies;
}

// A Smooth Streaming or HDS manifest, or an address that names one.
std::string UnsupportedFormatOfAnswer(std::string_view address, const WebAnswer& answer) {
    std::string format = UnsupportedStreamFormat(address, answer.contentType);
    if (format.empty() && !answer.bodySkipped)
        format = UnsupportedManifestFormat(answer.body);
    return format;
}

LinkReading Found(std::string_view address, MediaChoice choice, std::string fileName) {
    LinkReading reading;
    reading.info.pageAddress = std::string(address);
    reading.info.title = StemOf(fileName);
    reading.info.fileName = std::move(fileName);
    reading.info.choices.push_back(std::move(choice));
    return reading;
}

} // namespace

std::string DispositionFileName(std::string_view header) {
    std::string name;
    if (const auto extended = Parameter(header, "filename*")) {
        // charset'language'percent-encoded; only UTF-8 (and ASCII) are read.
        const auto first = extended->find('\'');
        const auto second =
            first == std::string::npos ? std::string::npos : extended->find('\'', first + 1);
        if (second != std::string::npos) {
            const std::string charset = AsciiLower(extended->substr(0, first));
            if (charset == "utf-8" || charset == "us-ascii")
                name = PercentDecode(std::string_view(*extended).substr(second + 1));
        }
    }
    if (name.empty())
        if (const auto plain = Parameter(header, "filename"))
            name = *plain;
    // Bytes that are no UTF-8 (a Latin-1 name) become U+FFFD.
    std::string cleaned = CleanFileName(LastPiece(DecodeText(name, TextEncoding::Utf8)));
    // "." and ".." name no file; a leading dot would hide it.
    while (!cleaned.empty() && cleaned.front() == '.')
        cleaned.erase(0, 1);
    return cleaned;
}

LinkReading ReadWebPage(std::string_view link, const PageFetcher& fetch, const SiteHosts& hosts) {
    if (!IsWebAddress(link))
        return FailedReading(MakeReason(ReasonCode::NotAWebAddress));
    RequestOptions request;
    request.skipMediaBody = true;
    request.userAgent = std::string(kBrowserUserAgent);
    const WebAnswer answer = fetch.Answer(link, request);
    if (!answer.completed)
        return FailedReading(FetchReason(ReasonCode::PageFailed, answer.failure, answer.status));
    if (!answer.Ok())
        return FailedReading(
            FetchReason(ReasonCode::PageRefused, FetchError::Refused, answer.status));
    const std::string address =
        answer.finalAddress.empty() ? std::string(link) : answer.finalAddress;
    if (const std::string format = UnsupportedFormatOfAnswer(address, answer); !format.empty())
        return FailedReading(MakeReason(ReasonCode::UnsupportedFormat, format));

    const bool media = IsMediaContentType(answer.contentType) &&
                       StreamKindOf(answer.contentType, {}) == MediaKind::File;
    if (media || IsBinaryContentType(answer.contentType)) {
        std::string fileName = DispositionFileName(answer.contentDisposition);
        if (fileName.empty())
            fileName = CleanFileName(LastPathSegment(address));
        if (!media && KnownMediaExtension(fileName).empty())
            return FailedReading(MakeReason(ReasonCode::FileNotVideo));
        MediaChoice choice =
            MakeMediaChoice(address, media ? answer.contentType : std::string(), 0);
        if (!media)
            choice.extension = KnownMediaExtension(fileName);
        choice.label = TypeLabel(MediaKind::File, choice.extension);
        AsABrowser(choice, {}, answer);
        return Found(address, std::move(choice), std::move(fileName));
    }
    MediaKind stream = StreamKindOf(answer.contentType, {});
    if (stream == MediaKind::File && LooksLikeHlsPlaylist(answer.body))
        stream = MediaKind::Hls;
    if (stream == MediaKind::File && LooksLikeDashManifest(answer.body))
        stream = MediaKind::Dash;
    if (stream != MediaKind::File) {
        MediaChoice choice = MakeMediaChoice(address, {}, 0);
        choice.kind = stream;
        choice.manifest = std::make_shared<const WebAnswer>(answer);
        choice.extension = "mp4";
        choice.label = TypeLabel(stream, choice.extension);
        AsABrowser(choice, {}, answer);
        return Found(address, std::move(choice), CleanFileName(LastPathSegment(address)));
    }
    if (answer.bodySkipped)
        return FailedReading(MakeReason(ReasonCode::NoVideoOnPage));
    LinkReading reading = ReadHtmlMedia(answer.body, address, hosts);
    // Every clip's media and subtitle files are asked for as a browser asks.
    const auto asABrowser = [&](MediaInfo& clip) {
        for (MediaChoice& choice : clip.choices)
            AsABrowser(choice, address, answer);
        for (SubtitleSource& source : clip.subtitles) {
            source.userAgent = std::string(kBrowserUserAgent);
            source.referer = address;
            source.pageCookies = answer.cookies;
        }
    };
    asABrowser(reading.info);
    for (MediaInfo& clip : reading.moreClips)
        asABrowser(clip);
    return reading;
}

} // namespace tarnix
