// Every site's reading of its page and service answers, and the title cut
// from a page: the input is each page in turn, decoded as the fetch decodes
// it. Addresses come out with their fixed beginnings and as one piece of the
// page; titles come out fit for a file name.
#include "core/extract/sites.hpp"
#include "core/text/decode.hpp"
#include "core/text/text.hpp"
#include "fuzz_check.hpp"

#include <string>

namespace {

using tarnix::fuzz::IsValidUtf8;

bool IsPieceOf(std::string_view whole, std::string_view piece) {
    return whole.find(piece) != std::string_view::npos;
}

// True for the characters a file name must never hold: NUL and the other
// controls, DEL, the C1 controls, the bidirectional embeddings, overrides
// and isolates, and \ / : * ? < > | ".
bool HoldsForbidden(std::string_view name) {
    if (name.find_first_of(std::string_view("\\/:*?<>|\"\x7f\0", 11)) != std::string_view::npos)
        return true;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        const auto third = i + 2 < name.size() ? static_cast<unsigned char>(name[i + 2]) : 0;
        if (c < 0x20)
            return true;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) // U+0080-U+009F
            return true;
        if (c == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) // U+202A-U+202E
            return true;
        if (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9) // U+2066-U+2069
            return true;
    }
    return false;
}

void CheckTitle(std::string_view page, bool isDirect, tarnix::SiteKind kind) {
    const std::string title = tarnix::TitleOfPage(page, isDirect, kind);
    FUZZ_CHECK(IsValidUtf8(title));
    FUZZ_CHECK(!HoldsForbidden(title));
    FUZZ_CHECK(title.size() <= tarnix::kMaxFileStemBytes);
    if (!title.empty())
        FUZZ_CHECK(title.front() != ' ' && title.back() != ' ');
    const std::string stem = tarnix::FileStem(title);
    FUZZ_CHECK(!stem.empty() && !HoldsForbidden(stem));
}

void CheckAddress(std::string_view address, std::string_view beginning) {
    FUZZ_CHECK(address.starts_with(beginning));
    FUZZ_CHECK(IsValidUtf8(address));
}

// A built address: every byte that could break it out of its place escaped.
void CheckEscaped(std::string_view address) {
    for (unsigned char c : address)
        FUZZ_CHECK(c > 0x20 && c < 0x7F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = tarnix::fuzz::AsText(bytes, size);
    const tarnix::SiteHosts& hosts = tarnix::RealSiteHosts();
    // Pages arrive as UTF-8, the Vbox7 service's answers as Windows-1251.
    const std::string page = tarnix::DecodeText(input, tarnix::TextEncoding::Utf8);
    const std::string answer = tarnix::DecodeText(input, tarnix::TextEncoding::Ansi);

    // Vbox7 and Zazz: the clip id of the link, the service's answer.
    const std::string clipId = tarnix::Vbox7ClipId(page);
    FUZZ_CHECK(tarnix::fuzz::CodePoints(clipId) <= 8 && IsPieceOf(page, clipId));
    const std::string service = tarnix::Vbox7ServiceAddress(page, hosts);
    CheckAddress(service, "http://" + hosts.vbox7Service + "/etc/ext.do?key=");
    CheckEscaped(service);
    const std::string vbox7Media = tarnix::Vbox7MediaOfAnswer(answer);
    CheckAddress(vbox7Media, "http://");
    FUZZ_CHECK(IsPieceOf(answer, std::string_view(vbox7Media).substr(7)));

    // Mnogozle: the XML address in the page, the media address in the XML.
    const std::string xml = tarnix::MnogozleXmlAddressOfPage(page);
    FUZZ_CHECK(IsPieceOf(page, xml) && xml.find('"') == std::string::npos);
    const std::string mnogozleMedia = tarnix::MnogozleMediaOfXml(page);
    FUZZ_CHECK(IsPieceOf(page, mnogozleMedia));

    // Vbox: the video id, the player service, the media address.
    const std::string videoId = tarnix::VboxVideoIdOfPage(page);
    FUZZ_CHECK(IsPieceOf(page, videoId));
    const std::string player = tarnix::VboxPlayerAddress(videoId, hosts);
    CheckAddress(player, "http://" + hosts.vboxPlayer + "/extras/player/play.php?id=");
    CheckEscaped(player);
    const std::string vboxMedia = tarnix::VboxMediaOfAnswer(page);
    FUZZ_CHECK(IsPieceOf(page, vboxMedia) && vboxMedia.find('"') == std::string::npos);

    // Sportal: the media address in the page.
    const std::string sportalMedia = tarnix::SportalMediaOfPage(page);
    FUZZ_CHECK(IsPieceOf(page, sportalMedia) && sportalMedia.find('&') == std::string::npos);

    // Mqsto: the file in the page and the address made of it.
    const std::string file = tarnix::MqstoFileOfPage(page);
    FUZZ_CHECK(IsPieceOf(page, file));
    const std::string mqstoMedia = tarnix::MqstoMediaAddress(file, hosts);
    CheckAddress(mqstoMedia, "http://" + hosts.mqstoVideo + "/video/");
    CheckEscaped(mqstoMedia);

    // Titles of every site's page and of a YouTube page.
    for (const auto kind :
         {tarnix::SiteKind::Vbox7, tarnix::SiteKind::Mnogozle, tarnix::SiteKind::Vbox,
          tarnix::SiteKind::Sportal, tarnix::SiteKind::Mqsto})
        CheckTitle(page, false, kind);
    CheckTitle(page, true, tarnix::SiteKind::Vbox7);
    return 0;
}
