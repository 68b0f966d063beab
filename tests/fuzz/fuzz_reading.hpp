// The properties every reading of a link must have, whatever the bytes it
// was made of: only http(s) addresses, labels and extensions fit for the
// quality window and a file name, a title that cleans into a safe name,
// header lines that stay one line, names that tell the choices apart.
#pragma once

#include "core/formats/media_type.hpp"
#include "core/media/media.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"
#include "fuzz_check.hpp"

#include <string_view>
#include <vector>

namespace tarnix::fuzz {

// No C0 control, DEL or C1 control (U+0080-U+009F).
inline bool HoldsNoControls(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return false;
    }
    return true;
}

inline void CheckClip(const MediaInfo& clip) {
    FUZZ_CHECK(IsValidUtf8(clip.title));
    const std::string cleaned = CleanFileName(clip.title);
    FUZZ_CHECK(HoldsNoControls(cleaned) && cleaned.find('/') == std::string::npos);
    for (const MediaChoice& choice : clip.choices) {
        if (choice.kind == MediaKind::Tool) {
            FUZZ_CHECK(choice.address.empty() && !choice.formatId.empty());
        } else {
            FUZZ_CHECK(choice.address.starts_with("http://") ||
                       choice.address.starts_with("https://"));
            FUZZ_CHECK(IsWebAddress(choice.address));
        }
        FUZZ_CHECK(!choice.label.empty() && IsValidUtf8(choice.label));
        FUZZ_CHECK(!choice.extension.empty() && choice.extension.size() <= 5);
        for (const char c : choice.extension)
            FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
        FUZZ_CHECK(choice.height >= 0 && choice.height <= 100000);
        for (const auto& line : choice.headers)
            FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        FUZZ_CHECK(choice.cookies.find_first_of(std::string_view("\r\n\0", 3)) ==
                   std::string::npos);
    }
    // Named apart, each choice is the one its name picks.
    std::vector<MediaChoice> named = clip.choices;
    NameChoicesApart(named);
    for (const MediaChoice& choice : named)
        FUZZ_CHECK(FindChoice(named, ChoiceName(choice)) == &choice);
}

inline void CheckReading(const LinkReading& reading) {
    FUZZ_CHECK(reading.Found() == reading.failure.Empty());
    CheckClip(reading.info);
    // A page's further clips each offer something; only a page with a
    // first clip has more.
    FUZZ_CHECK(reading.moreClips.empty() || reading.Found());
    for (const MediaInfo& clip : reading.moreClips) {
        FUZZ_CHECK(!clip.choices.empty());
        CheckClip(clip);
    }
    for (const auto& link : reading.embeddedLinks) {
        FUZZ_CHECK(link.starts_with("https://www.vbox7.com/play:") ||
                   link.starts_with("https://www.youtube.com/watch?v="));
        FUZZ_CHECK(IsWebAddress(link));
    }
}

} // namespace tarnix::fuzz
