// Reasons travel as codes and are phrased by each front end: tarnixget in
// English, the window in its language file's words (built-in Bulgarian
// without one). The English file must say exactly what tarnixget says.
#include "core/config/lang.hpp"
#include "core/media/reason.hpp"
#include "core/run/download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarnix {
namespace {

// The English language file from the source tree, built once on first call and returned by
// reference so every lookup shares one source; TARNIX_SOURCE_DIR must be defined when the test is
// built.
const LanguageSource& EnglishFile() {
    static const LanguageSource source{
        std::filesystem::path(TARNIX_SOURCE_DIR) / "data" / "languages", "English.ini"};
    return source;
}

// A source whose folder does not exist, so a lookup through it can only be answered with the
// built-in texts.
const LanguageSource& NoFile() {
    static const LanguageSource source{"/nonexistent-tarnix-languages", "none.ini"};
    return source;
}

// Has the shape PhraseReason takes for a phraser: the key is looked up in the "Main" section of
// the English file, and the second argument is ignored.
std::string FromEnglishFile(std::string_view key, std::string_view) {
    return LangString("Main", key, EnglishFile());
}

// The same phraser shape, but answered from the built-in texts through the missing file.
std::string BuiltIn(std::string_view key, std::string_view) {
    return LangString("Main", key, NoFile());
}

// A fetch reason pinned to a track and a fragment, as the phrasing cases read it: fragment 3 gives
// "fragment 3 of the video track", -1 gives "a key of the stream", and 0 gives "the init section".
Reason Piece(ReasonCode code, TrackKind track, int fragment, FetchError fetch = FetchError::None,
             long status = 0) {
    Reason reason = FetchReason(code, fetch, status);
    // Set after FetchReason so the place survives; FetchReason itself takes no place.
    reason.place = {track, fragment};
    return reason;
}

TEST(Reasons, EveryKeyHasABuiltInTextAndTheEnglishFileSaysWhatTarnixgetSays) {
    // Guards the loop below: with an empty key list it would pass without checking anything.
    ASSERT_FALSE(ReasonKeys().empty());
    for (const ReasonKey& key : ReasonKeys()) {
        EXPECT_FALSE(BuiltInText("Main", key.key).empty()) << key.key;
        // Compared exactly, so any change to a key's English words must also be made in
        // English.ini.
        EXPECT_EQ(LangString("Main", key.key, EnglishFile()), key.english) << key.key;
    }
}

TEST(Reasons, ArePhrasedInEachFrontEndsLanguage) {
    struct Case {
        Reason reason;
        std::string english;
        std::string bulgarian;
    };
    // The qualities the stream does have are kept in `more`, which is phrased in parentheses after
    // the missing quality.
    Reason quality = MakeReason(ReasonCode::NoSuchQuality, "720p");
    quality.more = "1080p, 480p";
    Reason ffmpegSaid = MakeReason(ReasonCode::FfmpegFailed, "Invalid data");
    // A status on an ffmpeg reason is phrased as its exit code, "(exit 1)", and is followed by the
    // tool's own text.
    ffmpegSaid.status = 1;
    const Case cases[] = {
        {Piece(ReasonCode::FragmentFailed, TrackKind::Video, 3, FetchError::Refused, 404),
         "fragment 3 of the video track could not be fetched: the server refused it (404)",
         "не можа да се свали фрагмент 3 от видеопистата: сървърът отказа (404)"},
        {Piece(ReasonCode::FragmentFailed, TrackKind::Muxed, -1, FetchError::TimedOut),
         "a key of the stream could not be fetched: it timed out",
         "не можа да се свали ключ на потока: времето за отговор изтече"},
        {Piece(ReasonCode::NotDecrypted, TrackKind::Audio, 0),
         "the init section of the audio track does not decrypt with its key",
         "не се дешифрира началната част на аудиопистата"},
        // A page that could not be had: each way has words of its own.
        {FetchReason(ReasonCode::PageRefused, FetchError::Refused, 404),
         "the page was not found (404)", "страницата не е намерена (404)"},
        {FetchReason(ReasonCode::PageFailed, FetchError::UnknownHost, 0),
         "the site's name is unknown (DNS)", "името на сайта е непознато (DNS)"},
        {FetchReason(ReasonCode::PageFailed, FetchError::CannotConnect, 0),
         "the site refused the connection", "сайтът отказа връзката"},
        {FetchReason(ReasonCode::PageFailed, FetchError::TimedOut, 0),
         "the site did not answer in time", "сайтът не отговори навреме"},
        {FetchReason(ReasonCode::PageFailed, FetchError::Stalled, 0),
         "the site did not answer in time", "сайтът не отговори навреме"},
        {FetchReason(ReasonCode::ServiceFailed, FetchError::UnknownHost, 0),
         "the site's name is unknown (DNS)", "името на сайта е непознато (DNS)"},
        // Other answers and failures keep the page's general words; a
        // service's 404 is the service's answer, not a missing page.
        {FetchReason(ReasonCode::PageRefused, FetchError::Refused, 403),
         "the page failed: the server answered 403",
         "страницата не се отвори: сървърът отговори 403"},
        {FetchReason(ReasonCode::PageFailed, FetchError::Untrusted, 0),
         "the page failed: the server's certificate is not trusted",
         "страницата не се отвори: сертификатът на сървъра не е доверен"},
        {FetchReason(ReasonCode::ServiceRefused, FetchError::Refused, 404),
         "the Vbox7 service answered 404", "услугата на Vbox7 отговори 404"},
        {MakeReason(ReasonCode::NotAvailable), "the clip is not available", "клипът не е достъпен"},
        {MakeReason(ReasonCode::NotAvailable, "removed"), "the clip is not available: removed",
         "клипът не е достъпен: removed"},
        // Outside words keep the marks they hold.
        {MakeReason(ReasonCode::ToolFailed, "bad %N and %D"), "yt-dlp failed: bad %N and %D",
         "yt-dlp не успя: bad %N and %D"},
        {FetchReason(ReasonCode::FfmpegFailed, FetchError::None, 1), "ffmpeg failed (exit 1)",
         "ffmpeg не успя (код 1)"},
        {ffmpegSaid, "ffmpeg failed (exit 1): Invalid data",
         "ffmpeg не успя (код 1): Invalid data"},
        {MakeReason(ReasonCode::ToolFoundNothing), "yt-dlp found no video",
         "yt-dlp не намери видео"},
        {StreamReason(StreamFailure::Encrypted), "the stream is encrypted (DRM)",
         "потокът е шифриран (DRM)"},
        {quality, "the stream has no quality \"720p\" (it has 1080p, 480p)",
         "потокът няма качество „720p“ (има 1080p, 480p)"},
        {Reason{}, "", ""},
    };
    // SCOPED_TRACE names the failing case by its English text; an empty Reason{} traces as an
    // empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        // EnglishReason is what tarnixget prints, and the next line checks that the window, given
        // the English file, prints the same text.
        EXPECT_EQ(EnglishReason(c.reason), c.english);
        EXPECT_EQ(PhraseReason(c.reason, &FromEnglishFile), c.english);
        // Phrasing through the missing file gives the built-in words; the outside text "removed"
        // stays untranslated.
        EXPECT_EQ(PhraseReason(c.reason, &BuiltIn), c.bulgarian);
    }
}

