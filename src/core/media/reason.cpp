/*
 * Turns a Reason into words by finding its code's row in a table of language keys and English
 * templates, then filling the template's %X marks from smaller tables of fetch errors, stream
 * failures, stream pieces and site failures. PhraseReason sends each key with its English text to
 * a ReasonText callback. EnglishReason passes a callback that returns the English unchanged. Rows
 * with an empty key skip the callback, so their English is used as it stands. ReasonKeys walks the
 * same tables to list each distinct key once, and ReasonWeight and ReasonStandsAlone look at the
 * code alone.
 */
#include "core/media/reason.hpp"

#include <algorithm>
#include <ostream>
#include <utility>

namespace tarnix {
namespace {

// One row per ReasonCode. An empty key, as for Stream and FfmpegSaid, means the template is used
// untranslated. The detail pair is chosen only when both detailKey and the reason's detail are
// non-empty.
struct CodeRow {
    ReasonCode code;
    std::string_view key;
    std::string_view english;
    // The words when there are outside words to add (%D); none: the same.
    std::string_view detailKey = {};
    std::string_view detailEnglish = {};
};

// PhraseReason searches this table in order and takes the first row with the reason's code. A code
// without a row, such as ReasonCode::None, phrases as an empty string.
constexpr CodeRow kCodes[] = {
    {ReasonCode::Stopped, "Why stopped", "stopped"},
    {ReasonCode::NoMedia, "Why no media", "no media found"},
    {ReasonCode::NoVideoOnPage, "Why no video on page", "no video found on the page"},
    {ReasonCode::PagesNotInThisBuild, "Why no pages",
     "reading web pages is not part of this build"},
    {ReasonCode::UnsupportedFormat, "Why unsupported format", "%D is not supported"},
    {ReasonCode::NotAWebAddress, "Why no web address", "the link is no web address"},
    {ReasonCode::FileNotVideo, "Why not a video", "the link is a file, not a video"},
    {ReasonCode::PageFailed, "Why page failed", "the page failed: %C"},
    {ReasonCode::PageRefused, "Why page refused", "the page failed: the server answered %N"},
    {ReasonCode::NotAVbox7Clip, "Why no Vbox7 clip", "the link names no Vbox7 clip"},
    {ReasonCode::ServiceFailed, "Why service failed", "the Vbox7 service failed: %C"},
    {ReasonCode::ServiceRefused, "Why service refused", "the Vbox7 service answered %N"},
    {ReasonCode::ServiceUnreadable, "Why service unreadable",
     "the Vbox7 service gave an unreadable answer"},
    {ReasonCode::NotAvailable, "Why not available", "the clip is not available",
     "Why not available said", "the clip is not available: %D"},
    {ReasonCode::Blocked, "Why blocked", "the clip is blocked in your country"},
    {ReasonCode::Protected, "Why protected", "the video is protected (DRM)"},
    {ReasonCode::LiveStream, "Why live", "live streams are not supported"},
    {ReasonCode::NotStartedYet, "Why not started", "the stream has not started yet"},
    {ReasonCode::Stream, "", "%S", "Why stream value", "%S (its %D cannot be read)"},
    {ReasonCode::NoSuchQuality, "Why no such quality",
     "the stream has no quality \"%D\" (it has %M)"},
    {ReasonCode::ToolMissing, "Why no yt-dlp", "yt-dlp is not installed"},
    {ReasonCode::ToolCannotStart, "Why yt-dlp cannot start", "yt-dlp cannot be started"},
    {ReasonCode::ToolTooOld, "Why yt-dlp too old",
     "yt-dlp %D is too old (2023.03.04 or newer is needed)"},
    {ReasonCode::ToolWebOnly, "Why yt-dlp web only", "yt-dlp reads only web addresses"},
    {ReasonCode::ToolTimedOut, "Why yt-dlp too long", "yt-dlp took too long"},
    {ReasonCode::ToolFailed, "Why yt-dlp failed", "yt-dlp failed", "Why yt-dlp said",
     "yt-dlp failed: %D"},
    {ReasonCode::ToolUnreadable, "Why yt-dlp unreadable", "yt-dlp gave an unreadable answer"},
    {ReasonCode::ToolFoundNothing, "Why yt-dlp found nothing", "yt-dlp found no video"},
    {ReasonCode::ToolSavedNothing, "Why nothing to download", "nothing to download"},
    {ReasonCode::FragmentFailed, "Why piece failed", "%P could not be fetched: %C"},
    {ReasonCode::KeyNotSixteenBytes, "Why key size", "a key of the stream is not 16 bytes long"},
    {ReasonCode::NotDecrypted, "Why not decrypted", "%P does not decrypt with its key"},
    {ReasonCode::NoTracks, "Why no tracks", "the stream has no tracks"},
    {ReasonCode::NoFragments, "Why no fragments", "%T has no fragments"},
    {ReasonCode::NoWebAddress, "Why no address", "%P has no web address"},
    {ReasonCode::KeyNoWebAddress, "Why key no address", "the key of %P has no web address"},
    {ReasonCode::EmptyRange, "Why empty range", "%P has an empty byte range"},
    {ReasonCode::TrackNotCreated, "Why cannot create", "cannot create %D"},
    {ReasonCode::TrackNotWritten, "Why cannot write", "cannot write %D"},
    {ReasonCode::CannotStartRequest, "Why no request", "libcurl could not start a request"},
    {ReasonCode::NothingToRemux, "Why nothing to remux", "there is nothing to remux"},
    {ReasonCode::BadOutputName, "Why bad output name", "the output name is not a plain file name"},
    {ReasonCode::FfmpegMissing, "Why no ffmpeg", "ffmpeg is not installed"},
    {ReasonCode::FfmpegCannotStart, "Why ffmpeg cannot start", "ffmpeg could not be started"},
    {ReasonCode::FfmpegFailed, "Why ffmpeg failed", "ffmpeg failed (exit %N)", "Why ffmpeg said",
     "ffmpeg failed (exit %N): %D"},
    {ReasonCode::FfmpegSaid, "", "%D"},
    {ReasonCode::FfmpegLeftNothing, "Why ffmpeg left nothing", "ffmpeg left no file"},
    {ReasonCode::FfmpegTookPart, "Why ffmpeg took part", "ffmpeg did not take the whole stream"},
    {ReasonCode::RemuxEnded, "Why remux ended", "the remux has ended"},
    {ReasonCode::NoWorkFolder, "Why no work folder", "there is no work folder"},
    {ReasonCode::OutputNameTaken, "Why output name taken",
     "the output name is taken by a work file"},
    {ReasonCode::SubtitlesFailed, "Why subtitles failed", "the subtitles could not be fetched: %C"},
    {ReasonCode::SubtitlesUnreadable, "Why subtitles unreadable",
     "the subtitles could not be read: %D"},
    {ReasonCode::SubtitlePlaylistUnreadable, "Why subtitle playlist unreadable",
     "the subtitles' playlist could not be read: %S"},
    {ReasonCode::SubtitleSegmentUnreadable, "Why subtitle segment unreadable",
     "piece %N of the subtitles could not be read: %D"},
    {ReasonCode::SubtitlesUnsupported, "Why subtitles unsupported",
     "these subtitles are not supported: %D"},
    {ReasonCode::SubtitlesNotWritten, "Why subtitles not written", "cannot write %D"},
};

// The words that fill a %C mark. Busy and Refused hold %N, which FetchWords fills with the status.
struct FetchRow {
    FetchError error;
    std::string_view key;
    std::string_view english;
};

// FetchError::None has no row, so a reason without a fetch error gives empty %C words.
constexpr FetchRow kFetchErrors[] = {
    {FetchError::CannotStart, "Why cannot start", "cannot start a request"},
    {FetchError::Stopped, "Why stopped", "stopped"},
    {FetchError::UnknownHost, "Why host unknown", "the host is unknown"},
    {FetchError::CannotConnect, "Why cannot connect", "could not connect"},
    {FetchError::TimedOut, "Why timed out", "it timed out"},
    {FetchError::Stalled, "Why stalled", "no data came for too long"},
    {FetchError::Untrusted, "Why untrusted", "the server's certificate is not trusted"},
    {FetchError::Tls, "Why secure connection", "the secure connection failed"},
    {FetchError::Broken, "Why broken", "the connection broke"},
    {FetchError::EndedEarly, "Why ended early", "the answer ended early"},
    {FetchError::TooLarge, "Why too large", "the answer is larger than allowed"},
    {FetchError::Busy, "Why busy", "the server is busy (%N)"},
    {FetchError::Refused, "Why refused", "the server refused it (%N)"},
    {FetchError::NoData, "Why no data", "the server sent no data"},
    {FetchError::WrongRange, "Why wrong range",
     "the server sent other bytes than the range asked for"},
    {FetchError::ShortFile, "Why short file", "the file is shorter than the range asked for"},
    {FetchError::Other, "Why request failed", "the request failed"},
};

// The words that fill a %S mark. StreamFailure::None has no row and gives empty words.
struct StreamRow {
    StreamFailure failure;
    std::string_view key;
    std::string_view english;
};

// "Why live" repeats a key of kCodes with the same English, and ReasonKeys lists it once.
constexpr StreamRow kStreamFailures[] = {
    {StreamFailure::NotAManifest, "Why not a manifest", "not a stream manifest"},
    {StreamFailure::Encrypted, "Why encrypted", "the stream is encrypted (DRM)"},
    {StreamFailure::Live, "Why live", "live streams are not supported"},
    {StreamFailure::NoPlayableVariant, "Why no variant", "the stream has no playable variant"},
    {StreamFailure::TooLarge, "Why manifest too large", "the stream manifest is too large"},
    {StreamFailure::FetchFailed, "Why manifest failed", "the stream manifest could not be fetched"},
    {StreamFailure::UnsafeAddress, "Why unsafe address",
     "the stream names an address that is not http or https"},
};

// A page or service that could not be had says why in words of the site's
// own ("the page was not found (404)") rather than "the page failed: ...";
// a row here comes before the words of the code.
struct SiteRow {
    FetchError error;
    // A nonzero status matches only for the page codes, never for ServiceFailed.
    long status; // 0: any
    std::string_view key;
    std::string_view english;
};

// Stalled shares TimedOut's key and both 404 and 410 share one key. ReasonKeys keeps only the
// first of each.
constexpr SiteRow kSiteFailures[] = {
    {FetchError::UnknownHost, 0, "Why site unknown", "the site's name is unknown (DNS)"},
    {FetchError::CannotConnect, 0, "Why site refused", "the site refused the connection"},
    {FetchError::TimedOut, 0, "Why site silent", "the site did not answer in time"},
    {FetchError::Stalled, 0, "Why site silent", "the site did not answer in time"},
    {FetchError::Refused, 404, "Why page not found", "the page was not found (%N)"},
    {FetchError::Refused, 410, "Why page not found", "the page was not found (%N)"},
};

// The site's own row for a page or service that failed, if it has one.
const SiteRow* SiteFailure(const Reason& reason) {
    // ServiceRefused and SubtitlesFailed are not in this test, so they never take site words.
    const bool page =
        reason.code == ReasonCode::PageFailed || reason.code == ReasonCode::PageRefused;
    if (!page && reason.code != ReasonCode::ServiceFailed)
        return nullptr;
    // The first matching row in table order wins.
    for (const SiteRow& row : kSiteFailures) {
        // A service's error status is the service's, not a missing page.
        if (row.error == reason.fetch && (row.status == 0 || (page && row.status == reason.status)))
            return &row;
    }
    return nullptr;
}

// Read by position: 0 a fragment, 1 the init section, 2 a key, 3 the video track, 4 the audio
// track, 5 the whole stream. Reordering the rows changes the words of TrackWords and PieceWords.
constexpr ReasonKey kPieces[] = {
    {"Why fragment", "fragment %I of %T"},  {"Why init section", "the init section of %T"},
    {"Why a key", "a key of the stream"},   {"Why video track", "the video track"},
    {"Why audio track", "the audio track"}, {"Why the stream", "the stream"},
};

// The template with each %X mark that `values` names replaced, in one pass:
// a value that holds a mark keeps it as it is.
std::string Fill(std::string_view pattern,
                 const std::vector<std::pair<char, std::string>>& values) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' as the last character, or before a letter that `values` does not name, is copied
        // literally, so "%Z" stays "%Z".
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            // The first pair with the letter wins, so a later duplicate letter is never used.
            const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) {
                return v.first == pattern[i + 1];
            });
            if (value != values.end()) {
                // The inserted text is not scanned again, so a detail that holds "%N" appears with
                // the mark as written.
                out += value->second;
                // Skips the mark's letter, which the value replaces.
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

std::string Text(ReasonText text, std::string_view key, std::string_view english) {
    // The callback never sees an empty key: such a row's English is returned directly.
    return key.empty() ? std::string(english) : text(key, english);
}

std::string TrackWords(TrackKind track, ReasonText text) {
    // Any kind other than Video or Audio, which is Muxed in the shown enum, reads as "the stream".
    const ReasonKey& row = track == TrackKind::Video   ? kPieces[3]
                           : track == TrackKind::Audio ? kPieces[4]
                                                       : kPieces[5];
    return Text(text, row.key, row.english);
}

std::string PieceWords(const StreamPlace& place, ReasonText text) {
    // A negative fragment means a key, and its words hold no fragment number or track.
    if (place.fragment < 0)
        return Text(text, kPieces[2].key, kPieces[2].english);
    // Fragment 0 is the init section. For example, place {Audio, 2} gives "fragment 2 of the audio
    // track".
    const ReasonKey& row = place.fragment == 0 ? kPieces[1] : kPieces[0];
    return Fill(Text(text, row.key, row.english),
                {{'I', std::to_string(place.fragment)}, {'T', TrackWords(place.track, text)}});
}

std::string FetchWords(FetchError error, long status, ReasonText text) {
    for (const FetchRow& row : kFetchErrors) {
        if (row.error == error)
            return Fill(Text(text, row.key, row.english), {{'N', std::to_string(status)}});
    }
    // An error without a row gives empty text, so a %C mark turns into nothing.
    return {};
}

std::string StreamWords(StreamFailure failure, ReasonText text) {
    for (const StreamRow& row : kStreamFailures)
        if (row.failure == failure)
            return Text(text, row.key, row.english);
    return {};
}

// Ignores the key. As a plain function it fits the ReasonText function pointer, which cannot hold
// a capturing lambda.
std::string English(std::string_view, std::string_view english) {
    return std::string(english);
}

} // namespace

