// Speed and time left of a transfer, as every front end shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace tarnix {

// The transfer speed over the last few seconds, from the byte counts the
// transfer reports and the times they came.
class SpeedMeter {
  public:
    // Notes `written` bytes at `at`; answers the bytes per second over the
    // last three seconds (0 while the figures span too short a time).
    double Add(std::chrono::steady_clock::time_point at, std::int64_t written);

  private:
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> samples_;
};

// "1:05", or "1:02:03" from an hour on.
std::string DurationText(double seconds);

// The speed and time left as two texts: "1.20 MB/s" and "0:42"; the time is
// empty when the size is unknown, both are empty while the speed is unknown.
struct SpeedFigures {
    std::string speed;
    std::string timeLeft;
};
SpeedFigures FiguresOf(std::int64_t written, std::int64_t announced, double bytesPerSecond);

} // namespace tarnix
