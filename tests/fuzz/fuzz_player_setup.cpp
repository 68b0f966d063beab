// A script read for the players it sets up, and the JSON5-style reader
// under it: whatever the bytes, the reader ends inside them, and the strict
// JSON it gives reads back as itself.
#include "core/formats/json5.hpp"
#include "core/formats/player_setup.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = tarnix::fuzz::AsText(bytes, size);
    if (const auto read = tarnix::ReadJson5(text)) {
        FUZZ_CHECK(read->end > 0 && read->end <= text.size());
        if (read->json.size() <= tarnix::kJson5MaxBytes) {
            const auto again = tarnix::ReadJson5(read->json);
            FUZZ_CHECK(again && again->json == read->json && again->end == read->json.size());
        }
    }
    for (const auto& clip : tarnix::ReadPlayerSetups(text)) {
        FUZZ_CHECK(!clip.sources.empty() && clip.sources.size() <= 64);
        for (const auto& source : clip.sources) {
            FUZZ_CHECK(!source.file.empty());
            FUZZ_CHECK(source.height >= 0 && source.height <= 8640);
        }
    }
    for (const auto& clip : tarnix::ReadDataSetup(text))
        FUZZ_CHECK(!clip.sources.empty());
    return 0;
}
