/*
 * Reads yt-dlp's JSON description of a link into download choices, and builds the command lines
 * and output readers used to run yt-dlp. ReadYtDlpJson takes the first clip and rejects live and
 * upcoming ones. It turns each usable format into a Format through FormatOf and routes video-only
 * formats through yt-dlp joined with the best audio. It then labels the formats, sorts them with
 * Better and keeps the first of each label. SubtitlesOf and ReadHttpHeaders add subtitle files and
 * per-request headers, and the remaining functions check the version line, read progress
 * percentages, build argument lists and turn error output into a Reason.
 */
#include "core/formats/ytdlp.hpp"

#include "core/formats/media_type.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace tarnix {
namespace {

using Json = nlohmann::json;

// Heights above this are treated as unknown (0).
constexpr std::int64_t kMaxHeight = 100000;
// Debian 12's yt-dlp; older ones no longer read most sites.
constexpr std::array<int, 3> kOldestVersion = {2023, 3, 4};
// Byte cap on error text kept in a reason.
constexpr std::size_t kMaxReasonBytes = 200;

std::string StringMember(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// True only for a JSON boolean true; the string "true" or the number 1 do not count.
bool TrueMember(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Any JSON number as a double; a missing or non-numeric member is 0.
double NumberMember(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
}

// Fractional heights truncate; missing, zero, negative or over-kMaxHeight heights give 0.
int HeightMember(const Json& object) {
    const double height = NumberMember(object, "height");
    return height > 0 && height <= kMaxHeight ? static_cast<int>(height) : 0;
}

// "none" says the format lacks the stream; a missing codec says nothing.
bool Lacks(const Json& format, const char* codec) {
    return StringMember(format, codec) == "none";
}

// yt-dlp's "ext", when it is a plain extension.
std::string PlainExtension(std::string_view ext) {
    // Accepts one to five ASCII letters or digits and lower-cases them: "MP4" gives "mp4", while
    // "unknown_video" gives empty, so the caller falls back to its own guess.
    if (ext.empty() || ext.size() > 5 || !std::all_of(ext.begin(), ext.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }))
        return {};
    return AsciiLower(ext);
}

// Protocols not listed here fall to Tool, meaning the format is fetched by yt-dlp through its
// format id rather than by address.
MediaKind KindOfProtocol(std::string_view protocol) {
    if (protocol == "http" || protocol == "https")
        return MediaKind::File;
    if (protocol == "m3u8_native" || protocol == "m3u8")
        return MediaKind::Hls;
    if (protocol == "http_dash_segments")
        return MediaKind::Dash;
    return MediaKind::Tool;
}

// An object's "http_headers": the Referer apart, every other one a line.
// Returns whether the object has them.
bool ReadHttpHeaders(const Json& object, std::string& referer, std::vector<std::string>& lines) {
    // Returns false only when there is no http_headers object; an object whose entries are all
    // skipped still returns true, which blocks SubtitlesOf's fallback to the clip's headers.
    const auto headers = object.find("http_headers");
    if (headers == object.end() || !headers->is_object())
        return false;
    for (const auto& [name, value] : headers->items()) {
        if (!value.is_string())
            continue;
        const std::string line = name + ": " + value.get<std::string>();
        // One header a line: a line break would smuggle in another.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            continue;
        // Referer is matched without regard to case and kept in its own field; a later Referer
        // overwrites an earlier one.
        if (EqualsIgnoreAsciiCase(name, "Referer"))
            referer = value.get<std::string>();
        else
            lines.push_back(line);
    }
    return true;
}

// The clip's "subtitles" (never its automatic captions): for each language
// its WebVTT file (or HLS playlist of WebVTT segments), else its TTML one;
// other formats (json3, srv3) are not read. Each with its own headers, else
// the clip's.
std::vector<SubtitleSource> SubtitlesOf(const Json& clip) {
    std::vector<SubtitleSource> sources;
    const auto subtitles = clip.find("subtitles");
    if (subtitles == clip.end() || !subtitles->is_object())
        return sources;
    for (const auto& [language, list] : subtitles->items()) {
        if (!list.is_array() || language == "live_chat")
            continue;
        const Json* best = nullptr;
        SubtitleFormat format = SubtitleFormat::WebVtt;
        // A vtt entry ends the search at once, and a ttml or dfxp entry is kept only if none came
        // before: for [ttml, dfxp, vtt] the vtt wins, and for [dfxp, ttml] the dfxp wins.
        for (const auto& entry : list) {
            if (!entry.is_object() || StringMember(entry, "url").empty())
                continue;
            const std::string ext = AsciiLower(StringMember(entry, "ext"));
            if (ext == "vtt") {
                best = &entry;
                format = SubtitleFormat::WebVtt;
                break;
            }
            if ((ext == "ttml" || ext == "dfxp") && best == nullptr) {
                best = &entry;
                format = SubtitleFormat::Ttml;
            }
        }
        if (best == nullptr)
            continue;
        const std::string url = StringMember(*best, "url");
        // Put in canonical spelling as elsewhere; if the chosen entry's url does not resolve, the
        // whole language is dropped rather than falling back to another entry.
        auto address = ResolveAddress(url, url);
        if (!address)
            continue;
        SubtitleSource source;
        source.language = PrintableText(language);
        source.label = PrintableText(StringMember(*best, "name"));
        // Some sites' WebVTT comes as an HLS playlist of segments.
        source.format =
            StringMember(*best, "protocol").starts_with("m3u8") && format == SubtitleFormat::WebVtt
                ? SubtitleFormat::HlsSegments
                : format;
        source.address = std::move(*address);
        // The entry's own headers win; the clip's are used only when the entry has no http_headers
        // object at all.
        if (!ReadHttpHeaders(*best, source.referer, source.headers))
            ReadHttpHeaders(clip, source.referer, source.headers);
        sources.push_back(std::move(source));
    }
    return sources;
}

// One candidate while reading: the choice to offer plus what Better compares. audio and video
// start true and are cleared only by an explicit "none" codec.
struct Format {
    MediaChoice choice;
    bool audio = true;
    bool video = true;
    double bitRate = 0;
    std::string container; // yt-dlp's "ext" of the format itself
};

// Lower ranks sort first in Better: a direct file, then HLS, then DASH, then a yt-dlp download.
int KindRank(MediaKind kind) {
    switch (kind) {
    case MediaKind::File:
        return 0;
    case MediaKind::Hls:
        return 1;
    case MediaKind::Dash:
        return 2;
    case MediaKind::Tool:
        return 3;
    }
    return 3;
}

// Builds a Format or nothing. Formats with neither stream, mhtml formats and DRM formats are
// dropped. A directly fetched kind needs a url that resolves, a Tool kind needs a format id
// instead, and a missing protocol counts as a plain file.
std::optional<Format> FormatOf(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    Format format;
    format.video = !Lacks(object, "vcodec");
    format.audio = !Lacks(object, "acodec");
    const std::string protocol = StringMember(object, "protocol");
    if ((!format.video && !format.audio) || protocol == "mhtml" || TrueMember(object, "has_drm"))
        return std::nullopt;
    MediaChoice& choice = format.choice;
    choice.formatId = PrintableText(StringMember(object, "format_id"));
    const std::string url = StringMember(object, "url");
    choice.kind = protocol.empty() ? MediaKind::File : KindOfProtocol(protocol);
    if (choice.kind != MediaKind::Tool) {
        // In libcurl's own spelling: "https:/host" and the like are read
        // leniently, and the request must name what was checked.
        auto address = ResolveAddress(url, url);
        if (!address)
            return std::nullopt;
        choice.address = std::move(*address);
    } else if (choice.formatId.empty()) {
        return std::nullopt; // nothing to ask yt-dlp for
    }
    // Audio-only formats get height 0 even when the JSON gives one, so they never sort among the
    // videos by height.
    choice.height = format.video ? HeightMember(object) : 0;
    std::string extension = PlainExtension(StringMember(object, "ext"));
    // Streaming kinds always take MediaExtension's answer, as does a format whose ext is not
    // plain; an HLS format whose ext is "mp4" still gets MediaExtension's answer for Hls.
    if (choice.kind == MediaKind::Hls || choice.kind == MediaKind::Dash || extension.empty())
        extension = MediaExtension(choice.kind, {}, url);
    choice.extension = extension;
    // The container is kept apart so Better still sees the format's own ext after ReadYtDlpJson
    // sets choice.extension to mp4 for joined formats.
    format.container = extension;
    ReadHttpHeaders(object, choice.referer, choice.headers);
    choice.cookies = StringMember(object, "cookies");
    // Cookies containing a line break or NUL are dropped whole, as header lines are.
    if (choice.cookies.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        choice.cookies.clear();
    // tbr is Better's last tie-breaker; 0 when missing.
    format.bitRate = NumberMember(object, "tbr");
    return format;
}

// Labels drive deduplication in ReadYtDlpJson, so two formats of the same height share a label and
// only the better one is kept. Audio-only formats are named by container, and a Tool format
// without a height borrows the File wording.
void Label(Format& format) {
    MediaChoice& choice = format.choice;
    if (choice.height > 0)
        choice.label = HeightLabel(choice.height);
    else if (!format.video)
        choice.label = "Audio (" + TypeLabel(MediaKind::File, choice.extension) + ")";
    else
        choice.label = TypeLabel(choice.kind == MediaKind::Tool ? MediaKind::File : choice.kind,
                                 choice.extension);
}

// Of two formats with the same label, the better.
bool Better(const Format& a, const Format& b) {
    // Strict ordering for stable_sort: height first, then video over audio-only, then both streams
    // over one, then KindRank, then an mp4 container, then higher bitrate. For two muxed 720
    // formats, one HLS and one direct file, the file comes first.
    const bool aBoth = a.audio && a.video;
    const bool bBoth = b.audio && b.video;
    if (a.choice.height != b.choice.height)
        return a.choice.height > b.choice.height;
    if (a.video != b.video)
        return a.video;
    if (aBoth != bBoth)
        return aBoth;
    if (KindRank(a.choice.kind) != KindRank(b.choice.kind))
        return KindRank(a.choice.kind) < KindRank(b.choice.kind);
    const bool aMp4 = a.container == "mp4";
    const bool bMp4 = b.container == "mp4";
    if (aMp4 != bMp4)
        return aMp4;
    return a.bitRate > b.bitRate;
}

// A playlist yields its first object entry, or null when it has none; any other root is itself the
// clip.
const Json* FirstEntry(const Json& root) {
    if (StringMember(root, "_type") != "playlist")
        return &root;
    const auto entries = root.find("entries");
    if (entries == root.end() || !entries->is_array())
        return nullptr;
    for (const auto& entry : *entries)
        if (entry.is_object())
            return &entry;
    return nullptr;
}

} // namespace

LinkReading ReadYtDlpJson(std::string_view json) {
    // Parsed without exceptions; a discarded or non-object root gives ToolUnreadable.
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return FailedReading(MakeReason(ReasonCode::ToolUnreadable));
    const Json* clip = FirstEntry(root);
    if (clip == nullptr)
        return FailedReading(MakeReason(ReasonCode::ToolFoundNothing));
    const std::string liveStatus = StringMember(*clip, "live_status");
    // Either flag form marks a live stream; upcoming clips fail with their own reason.
    if (TrueMember(*clip, "is_live") || liveStatus == "is_live")
        return FailedReading(MakeReason(ReasonCode::LiveStream));
    if (liveStatus == "is_upcoming")
        return FailedReading(MakeReason(ReasonCode::NotStartedYet));

    std::vector<Format> formats;
    bool droppedForDrm = false;
    const auto list = clip->find("formats");
    // A format with has_drm is not kept but is remembered, so an empty result reports Protected
    // rather than ToolFoundNothing.
    const auto read = [&](const Json& object) {
        if (object.is_object() && TrueMember(object, "has_drm")) {
            droppedForDrm = true;
            return;
        }
        if (auto format = FormatOf(object))
            formats.push_back(std::move(*format));
    };
    if (list != clip->end() && list->is_array()) {
        // yt-dlp lists the worst first; the best of equals should come first.
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            read(*it);
    } else {
        read(*clip); // one format, described at the top
    }
    // DRM on the clip discards every format; the result counts as protected if anything was
    // discarded here or a format was already dropped for DRM.
    if (TrueMember(*clip, "_has_drm") || TrueMember(*clip, "has_drm")) {
        droppedForDrm = droppedForDrm || !formats.empty();
        formats.clear();
    }

    // Computed before the loop, so the audio flag the loop sets on joined formats cannot change
    // it. Video-only formats without an id stay video-only, since there is nothing to hand yt-dlp.
    const bool audioElsewhere = std::any_of(formats.begin(), formats.end(),
                                            [](const Format& format) { return format.audio; });
    for (Format& format : formats) {
        if (format.video && !format.audio && audioElsewhere && !format.choice.formatId.empty()) {
            // yt-dlp joins the best audio to it.
            MediaChoice& choice = format.choice;
            choice.kind = MediaKind::Tool;
            choice.formatId += "+bestaudio";
            // The address is cleared because yt-dlp fetches and merges the parts; the extension
            // becomes mp4 while container keeps the format's own ext for Better.
            choice.address.clear();
            choice.extension = "mp4";
            format.audio = true;
        }
        Label(format);
    }
    // The sort is stable, so equal formats keep the reversed order, with the last-listed first.
    std::stable_sort(formats.begin(), formats.end(), Better);

    LinkReading reading;
    reading.info.title = StringMember(*clip, "title");
    reading.info.pageAddress = StringMember(*clip, "webpage_url");
    reading.info.subtitles = SubtitlesOf(*clip);
    // Formats arrive best first, so the first of each label is kept and later ones with the same
    // label are dropped.
    for (Format& format : formats) {
        const bool known = std::any_of(
            reading.info.choices.begin(), reading.info.choices.end(),
            [&format](const MediaChoice& choice) { return choice.label == format.choice.label; });
        if (!known)
            reading.info.choices.push_back(std::move(format.choice));
    }
    // With no choices the reading fails, yet its title, page and subtitles are still filled in.
    if (reading.info.choices.empty())
        reading.failure =
            MakeReason(droppedForDrm ? ReasonCode::Protected : ReasonCode::ToolFoundNothing);
    return reading;
}

// Reads the trimmed first line as three dot-separated groups of one to four digits and compares
// them element by element with kOldestVersion. Text after the third group is ignored, and a
// missing group or dot rejects the line. "1.2.3" reads as {1, 2, 3}, which is lower than the
// oldest, so it gives false.
bool YtDlpVersionAccepted(std::string_view versionOutput) {
    const std::string_view line = TrimSpaces(versionOutput.substr(0, versionOutput.find('\n')));
    std::array<int, 3> date{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < date.size(); ++part) {
        std::size_t digits = 0;
        while (at + digits < line.size() && line[at + digits] >= '0' && line[at + digits] <= '9' &&
               digits < 4)
            ++digits;
        if (digits == 0)
            return false;
        date[part] = static_cast<int>(ReadInteger(line.substr(at, digits)));
        at += digits;
        if (part + 1 < date.size()) {
            if (at >= line.size() || line[at] != '.')
                return false;
            ++at;
        }
    }
    return date >= kOldestVersion;
}

// Finds "[download]", skips spaces, then reads digits with at most one point, which must be
// followed at once by '%'. "[download]  42.57% of 10MiB" gives 42.5 because only the first decimal
// digit is kept; a line without '%' right after the number gives nothing.
std::optional<double> YtDlpProgressOfLine(std::string_view line) {
    constexpr std::string_view kMarker = "[download]";
    const auto at = line.find(kMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(at + kMarker.size());
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
    std::size_t length = 0;
    bool point = false;
    while (length < rest.size() &&
           ((rest[length] >= '0' && rest[length] <= '9') || (rest[length] == '.' && !point))) {
        point = point || rest[length] == '.';
        ++length;
    }
    if (length == 0 || length >= rest.size() || rest[length] != '%')
        return std::nullopt;
    // Whole and tenths, by hand: the process locale may write a comma.
    const std::string_view number = rest.substr(0, length);
    const auto dot = number.find('.');
    // The whole part is read from at most six characters, and the result is clamped to 0..100.
    double value =
        static_cast<double>(ReadInteger(number.substr(0, std::min<std::size_t>(dot, 6))));
    if (dot != std::string_view::npos && dot + 1 < number.size())
        value += static_cast<double>(number[dot + 1] - '0') / 10.0;
    return std::clamp(value, 0.0, 100.0);
}

std::vector<std::string> YtDlpDescribeArguments(std::string_view program, std::string_view link) {
    // -J prints the description as JSON; "--" keeps a link that starts with '-' from being read as
    // an option.
    return {std::string(program), "-J", "--no-playlist", "--no-warnings", "--", std::string(link)};
}

std::vector<std::string> YtDlpDownloadArguments(std::string_view program, std::string_view link,
                                                std::string_view formatId,
                                                std::string_view outputPath) {
    // '%' in the path is doubled because yt-dlp reads -o as an output template.
    std::vector<std::string> argv{std::string(program),
                                  "--newline",
                                  "--no-playlist",
                                  "--no-warnings",
                                  "-f",
                                  std::string(formatId),
                                  "-o",
                                  ReplaceAll(outputPath, "%", "%%")};
    // Joined formats are merged into the container the path names.
    const auto dot = outputPath.rfind('.');
    const auto slash = outputPath.rfind('/');
    // Applies only to joined formats, and only when the last dot lies in the file name itself:
    // "/a.b/clip" has no extension, while "/tmp/clip.MKV" adds mkv. Any other extension leaves the
    // option out.
    if (formatId.find('+') != std::string_view::npos && dot != std::string_view::npos &&
        (slash == std::string_view::npos || dot > slash)) {
        const std::string extension = AsciiLower(outputPath.substr(dot + 1));
        for (const std::string_view container : {"mp4", "mkv", "webm", "mov", "flv"})
            if (extension == container) {
                argv.push_back("--merge-output-format");
                argv.push_back(extension);
            }
    }
    argv.push_back("--");
    argv.emplace_back(link);
    return argv;
}

std::string YtDlpErrorOfOutput(std::string_view output) {
    // The last "ERROR: " line is used, so a later error outranks earlier ones; empty when there is
    // none.
    const auto at = output.rfind("ERROR: ");
    if (at == std::string_view::npos)
        return {};
    std::string_view reason = output.substr(at + 7);
    reason = reason.substr(0, reason.find_first_of("\r\n"));
    std::string text = PrintableText(reason);
    // Cuts at 200 bytes, backing up while the byte at the cut is a UTF-8 continuation byte so no
    // character is split: a two-byte character at bytes 199 and 200 is dropped whole, leaving 199
    // bytes.
    if (text.size() > kMaxReasonBytes) {
        std::size_t cut = kMaxReasonBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

Reason YtDlpFailureOfOutput(std::string_view output) {
    std::string error = YtDlpErrorOfOutput(output);
    // "[generic] Unsupported URL: https://...", with or without the reader.
    if (error.starts_with("Unsupported URL:") ||
        error.find("] Unsupported URL:") != std::string::npos)
        return MakeReason(ReasonCode::ToolFoundNothing);
    return MakeReason(ReasonCode::ToolFailed, std::move(error));
}

} // namespace tarnix
