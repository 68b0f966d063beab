// The YouTube page's format list: cut from the page, decoded, and read into
// the quality window's options.
#include "core/extract/sites.hpp"
#include "core/text/decode.hpp"
#include "fuzz_check.hpp"

#include <string>

namespace {

// Reads the list from a format map and checks what it promises: the selection is -1 or an enabled
// slot, only enabled slots carry an address, and each address is one field copied from the map.
void CheckList(std::string_view formatMap) {
    const tarnix::QualityList list = tarnix::ReadFormatMap(formatMap);
    FUZZ_CHECK(list.selected >= -1 && list.selected < static_cast<int>(tarnix::kQualityCount));
    if (list.selected >= 0)
        FUZZ_CHECK(list.enabled[static_cast<std::size_t>(list.selected)]);
    bool any = false;
    for (std::size_t slot = 0; slot < tarnix::kQualityCount; ++slot) {
        const std::string& url = list.urls[slot];
        any = any || list.enabled[slot];
        if (!list.enabled[slot])
            FUZZ_CHECK(url.empty());
        // An address is one field of one item.
        FUZZ_CHECK(url.find_first_of(",|") == std::string::npos);
        // An empty address is found at position 0 of any text, so disabled slots pass here without
        // a separate case.
        FUZZ_CHECK(formatMap.find(url) != std::string_view::npos);
    }
    // A selection exists exactly when at least one slot is enabled.
    FUZZ_CHECK(any == (list.selected >= 0));

    // These start values show whether ConfirmQuality wrote to its outputs, since a refusal must
    // leave both as they were.
    std::string chosen = "unchanged";
    std::string extension = "flv";
    const bool confirmed = tarnix::ConfirmQuality(list.urls, list.selected, chosen, extension);
    FUZZ_CHECK(confirmed == (list.selected >= 0));
    if (!confirmed)
        FUZZ_CHECK(chosen == "unchanged" && extension == "flv");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = tarnix::fuzz::AsText(bytes, size);
    // Pages arrive as UTF-8 text.
    const std::string page = tarnix::DecodeText(input, tarnix::TextEncoding::Utf8);
    const std::string formatMap = tarnix::FormatMapOfPage(page);
    FUZZ_CHECK(formatMap.size() <= page.size());
    CheckList(formatMap);
    // The raw input is read as a map too, so the reader also sees bytes that FormatMapOfPage would
    // never have cut out.
    CheckList(input);
    return 0;
}
