/*
 * Turns a pixel height into a quality label and orders media choices tallest first, with mp4 ahead
 * of other extensions at equal height.
 */
#include "core/extract/media.hpp"

#include <algorithm>

namespace tarnix {

std::string HeightLabel(int height) {
    // 720 gives "720p"; zero or a negative (unknown) height gives an empty label.
    return height > 0 ? std::to_string(height) + "p" : std::string();
}

void SortChoicesBestFirst(std::vector<MediaChoice>& choices) {
    std::stable_sort(choices.begin(), choices.end(),
                     [](const MediaChoice& a, const MediaChoice& b) {
                         if (a.height != b.height)
                             return a.height > b.height;
                         // Two mp4s, or two others, compare equal, so stable_sort keeps them in
                         // their incoming order.
                         return a.extension == "mp4" && b.extension != "mp4";
                     });
}

} // namespace tarnix