// Fetch, status, stream, place and more keep their defaults.
Reason MakeReason(ReasonCode code, std::string detail) {
    Reason reason;
    reason.code = code;
    reason.detail = std::move(detail);
    return reason;
}

// Detail, stream and place keep their defaults, so no detail template is chosen.
Reason FetchReason(ReasonCode code, FetchError fetch, long status) {
    Reason reason;
    reason.code = code;
    reason.fetch = fetch;
    reason.status = status;
    return reason;
}

Reason StreamReason(StreamFailure failure) {
    Reason reason;
    // No failure gives an empty Reason whose Empty() is true, not a Stream code.
    if (failure == StreamFailure::None)
        return reason;
    reason.code = ReasonCode::Stream;
    reason.stream = failure;
    return reason;
}

// Higher is more telling: a reader's Blocked (2) outweighs NoVideoOnPage (1), which outweighs
// NoMedia or None (0).
int ReasonWeight(const Reason& reason) {
    switch (reason.code) {
    case ReasonCode::None:
    case ReasonCode::NoMedia:
        return 0;
    // yt-dlp finding nothing tells no more than the page reader before it.
    case ReasonCode::NoVideoOnPage:
    case ReasonCode::ToolFoundNothing:
        return 1;
    default:
        return 2;
    }
}

