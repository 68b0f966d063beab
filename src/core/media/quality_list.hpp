// The quality window's five slots, as YouTube's format list fills them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnix {

inline constexpr std::size_t kQualityCount = 5;

// One option of the quality window, in slot order (240p first).
struct QualityFormat {
    int formatNumber;
    std::string_view label;
    bool hd; // choosing it sets the media extension to kHdExtension
};

inline constexpr std::array<QualityFormat, kQualityCount> kQualityFormats = {{
    {5, "240p", false},
    {34, "360p", false},
    {35, "480p", false},
    {22, "720p (HD)", true},
    {37, "1080p (HD)", true},
}};

inline constexpr std::string_view kHdExtension = "mp4";

// Media addresses by slot (0 = 240p ... 4 = 1080p).
using QualityUrls = std::array<std::string, kQualityCount>;

// The quality window's options as the format list leaves them.
struct QualityList {
    QualityUrls urls;
    std::array<bool, kQualityCount> enabled{};
    int selected = -1; // the slot of the option that ends selected; -1 for none
};

} // namespace tarnix