// A reason that says all stands alone; one of a transfer that broke off
// follows the run's own words.
TEST(Reasons, ARunsReasonReplacesItsFailuresWordsOnlyWhenItSaysAll) {
    // A run's failure kind, the reason attached to it, and the text Describe should give for the
    // pair.
    struct Case {
        DownloadFailure failure;
        Reason reason;
        std::string said;
    };
    // Live and ToolMissing reasons replace the failure's words outright; fragment and tool
    // failures are prefixed "transfer incomplete: "; Stopped ignores its reason; NoMedia with an
    // empty reason falls back on "no media found".
    const Case cases[] = {
        {DownloadFailure::Incomplete, StreamReason(StreamFailure::Live),
         "live streams are not supported"},
        {DownloadFailure::Incomplete, MakeReason(ReasonCode::ToolMissing),
         "yt-dlp is not installed"},
        {DownloadFailure::NoMedia, FetchReason(ReasonCode::PageRefused, FetchError::Refused, 404),
         "the page was not found (404)"},
        {DownloadFailure::Incomplete,
         Piece(ReasonCode::FragmentFailed, TrackKind::Muxed, 3, FetchError::Busy, 503),
         "transfer incomplete: fragment 3 of the stream could not be fetched: the server is busy "
         "(503)"},
        {DownloadFailure::Incomplete, MakeReason(ReasonCode::ToolFailed, "HTTP Error 403"),
         "transfer incomplete: yt-dlp failed: HTTP Error 403"},
        {DownloadFailure::Stopped, StreamReason(StreamFailure::Live), "stopped"},
        {DownloadFailure::NoMedia, Reason{}, "no media found"},
    };
    for (const Case& c : cases) {
        DownloadOutcome outcome;
        outcome.failure = c.failure;
        outcome.reason = c.reason;
        // Describe is given only the failure and reason fields; the rest of the outcome keeps its
        // defaults.
        EXPECT_EQ(outcome.Describe(), c.said);
    }
}

} // namespace
} // namespace tarnix
