/*
 * Fetches subtitles for a saved video and writes them as SRT. SaveWebSubtitles walks the sources
 * that ChooseSubtitles picks for the preferred languages. It fetches each one with the source's
 * own request through a copy of the PageFetcher whose bodies are capped at 16 MiB. It reads
 * WebVTT, TTML or an HLS rendition's WebVTT segments into merged cues and writes them atomically
 * beside the video or where the user says. HlsVideoStartMs reads the video's first presentation
 * time from its first TS segment, so HLS cues follow the video's clock. FetchSubtitles instead
 * runs an external tool and moves the file it names.
 */
#include "core/run/subtitles.hpp"

#include "core/config/lang.hpp"
#include "core/formats/m3u8.hpp"
#include "core/formats/mpegts_time.hpp"
#include "core/media/manifest_limits.hpp"
#include "core/net/http.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/stream/manifest.hpp"
#include "core/stream/stream_download.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <chrono>

namespace tarnix {
namespace {

constexpr std::string_view kSubtitleTool = "tarnixsubs";
// The tool's answer when it has no subtitles for the link; any other answer must be a plain ".srt"
// file name.
constexpr std::string_view kNoSubtitles = "No";
constexpr std::string_view kSubtitleFilter = "SRT (*.srt)|*.srt";
// The subtitle tool is ended after this long; the download goes on without.
constexpr auto kSubtitleToolLimit = std::chrono::seconds(60);
// The tool's output is cut to 64 KiB as it is read, so a tool that writes without end cannot grow
// it further.
constexpr std::size_t kSubtitleAnswerLimit = 64 * 1024;

// A path is handed to the system as a C string: one that holds a NUL would
// name another file than it says, so it names none.
std::string WholePath(std::string path) {
    if (path.find('\0') != std::string::npos)
        path.clear();
    return path;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A subtitle file (or all segments of one rendition together) larger than
// this is no subtitle file.
constexpr std::size_t kMaxSubtitleBytes = std::size_t{16} * 1024 * 1024;

// The request of a source, as the reader found it.
RequestOptions RequestOf(const SubtitleSource& source) {
    // Headers, referer and cookies pass through as the source carries them; only an empty user
    // agent is replaced by the browser one.
    RequestOptions request;
    request.headers = source.headers;
    request.referer = source.referer;
    request.cookies = source.cookies;
    request.pageCookies = source.pageCookies;
    request.userAgent =
        source.userAgent.empty() ? std::string(kBrowserUserAgent) : source.userAgent;
    return request;
}

// One file's bytes, or why there are none.
struct Fetched {
    std::string body;
    std::string address; // final
    Reason failure;
    bool stopped = false;
};

Fetched FetchFile(const std::string& address, const SubtitleSource& source,
                  const PageFetcher& fetch) {
    Fetched fetched;
    HttpLimits limits = fetch.Limits();
    // The caller's limits are kept, but the body is capped at 16 MiB; the bounded fetcher shares
    // the caller's stop, so a stop still ends this request.
    limits.maxBodyBytes = std::min(limits.maxBodyBytes, kMaxSubtitleBytes);
    const PageFetcher bounded(fetch.Stop(), limits);
    WebAnswer answer = bounded.Answer(address, RequestOf(source));
    // A stop is checked first, so an answer broken off by it reads as stopped rather than as a
    // failure.
    if (fetch.Stopped() || answer.failure == FetchError::Stopped) {
        fetched.stopped = true;
        return fetched;
    }
    if (!answer.completed) {
        fetched.failure = FetchReason(ReasonCode::SubtitlesFailed, answer.failure, answer.status);
        return fetched;
    }
    // The request completed but its status is not a success: it counts as refused, and that status
    // is kept in the reason.
    if (!answer.Ok()) {
        fetched.failure =
            FetchReason(ReasonCode::SubtitlesFailed, FetchError::Refused, answer.status);
        return fetched;
    }
    fetched.body = std::move(answer.body);
    // The address after redirects when the answer gives one, else the one asked; it is what
    // ReadMediaPlaylist is given with the body.
    fetched.address = answer.finalAddress.empty() ? address : answer.finalAddress;
    return fetched;
}

// An HLS subtitle rendition: its media playlist and each WebVTT segment.
// The cues of a segment with a timestamp map are moved onto the video's
// clock: the saved file starts at the video's first presentation time
// (ffmpeg's remux starts the file there), `videoStartMs`; without it, the
// first segment's map names the start (the MPEG-TS time packagers write for
// the stream's start).
SubtitleFetch FetchHlsCues(const SubtitleSource& source, const PageFetcher& fetch,
                           std::optional<std::int64_t> firstMediaMs) {
    SubtitleFetch result;
    const Fetched playlistFile = FetchFile(source.address, source, fetch);
    if (playlistFile.stopped || !playlistFile.failure.Empty()) {
        result.stopped = playlistFile.stopped;
        result.failure = playlistFile.failure;
        return result;
    }
    const MediaPlaylist playlist = ReadMediaPlaylist(playlistFile.body, playlistFile.address);
    if (playlist.failure != StreamFailure::None) {
        result.failure = StreamReason(playlist.failure);
        result.failure.code = ReasonCode::SubtitlePlaylistUnreadable;
        return result;
    }
    // The size limit covers all segments together, not each one: eight segments of 2 MiB reach
    // exactly 16 MiB and pass, and a ninth fails the whole rendition.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < playlist.segments.size(); ++i) {
        const Fetched segment = FetchFile(playlist.segments[i].address, source, fetch);
        if (segment.stopped || !segment.failure.Empty()) {
            result.stopped = segment.stopped;
            result.failure = segment.failure;
            // Any failure empties the cues, so a rendition is written whole or not at all.
            result.cues.clear();
            return result;
        }
        bytes += segment.body.size();
        if (bytes > kMaxSubtitleBytes) {
            result.failure = FetchReason(ReasonCode::SubtitlesFailed, FetchError::TooLarge, 0);
            result.cues.clear();
            return result;
        }
        CueReading reading = ReadWebVtt(segment.body);
        if (!reading.Ok()) {
            result.failure = MakeReason(ReasonCode::SubtitleSegmentUnreadable, reading.failure);
            // The status field carries the 1-based number of the unreadable segment: the third
            // segment gives 3.
            result.failure.status = static_cast<long>(i + 1);
            result.cues.clear();
            return result;
        }
        if (reading.timestampMap) {
            // Without the video's start, the first segment that has a map sets it, and every later
            // segment is moved against that same value. The map's MPEG-TS time counts 90 kHz
            // ticks, so dividing by 90 gives milliseconds: 900000 gives 10000 ms.
            if (!firstMediaMs)
                firstMediaMs = reading.timestampMap->mpegTs / 90;
            ApplyTimestampMap(reading.cues, *reading.timestampMap, *firstMediaMs);
        }
        result.cues.insert(result.cues.end(), std::make_move_iterator(reading.cues.begin()),
                           std::make_move_iterator(reading.cues.end()));
    }
    MergeCues(result.cues);
    return result;
}

// Only what a file name may hold of a language tag from outside.
std::string SafeLanguage(std::string_view language) {
    std::string safe;
    for (const char c : language)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_')
            safe += c;
    // Other characters are dropped and the rest is cut to 35: "pt-BR; x" gives "pt-BRx".
    return safe.substr(0, 35);
}

} // namespace

std::string SubtitlePathForLanguage(std::string_view videoPath, std::string_view language) {
    std::string path = SubtitlePathFor(videoPath);
    const std::string safe = SafeLanguage(language);
    if (safe.empty())
        return path;
    // SubtitlePathFor always ends in ".srt", so four characters are cut before the tag is added:
    // "dir/Clip.mp4" and "en" give "dir/Clip.en.srt".
    path.resize(path.size() - 4); // ".srt"
    return path + "." + safe + ".srt";
}

std::vector<std::string> PreferredSubtitleLanguages(std::string_view setting,
                                                    std::string_view interfaceLanguage) {
    std::vector<std::string> languages = SubtitleLanguageList(setting);
    // A non-empty setting wins outright; otherwise the interface language comes first and English
    // is added unless that language already is English. "de-DE" gives de-DE then en, "en-GB" gives
    // only en-GB, and no language gives en.
    if (!languages.empty())
        return languages;
    if (!TrimSpaces(interfaceLanguage).empty())
        languages.emplace_back(TrimSpaces(interfaceLanguage));
    if (languages.empty() || PrimarySubtag(languages.front()) != "en")
        languages.emplace_back("en");
    return languages;
}

std::string SrtFileBytes(const std::vector<SubtitleCue>& cues) {
    return std::string(kByteOrderMark) + CuesToSrt(cues);
}

SubtitleFetch FetchSubtitleCues(const SubtitleSource& source, const PageFetcher& fetch,
                                std::optional<std::int64_t> videoStartMs) {
    SubtitleFetch result;
    // An unsupported source fails at once with the reader's note on it, without any request.
    if (source.format == SubtitleFormat::Unsupported) {
        result.failure = MakeReason(ReasonCode::SubtitlesUnsupported, source.unsupported);
        return result;
    }
    if (source.format == SubtitleFormat::HlsSegments)
        return FetchHlsCues(source, fetch, videoStartMs);
    const Fetched file = FetchFile(source.address, source, fetch);
    if (file.stopped || !file.failure.Empty()) {
        result.stopped = file.stopped;
        result.failure = file.failure;
        return result;
    }
    CueReading reading =
        source.format == SubtitleFormat::Ttml ? ReadTtml(file.body) : ReadWebVtt(file.body);
    if (!reading.Ok()) {
        result.failure = MakeReason(ReasonCode::SubtitlesUnreadable, reading.failure);
        return result;
    }
    MergeCues(reading.cues);
    result.cues = std::move(reading.cues);
    return result;
}

std::optional<std::int64_t> HlsVideoStartMs(const MediaChoice& choice, const PageFetcher& fetch) {
    // Only an HLS choice has a start to read; every failure on the way answers nullopt, and
    // FetchHlsCues then takes the first segment's map as the start.
    if (choice.kind != MediaKind::Hls)
        return std::nullopt;
    SubtitleSource asked; // the choice's own request, as a source carries it
    asked.headers = choice.headers;
    asked.referer = choice.referer;
    asked.cookies = choice.cookies;
    asked.pageCookies = choice.pageCookies;
    asked.userAgent = choice.userAgent;
    WebAnswer answer;
    // A manifest the choice already holds is reused; otherwise it is fetched and dressed as a
    // completed 200 answer for ReadStreamManifest.
    if (choice.manifest) {
        answer = *choice.manifest;
    } else {
        const Fetched fetched = FetchFile(choice.address, asked, fetch);
        if (!fetched.failure.Empty() || fetched.stopped)
            return std::nullopt;
        answer.completed = true;
        answer.status = 200;
        answer.body = fetched.body;
        answer.finalAddress = fetched.address;
    }
    const StreamManifest manifest = ReadStreamManifest(answer, choice.address);
    if (manifest.failure != StreamFailure::None || manifest.kind != ManifestKind::Hls)
        return std::nullopt;
    std::optional<MediaPlaylist> playlist = manifest.media;
    // A master playlist has no segments of its own: the variant that PickStreamChoice picks for
    // the choice is fetched, and an index outside the master's variants gives up.
    if (!playlist) {
        const auto picked = PickStreamChoice(manifest.choices, choice.variant);
        if (!picked || picked->source >= manifest.master.variants.size())
            return std::nullopt;
        const Fetched variant =
            FetchFile(manifest.master.variants[picked->source].address, asked, fetch);
        if (!variant.failure.Empty() || variant.stopped)
            return std::nullopt;
        playlist = ReadMediaPlaylist(variant.body, variant.address);
    }
    // fMP4 and encrypted segments are not read here.
    if (playlist->failure != StreamFailure::None || playlist->segments.empty() || playlist->init ||
        playlist->segments.front().key)
        return std::nullopt;
    // The first packets are enough: only the segment's head is asked for.
    constexpr std::int64_t kHeadBytes = 256 * 1024;
    const Fragment& first = playlist->segments.front();
    // A byte-range segment is read from its own offset, at most 256 KiB of it. With no range the
    // head is "bytes=0-262143"; offset 1000 with length 500 asks "bytes=1000-1499".
    const std::int64_t offset = first.range ? first.range->offset : 0;
    const std::int64_t length =
        first.range ? std::min(first.range->length, kHeadBytes) : kHeadBytes;
    asked.headers.push_back("Range: bytes=" + std::to_string(offset) + "-" +
                            std::to_string(offset + length - 1));
    const Fetched segment = FetchFile(first.address, asked, fetch);
    if (!segment.failure.Empty() || segment.stopped)
        return std::nullopt;
    const auto pts = FirstPresentationTime(segment.body);
    if (!pts)
        return std::nullopt;
    // The presentation time counts 90 kHz ticks; dividing by 90 gives milliseconds.
    return *pts / 90;
}

WebSubtitlesResult
SaveWebSubtitles(const std::vector<SubtitleSource>& sources,
                 const std::vector<std::string>& preferred, const std::string& videoPath,
                 SubtitleMode mode, DownloadFrontEnd& frontEnd, const PageFetcher& fetch,
                 const std::function<std::optional<std::int64_t>()>& videoStart) {
    WebSubtitlesResult result;
    // The outer optional tells whether videoStart was called and the inner one holds its answer,
    // so it runs at most once and only when an HLS source comes up.
    std::optional<std::optional<std::int64_t>> start; // asked once
    const std::vector<int> chosen = ChooseSubtitles(sources, preferred);
    // With all languages wanted and more than one source chosen, each file gets its language in
    // its name so that the files do not replace each other.
    const bool each = WantsAllLanguages(preferred) && chosen.size() > 1;
    for (const int index : chosen) {
        if (fetch.Stopped())
            break;
        const SubtitleSource& source = sources[static_cast<std::size_t>(index)];
        frontEnd.Progress({RunStage::Subtitles});
        if (source.format == SubtitleFormat::HlsSegments && !start)
            start = videoStart ? videoStart() : std::nullopt;
        const SubtitleFetch fetched =
            FetchSubtitleCues(source, fetch, start ? *start : std::nullopt);
        // A stop ends the loop; the paths already written stay in the result.
        if (fetched.stopped)
            break;
        if (!fetched.failure.Empty()) {
            // Only the first failure is kept; later sources are still tried.
            if (result.failure.Empty())
                result.failure = fetched.failure;
            continue;
        }
        const std::string beside =
            each ? SubtitlePathForLanguage(videoPath, source.language) : SubtitlePathFor(videoPath);
        std::string destination = beside;
        if (mode == SubtitleMode::Ask) {
            destination = WholePath(frontEnd.AskSavePath(LangString("Main", "Save"), beside,
                                                         std::string(kSubtitleFilter)));
            // An empty path, from a cancelled dialog or from one holding a NUL, skips this source
            // without a failure.
            if (destination.empty())
                continue;
        }
        if (!WriteFileAtomically(Utf8Path(destination), SrtFileBytes(fetched.cues))) {
            if (result.failure.Empty())
                result.failure = MakeReason(ReasonCode::SubtitlesNotWritten, destination);
            continue;
        }
        result.paths.push_back(destination);
    }
    return result;
}

std::string SubtitlePathFor(std::string_view videoPath) {
    const std::size_t slash = videoPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = videoPath.rfind('.');
    // "dir/Clip.mp4" gives "dir/Clip.srt"; a dot only in a folder, as in "v1.2/Clip", is passed
    // over and gives "v1.2/Clip.srt".
    if (dot == std::string_view::npos || dot < nameStart)
        return std::string(videoPath) + ".srt";
    return std::string(videoPath.substr(0, dot)) + ".srt";
}

std::string FetchSubtitles(const std::string& link, const std::string& videoPath, SubtitleMode mode,
                           DownloadFrontEnd& frontEnd, const StopToken& stop) {
    const std::string tool = FindProgram(kSubtitleTool);
    // No tool found, or none started, means no subtitles and no failure: the empty text.
    if (tool.empty())
        return {};
    auto child = ChildProcess::Start({tool, link}, {"", ChildInput::DevNull, true});
    if (!child)
        return {};
    // The tool is waited for as long as the user lets it and no longer than
    // its time limit; a tool that is ended leaves no subtitles.
    const auto deadline = std::chrono::steady_clock::now() + kSubtitleToolLimit;
    std::string output;
    bool open = true;
    // The loop ends when ReadSome reports the output closed, a stop is asked or the minute is up.
    while (open && !stop.Requested() && std::chrono::steady_clock::now() < deadline) {
        open = child->ReadSome(output, 100);
        if (output.size() > kSubtitleAnswerLimit)
            output.resize(kSubtitleAnswerLimit);
    }
    const std::string answer = DecodeText(output, TextEncoding::Ansi);
    // The answer names a file the tool wrote into the current folder: a
    // plain name of printable characters, nothing that leads elsewhere.
    const bool plainName = !answer.empty() && answer.find('/') == std::string::npos &&
                           answer.front() != '.' && answer.ends_with(".srt") &&
                           PrintableText(answer) == answer;
    // Still open means a stop or the deadline cut the tool off: it is ended and waited for, and a
    // file it already named is removed.
    if (open) {
        child->Terminate(true);
        child->Wait();
        if (plainName)
            RemoveQuietly(answer);
        return {};
    }
    child->Wait();
    if (answer == kNoSubtitles || !plainName)
        return {};
    // A stop that came after the tool ended still discards its file.
    if (stop.Requested()) {
        RemoveQuietly(answer);
        return {};
    }

    frontEnd.Progress({RunStage::Subtitles});
    std::string destination;
    if (mode == SubtitleMode::Beside) {
        destination = SubtitlePathFor(videoPath);
    } else {
        // The dialog opens beside the video, with its name.
        destination = WholePath(frontEnd.AskSavePath(
            LangString("Main", "Save"), SubtitlePathFor(videoPath), std::string(kSubtitleFilter)));
        if (destination.empty()) {
            RemoveQuietly(answer);
            return {};
        }
    }
    if (MoveFileReplacing(answer, destination))
        return destination;
    RemoveQuietly(answer); // the tool's work file never piles up here
    return {};
}

} // namespace tarnix
