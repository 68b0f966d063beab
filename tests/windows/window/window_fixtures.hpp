// The clips of the window tests that run under Wine. The Linux side of the
// Windows tests serves them on the fake sites before it starts the tests'
// program; the program knows them by these names and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnix::test::window {

// Bytes of a given size and seed, the same on both sides.
inline std::string ClipBytes(std::size_t size, std::uint32_t seed) {
    std::string data(size, '\0');
    std::uint32_t x = 2463534242u + seed;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

// A Vbox7 clip: its page, its service answer and its media.
inline constexpr const char* kSiteClipId = "wwin0001";
inline constexpr const char* kSiteClipTitle = "Прозорец на Windows";
inline std::string SiteClipBytes() {
    return ClipBytes(300 * 1024, 1);
}

// A page of today's web with one <video>.
inline constexpr const char* kPageLink = "http://www.example.test/wwin/page.html";
inline constexpr const char* kPageHost = "www.example.test";
inline constexpr const char* kPageTarget = "/wwin/page.html";
inline constexpr const char* kPageMediaTarget = "/wwin/clip.mp4";
inline constexpr const char* kPageTitle = "Page clip on Windows";
inline std::string PageHtml() {
    return std::string("<!doctype html><html><head><title>") + kPageTitle +
           "</title></head><body><video controls src=\"clip.mp4\"></video></body></html>";
}
inline std::string PageClipBytes() {
    return ClipBytes(200 * 1024, 2);
}

// A Vbox7 clip served slowly, to be stopped halfway.
inline constexpr const char* kSlowClipId = "wwin0003";
inline constexpr std::size_t kSlowClipSize = 4 * 1024 * 1024;
inline constexpr long kSlowClipRate = 64 * 1024; // bytes a second
inline std::string SlowClipBytes() {
    return ClipBytes(kSlowClipSize, 3);
}

} // namespace tarnix::test::window
