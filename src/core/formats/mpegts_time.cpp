#include "core/formats/mpegts_time.hpp"

#include <algorithm>

namespace tarnix {
namespace {

constexpr std::size_t kPacket = 188;
constexpr unsigned char kSync = 0x47;
// The first PES packets of each stream say where it starts; a few dozen
// are plenty.
constexpr int kMostStarts = 32;

unsigned Byte(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

// A PES header's PTS, when it has one: 5 bytes, "0010" or "0011" in front,
// marker bits between the three parts.
std::optional<std::int64_t> PtsOf(std::string_view pes) {
    if (pes.size() < 14 || Byte(pes, 0) != 0 || Byte(pes, 1) != 0 || Byte(pes, 2) != 1)
        return std::nullopt;
    const unsigned streamId = Byte(pes, 3);
    const bool media = (streamId >= 0xC0 && streamId <= 0xEF);
    if (!media || (Byte(pes, 7) & 0x80) == 0)
        return std::nullopt;
    const std::string_view p = pes.substr(9, 5);
    if ((Byte(p, 0) & 0x01) == 0 || (Byte(p, 2) & 0x01) == 0 || (Byte(p, 4) & 0x01) == 0)
        return std::nullopt;
    return (static_cast<std::int64_t>((Byte(p, 0) >> 1) & 0x07) << 30) |
           (static_cast<std::int64_t>(Byte(p, 1)) << 22) |
           (static_cast<std::int64_t>(Byte(p, 2) >> 1) << 15) |
           (static_cast<std::int64_t>(Byte(p, 3)) << 7) | (Byte(p, 4) >> 1);
}

} // namespace

std::optional<std::int64_t> FirstPresentationTime(std::string_view bytes) {
    const std::size_t start = bytes.find(static_cast<char>(kSync));
    if (start == std::string_view::npos || start >= kPacket)
        return std::nullopt;
    std::optional<std::int64_t> first;
    int starts = 0;
    for (std::size_t at = start; at + kPacket <= bytes.size() && starts < kMostStarts;
         at += kPacket) {
        const std::string_view packet = bytes.substr(at, kPacket);
        if (Byte(packet, 0) != kSync)
            return first; // lost the packet grid: what was read stands
        const bool unitStart = (Byte(packet, 1) & 0x40) != 0;
        const unsigned control = (Byte(packet, 3) >> 4) & 0x03;
        if (!unitStart || (control & 0x01) == 0)
            continue;
        std::size_t payload = 4;
        if (control & 0x02)
            payload += 1 + Byte(packet, 4);
        if (payload >= kPacket)
            continue;
        ++starts;
        if (const auto pts = PtsOf(packet.substr(payload)))
            first = first ? std::min(*first, *pts) : *pts;
    }
    return first;
}

} // namespace tarnix
