#include "core/media/media.hpp"

#include "core/text/text.hpp"

#include <algorithm>
#include <charconv>

namespace tarnix {

std::string HeightLabel(int height) {
    return height > 0 ? std::to_string(height) + "p" : std::string();
}

void SortChoicesBestFirst(std::vector<MediaChoice>& choices) {
    std::stable_sort(choices.begin(), choices.end(),
                     [](const MediaChoice& a, const MediaChoice& b) {
                         if (a.height != b.height)
                             return a.height > b.height;
                         return a.extension == "mp4" && b.extension != "mp4";
                     });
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

const MediaChoice* FindChoice(const std::vector<MediaChoice>& choices, std::string_view wanted) {
    if (choices.empty())
        return nullptr;
    if (wanted.empty())
        return &choices.front();
    for (const MediaChoice& choice : choices)
        if (EqualsIgnoreAsciiCase(ChoiceName(choice), wanted))
            return &choice;
    std::string_view digits = wanted;
    if (!digits.empty() && (digits.back() == 'p' || digits.back() == 'P'))
        digits.remove_suffix(1);
    int height = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), height);
    if (error == std::errc() && end == digits.data() + digits.size() && height > 0)
        for (const MediaChoice& choice : choices)
            if (choice.height == height)
                return &choice;
    for (const MediaChoice& choice : choices)
        if (!choice.formatId.empty() && choice.formatId == wanted)
            return &choice;
    return nullptr;
}

} // namespace tarnix
