// One JSON-LD block read for its videos.
#include "core/formats/json_ld.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = tarnix::fuzz::AsText(bytes, size);
    for (const auto& video : tarnix::ReadJsonLdVideos(text)) {
        // Whatever bytes come in, each video the reader returns must have a height from 0 to
        // 100000, and its name and every content address must be well-formed UTF-8.
        FUZZ_CHECK(video.height >= 0 && video.height <= 100000);
        FUZZ_CHECK(tarnix::fuzz::IsValidUtf8(video.name));
        for (const auto& address : video.contentUrls)
            FUZZ_CHECK(tarnix::fuzz::IsValidUtf8(address));
    }
    return 0;
}