bool ReasonStandsAlone(const Reason& reason) {
    switch (reason.code) {
    // A transfer that began and broke: the run's own words come first.
    case ReasonCode::FragmentFailed:
    case ReasonCode::NotDecrypted:
    case ReasonCode::TrackNotCreated:
    case ReasonCode::TrackNotWritten:
    case ReasonCode::CannotStartRequest:
    case ReasonCode::ToolFailed:
    case ReasonCode::ToolTimedOut:
    case ReasonCode::NothingToRemux:
    case ReasonCode::FfmpegCannotStart:
    case ReasonCode::FfmpegFailed:
    case ReasonCode::FfmpegSaid:
    case ReasonCode::FfmpegLeftNothing:
    case ReasonCode::FfmpegTookPart:
    case ReasonCode::RemuxEnded:
    // An empty reason says nothing by itself.
    case ReasonCode::None:
        return false;
    default:
        // Every other code, including codes added later, counts as standing alone.
        return true;
    }
}

std::string PhraseReason(const Reason& reason, ReasonText text) {
    const auto row = std::find_if(std::begin(kCodes), std::end(kCodes),
                                  [&](const CodeRow& r) { return r.code == reason.code; });
    if (row == std::end(kCodes))
        return {};
    // Site words take precedence over the detail template and the plain one.
    const SiteRow* site = SiteFailure(reason);
    // Both sides must be non-empty. ToolFailed with an empty detail falls back to "yt-dlp failed".
    const bool detailed = !row->detailKey.empty() && !reason.detail.empty();
    const std::string words = site != nullptr ? Text(text, site->key, site->english)
                              : detailed      ? Text(text, row->detailKey, row->detailEnglish)
                                              : Text(text, row->key, row->english);
    // Every mark's value is built on each call, used or not. For example, FragmentFailed with
    // place {Video, 3}, Refused and 404 gives "fragment 3 of the video track could not be fetched:
    // the server refused it (404)".
    return Fill(words, {{'C', FetchWords(reason.fetch, reason.status, text)},
                        {'S', StreamWords(reason.stream, text)},
                        {'P', PieceWords(reason.place, text)},
                        {'T', TrackWords(reason.place.track, text)},
                        {'N', std::to_string(reason.status)},
                        {'M', reason.more},
                        {'D', reason.detail}});
}

