// yt-dlp's description of a link read into choices; its progress lines and
// version texts.
#include "core/formats/ytdlp.hpp"
#include "fuzz_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = tarnix::fuzz::AsText(bytes, size);
    tarnix::fuzz::CheckReading(tarnix::ReadYtDlpJson(text));
    if (const auto percent = tarnix::YtDlpProgressOfLine(text))
        FUZZ_CHECK(*percent >= 0.0 && *percent <= 100.0);
    (void)tarnix::YtDlpVersionAccepted(text);
    return 0;
}
