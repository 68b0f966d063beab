// Reasons travel as codes and are phrased by each front end: tarnixget in
// English, the window in its language file's words (built-in Bulgarian
// without one). The English file must say exactly what tarnixget says.
#include "core/config/lang.hpp"
#include "core/media/reason.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarnix {
namespace {

const LanguageSource& EnglishFile() {
    static const LanguageSource source{
        std::filesystem::path(TARNIX_SOURCE_DIR) / "data" / "languages", "English.ini"};
    return source;
}

const LanguageSource& NoFile() {
    static const LanguageSource source{"/nonexistent-tarnix-languages", "none.ini"};
    return source;
}

std::string FromEnglishFile(std::string_view key, std::string_view) {
    return LangString("Main", key, EnglishFile());
}

std::string BuiltIn(std::string_view key, std::string_view) {
    return LangString("Main", key, NoFile());
}

Reason Piece(ReasonCode code, TrackKind track, int fragment, FetchError fetch = FetchError::None,
             long status = 0) {
    Reason reason = FetchReason(code, fetch, status);
    reason.place = {track, fragment};
    return reason;
}

TEST(Reasons, EveryKeyHasABuiltInTextAndTheEnglishFileSaysWhatTarnixgetSays) {
    ASSERT_FALSE(ReasonKeys().empty());
    for (const ReasonKey& key : ReasonKeys()) {
        EXPECT_FALSE(BuiltInText("Main", key.key).empty()) << key.key;
        EXPECT_EQ(LangString("Main", key.key, EnglishFile()), key.english) << key.key;
    }
}

TEST(Reasons, ArePhrasedInEachFrontEndsLanguage) {
    struct Case {
        Reason reason;
        std::string english;
        std::string bulgarian;
    };
    Reason quality = MakeReason(ReasonCode::NoSuchQuality, "720p");
    quality.more = "1080p, 480p";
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
        {FetchReason(ReasonCode::PageFailed, FetchError::UnknownHost, 0),
         "the page failed: the host is unknown",
         "страницата не се отвори: адресът на сървъра е непознат"},
        {FetchReason(ReasonCode::PageRefused, FetchError::Refused, 404),
         "the page failed: the server answered 404",
         "страницата не се отвори: сървърът отговори 404"},
        {MakeReason(ReasonCode::NotAvailable), "the clip is not available", "клипът не е достъпен"},
        {MakeReason(ReasonCode::NotAvailable, "removed"), "the clip is not available: removed",
         "клипът не е достъпен: removed"},
        // Outside words keep the marks they hold.
        {MakeReason(ReasonCode::ToolFailed, "bad %N and %D"), "yt-dlp failed: bad %N and %D",
         "yt-dlp не успя: bad %N and %D"},
        {StreamReason(StreamFailure::Encrypted), "the stream is encrypted (DRM)",
         "потокът е шифриран (DRM)"},
        {quality, "the stream has no quality \"720p\" (it has 1080p, 480p)",
         "потокът няма качество „720p“ (има 1080p, 480p)"},
        {Reason{}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnglishReason(c.reason), c.english);
        EXPECT_EQ(PhraseReason(c.reason, &FromEnglishFile), c.english);
        EXPECT_EQ(PhraseReason(c.reason, &BuiltIn), c.bulgarian);
    }
}

} // namespace
} // namespace tarnix