std::string EnglishReason(const Reason& reason) {
    return PhraseReason(reason, &English);
}

std::ostream& operator<<(std::ostream& out, const Reason& reason) {
    return out << EnglishReason(reason);
}

const std::vector<ReasonKey>& ReasonKeys() {
    // Built once on the first call. C++ runs a function-local static's initialiser only once, even
    // across threads.
    static const std::vector<ReasonKey> keys = [] {
        std::vector<ReasonKey> all;
        // Skips empty keys and repeated keys, keeping the English text of the first occurrence.
        const auto add = [&all](std::string_view key, std::string_view english) {
            if (key.empty())
                return;
            for (const ReasonKey& known : all)
                if (known.key == key)
                    return;
            all.push_back({key, english});
        };
        // The table order here decides which English a shared key keeps: kCodes comes first, so
        // "Why stopped" keeps its kCodes text.
        for (const CodeRow& row : kCodes) {
            add(row.key, row.english);
            add(row.detailKey, row.detailEnglish);
        }
        for (const SiteRow& row : kSiteFailures)
            add(row.key, row.english);
        for (const FetchRow& row : kFetchErrors)
            add(row.key, row.english);
        for (const StreamRow& row : kStreamFailures)
            add(row.key, row.english);
        for (const ReasonKey& row : kPieces)
            add(row.key, row.english);
        return all;
    }();
    return keys;
}

} // namespace tarnix
