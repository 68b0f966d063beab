// Why a link, a stream or a tool gave nothing to save, as data: a code and
// the values it names. Nothing here is compared as text; the front ends
// phrase a reason in their own language (tarnixget through EnglishReason,
// the window through the language key of each code).
#pragma once

#include "core/media/stream_failure.hpp"
#include "core/media/stream_plan.hpp"
#include "core/net/fetch_error.hpp"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

enum class ReasonCode {
    None,
    Stopped,
    // Reading a link.
    NoMedia,             // no reader found anything
    NoVideoOnPage,       // a page without a video
    PagesNotInThisBuild, // a build without the HTML reader
    UnsupportedFormat,   // a stream format Tarnix does not read (detail: its name)
    NotAWebAddress,      // the link is no http or https address
    FileNotVideo,        // the link is a file of another kind
    PageFailed,          // the page could not be fetched (fetch)
    PageRefused,         // the page's server answered an error (status)
    NotAVbox7Clip,       // the link names no Vbox7 clip
    ServiceFailed,       // the Vbox7 service could not be asked (fetch)
    ServiceRefused,      // the Vbox7 service answered an error (status)
    ServiceUnreadable,   // the Vbox7 service's answer is no JSON
    NotAvailable,        // the clip is not there (detail: the service's words)
    Blocked,             // the clip is blocked in the user's country
    Protected,           // the video is protected (DRM)
    LiveStream,          // a live stream
    NotStartedYet,       // a stream that has not begun
    // A stream's manifest (stream: which StreamFailure).
    Stream,
    NoSuchQuality, // detail: the quality asked for; more: the ones there are
    // yt-dlp.
    ToolMissing,
    ToolCannotStart,
    ToolTooOld, // detail: the version it printed
    ToolWebOnly,
    ToolTimedOut,
    ToolFailed, // detail: yt-dlp's own error, may be empty
    ToolUnreadable,
    ToolFoundNothing,
    ToolSavedNothing,
    // A stream's fragments (place: which one; fetch, status: why).
    FragmentFailed, // a fragment, the init section or a key (place)
    KeyNotSixteenBytes,
    NotDecrypted,
    NoTracks,
    NoFragments,
    NoWebAddress,
    KeyNoWebAddress,
    EmptyRange,
    TrackNotCreated, // detail: the file
    TrackNotWritten, // detail: the file
    CannotStartRequest,
    // Putting a stream's tracks together (ffmpeg).
    NothingToRemux,
    BadOutputName,
    FfmpegMissing,
    FfmpegCannotStart,
    FfmpegFailed, // status: its exit status; detail: its last words
    FfmpegSaid,   // detail: its last words
    FfmpegLeftNothing,
    FfmpegTookPart,
    RemuxEnded,
    NoWorkFolder,
    OutputNameTaken,
    // The subtitle step (the clip itself is saved).
    SubtitlesFailed,            // the subtitle file could not be fetched (fetch, status)
    SubtitlesUnreadable,        // detail: what made the file unreadable
    SubtitlePlaylistUnreadable, // an HLS rendition's playlist (stream: why)
    SubtitleSegmentUnreadable,  // status: the segment's number; detail: what made it unreadable
    SubtitlesUnsupported,       // detail: what kind of subtitles they are
    SubtitlesNotWritten,        // detail: the file
};

// Which piece of a stream a reason is about.
struct StreamPlace {
    TrackKind track = TrackKind::Muxed;
    // 1 for the first fragment; 0 for the init section; -1 for a key.
    int fragment = 0;
};

struct Reason {
    ReasonCode code = ReasonCode::None;
    FetchError fetch = FetchError::None; // what the request behind it said
    long status = 0;                     // an HTTP status, or ffmpeg's exit status
    StreamFailure stream = StreamFailure::None;
    StreamPlace place;
    // Outside words shown as they are (the service's message, yt-dlp's or
    // ffmpeg's last error, a version, a file, a quality asked for).
    std::string detail;
    std::string more; // a second such value (the qualities there are)

    bool Empty() const { return code == ReasonCode::None; }
};

Reason MakeReason(ReasonCode code, std::string detail = {});
Reason FetchReason(ReasonCode code, FetchError fetch, long status);
Reason StreamReason(StreamFailure failure);

// How much a reason tells the user, for choosing among readers: a reason of
// a reader's own (a blocked clip, a failed page) tells more than "no video
// found on the page", which tells more than "no media found" or none.
int ReasonWeight(const Reason& reason);

// Whether a reason says by itself why a run saved nothing: the page, the
// clip, the stream as it is, a missing tool. The run's own words ("transfer
// incomplete") would only mislead beside it. False for the reasons of a
// transfer that began and broke (a fragment, yt-dlp's or ffmpeg's error).
bool ReasonStandsAlone(const Reason& reason);

// The words of a reason, made of texts that `text` gives for language keys
// (of the group "Main"): the key of the code, and of the fetch error, the
// stream failure and the piece it names. `text` gets each key with its
// English text. A page or service that could not be asked has words of the
// site's own ("the page was not found (404)", "the site's name is unknown
// (DNS)"); the templates hold %C (the fetch error's words), %N (the
// status), %S (the stream failure's words), %P (the piece), %T (the track),
// %I (the fragment's number), %D and %M (the outside words).
using ReasonText = std::string (*)(std::string_view key, std::string_view english);
std::string PhraseReason(const Reason& reason, ReasonText text);

// The reason in English words, as tarnixget prints it: "the site's name
// is unknown (DNS)", "fragment 3 of the video track could not be fetched:
// the server refused it (404)".
std::string EnglishReason(const Reason& reason);

// Writes EnglishReason, for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Reason& reason);

// Every language key PhraseReason may ask for, with its English text.
struct ReasonKey {
    std::string_view key;
    std::string_view english;
};
const std::vector<ReasonKey>& ReasonKeys();

} // namespace tarnix
