/*
 * Names, orders and looks up the media choices a reader gives. SortChoicesBestFirst puts the best
 * first; FindChoice and then NearestChoice turn what the user typed into one choice, relying on
 * that order when they take the first or last match.
 */
#include "core/media/media.hpp"

#include "core/text/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace tarnix {

std::string HeightLabel(int height) {
    // 720 gives "720p"; 0 and negative heights give the empty text.
    return height > 0 ? std::to_string(height) + "p" : std::string();
}

void SortChoicesBestFirst(std::vector<MediaChoice>& choices) {
    // stable_sort keeps page order among equal choices. Trace: [480 webm, 720 webm, 720 mp4]
    // becomes [720 mp4, 720 webm, 480 webm].
    std::stable_sort(choices.begin(), choices.end(),
                     [](const MediaChoice& a, const MediaChoice& b) {
                         if (a.height != b.height)
                             return a.height > b.height;
                         return a.extension == "mp4" && b.extension != "mp4";
                     });
}

bool IsAudioChoice(const MediaChoice& choice) {
    // The extension is compared exactly, case included, so "MP3" is not audio.
    for (std::string_view audio : {"m4a", "mp3", "aac", "oga", "opus", "flac"})
        if (choice.extension == audio)
            return true;
    return false;
}

std::string ChoiceName(const MediaChoice& choice) {
    if (!choice.label.empty())
        return choice.label;
    if (choice.height > 0)
        return HeightLabel(choice.height);
    if (!choice.extension.empty())
        return AsciiUpper(choice.extension);
    return "default";
}

namespace {

// The height a user typed: "720" or "720p"; 0 for anything else.
int HeightTyped(std::string_view wanted) {
    // A trailing p or P is dropped and the rest must be a whole positive number: "720p" gives 720,
    // while "p", "720px" and "-5" give 0.
    if (!wanted.empty() && (wanted.back() == 'p' || wanted.back() == 'P'))
        wanted.remove_suffix(1);
    int height = 0;
    const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), height);
    return error == std::errc() && end == wanted.data() + wanted.size() && height > 0 ? height : 0;
}

} // namespace

const MediaChoice* FindChoice(const std::vector<MediaChoice>& choices, std::string_view wanted) {
    if (choices.empty())
        return nullptr;
    if (wanted.empty())
        return &choices.front();
    // Names are tried first, so a choice labelled "720p" wins over a later one of height 720 that
    // the height pass would find.
    for (const MediaChoice& choice : choices)
        if (EqualsIgnoreAsciiCase(ChoiceName(choice), wanted))
            return &choice;
    if (EqualsIgnoreAsciiCase(wanted, "audio"))
        for (const MediaChoice& choice : choices)
            if (IsAudioChoice(choice))
                return &choice;
    if (const int height = HeightTyped(wanted))
        for (const MediaChoice& choice : choices)
            if (choice.height == height)
                return &choice;
    // Format ids match exactly, case included.
    for (const MediaChoice& choice : choices)
        if (!choice.formatId.empty() && choice.formatId == wanted)
            return &choice;
    return nullptr;
}

const MediaChoice* NearestChoice(const std::vector<MediaChoice>& choices, std::string_view wanted) {
    if (choices.empty())
        return nullptr;
    if (EqualsIgnoreAsciiCase(wanted, "best"))
        return &choices.front();
    if (EqualsIgnoreAsciiCase(wanted, "worst"))
        return &choices.back();
    const int height = HeightTyped(wanted);
    if (height == 0)
        return nullptr;
    const MediaChoice* nearest = nullptr;
    int nearestDistance = 0;
    // Heights of 0 or less are skipped. Trace with heights 1080, 720, 480 and "600": distances
    // 480, 120, 120; the tie goes to the higher, 720.
    for (const MediaChoice& choice : choices) {
        if (choice.height <= 0)
            continue;
        const int distance = std::abs(choice.height - height);
        if (nearest == nullptr || distance < nearestDistance ||
            (distance == nearestDistance && choice.height > nearest->height)) {
            nearest = &choice;
            nearestDistance = distance;
        }
    }
    return nearest;
}

} // namespace tarnix
