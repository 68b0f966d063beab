// Vbox7's player options answer read for its media; the clip id of a link;
// the first bytes of playlists and manifests.
#include "core/formats/media_type.hpp"
#include "core/formats/vbox7_options.hpp"
#include "fuzz_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text = tarnix::fuzz::AsText(bytes, size);
    const tarnix::LinkReading reading =
        tarnix::ReadVbox7Options(text, "https://www.vbox7.com/play:abc");
    tarnix::fuzz::CheckReading(reading);
    for (const auto& choice : reading.info.choices)
        FUZZ_CHECK(choice.kind == tarnix::MediaKind::File || choice.kind == tarnix::MediaKind::Hls);

    const std::string id = tarnix::Vbox7LinkClipId(text);
    FUZZ_CHECK(id.size() <= 32);
    for (const char c : id)
        FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    const std::string address = tarnix::Vbox7OptionsAddress(id, tarnix::RealSiteHosts());
    FUZZ_CHECK(tarnix::IsWebAddress(address));
    (void)tarnix::LooksLikeHlsPlaylist(text);
    (void)tarnix::LooksLikeDashManifest(text);
    return 0;
}
