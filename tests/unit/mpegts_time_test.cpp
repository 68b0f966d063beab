// Where an MPEG-TS segment's clock starts: the first PTS of its audio and
// video, read from packets made here byte by byte.
#include "core/formats/mpegts_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarnix {
namespace {

// The five PTS bytes of a PES header ("0010", then the 33 bits with their
// marker bits).
std::string PtsBytes(std::int64_t pts) {
    std::string bytes(5, '\0');
    bytes[0] = static_cast<char>(0x21 | ((pts >> 29) & 0x0E));
    bytes[1] = static_cast<char>((pts >> 22) & 0xFF);
    bytes[2] = static_cast<char>(((pts >> 14) & 0xFE) | 0x01);
    bytes[3] = static_cast<char>((pts >> 7) & 0xFF);
    bytes[4] = static_cast<char>(((pts << 1) & 0xFE) | 0x01);
    return bytes;
}

// One 188-byte packet: a unit start with `payload`, padded with 0xFF;
// `adaptation` bytes of adaptation field before the payload when not 0.
std::string Packet(const std::string& payload, bool unitStart = true, int adaptation = 0) {
    std::string packet;
    packet += '\x47';
    packet += static_cast<char>(unitStart ? 0x41 : 0x01);
    packet += '\x00';
    packet += static_cast<char>(adaptation > 0 ? 0x30 : 0x10);
    if (adaptation > 0) {
        packet += static_cast<char>(adaptation);
        packet += std::string(static_cast<std::size_t>(adaptation), '\xFF');
    }
    packet += payload;
    packet.resize(188, '\xFF');
    return packet;
}

std::string Pes(unsigned streamId, std::optional<std::int64_t> pts) {
    std::string pes("\x00\x00\x01", 3);
    pes += static_cast<char>(streamId);
    pes += std::string("\x00\x00\x80", 3);
    pes += static_cast<char>(pts ? 0x80 : 0x00);
    pes += static_cast<char>(pts ? 5 : 0);
    if (pts)
        pes += PtsBytes(*pts);
    return pes;
}

const std::string kPat = Packet(std::string("\x00\x00\xB0\x0D\x00\x01", 6));

TEST(FirstPresentationTime, TheSmallestFirstPtsOfAudioAndVideo) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::int64_t> pts;
    };
    const std::int64_t big = (std::int64_t{1} << 33) - 1;
    const Case cases[] = {
        {"video after the tables", kPat + Packet(Pes(0xE0, 126000)), 126000},
        {"audio starts earlier", kPat + Packet(Pes(0xE0, 126000)) + Packet(Pes(0xC0, 125100)),
         125100},
        {"an adaptation field first", Packet(Pes(0xE0, 900000), true, 7), 900000},
        {"all 33 bits", Packet(Pes(0xE0, big)), big},
        {"no PTS, then one", Packet(Pes(0xE0, std::nullopt)) + Packet(Pes(0xE0, 3000)), 3000},
        {"a private stream is no media", Packet(Pes(0xBD, 5000)), std::nullopt},
        {"a continuation holds no header", Packet(Pes(0xE0, 5000), false), std::nullopt},
        {"a few stray bytes before the sync", "ab" + Packet(Pes(0xE0, 4500)), 4500},
        {"no MPEG-TS", "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n", std::nullopt},
        {"a packet cut short", Packet(Pes(0xE0, 4500)).substr(0, 100), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstPresentationTime(c.bytes), c.pts) << c.what;
}

} // namespace
} // namespace tarnix
