// The first presentation time of an MPEG-TS segment: where a stream's clock
// starts, which HLS subtitle renditions are mapped against.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnix {

// The smallest PTS (90 kHz ticks, 33 bits) among the first PES packets of
// audio and video in `bytes` (TS packets of 188 bytes, from a sync byte);
// nothing when there is none or the bytes are no MPEG-TS.
std::optional<std::int64_t> FirstPresentationTime(std::string_view bytes);

} // namespace tarnix
