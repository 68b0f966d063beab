// A web page's bytes read for its media, against one of a few page
// addresses; and the file name a Content-Disposition header gives.
#include "core/extract/page_reader.hpp"
#include "core/formats/html_media.hpp"
#include "fuzz_reading.hpp"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    tarnix::fuzz::InputReader input(tarnix::fuzz::AsText(bytes, size));
    static constexpr std::array<std::string_view, 4> kPages = {
        "https://news.example/a/b/page.html", "http://127.0.0.1:8080/", "https://x.example",
        "http://[::1]/p?q=1#f"};
    const std::string_view page = kPages[input.Byte() % kPages.size()];
    const std::string_view text = input.Rest();
    tarnix::fuzz::CheckReading(tarnix::ReadHtmlMedia(text, page));

    const std::string name = tarnix::DispositionFileName(text);
    FUZZ_CHECK(tarnix::fuzz::IsValidUtf8(name));
    FUZZ_CHECK(tarnix::fuzz::HoldsNoControls(name));
    FUZZ_CHECK(name.find_first_of("/\\") == std::string::npos);
    FUZZ_CHECK(name.empty() || name.front() != '.');
    return 0;
}
