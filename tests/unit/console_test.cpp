// The terminal's live transfer line, from its figures alone.
#include "cli/console.hpp"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

struct LineCase {
    std::int64_t written;
    std::int64_t announced;
    double bytesPerSecond;
    const char* line;
};

TEST(TransferLine, ShowsSizePercentSpeedAndTimeLeft) {
    const LineCase cases[] = {
        {3 * kMiB / 2, 3 * kMiB, 1.2 * kMiB, "1.50 MB / 3.00 MB  50%  1.20 MB/s  0:01 left"},
        {kMiB, 4 * kMiB, 100 * 1024, "1.00 MB / 4.00 MB  25%  100.00 KB/s  0:30 left"},
        // Hours once the rest takes an hour or more.
        {0, 2048 * kMiB, 100 * 1024, "0 B / 2.00 GB  0%  100.00 KB/s  5:49:31 left"},
        {0, 360 * kMiB, 100 * 1024, "0 B / 360.00 MB  0%  100.00 KB/s  1:01:26 left"},
        // No speed yet: neither speed nor time left.
        {kMiB, 4 * kMiB, 0, "1.00 MB / 4.00 MB  25%"},
        // No size announced: no share, no time left.
        {512, 0, 0, "512 B"},
        {2 * kMiB, 0, kMiB, "2.00 MB  1.00 MB/s"},
        // Done, or more than announced: at most 100%, nothing left.
        {4 * kMiB, 4 * kMiB, kMiB, "4.00 MB / 4.00 MB  100%  1.00 MB/s"},
        {5 * kMiB, 4 * kMiB, kMiB, "5.00 MB / 4.00 MB  100%  1.00 MB/s"},
        // The share is never rounded up to a finished 100%.
        {4 * kMiB - 1, 4 * kMiB, 1024, "4.00 MB / 4.00 MB  99%  1.00 KB/s  0:00 left"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(TransferLine(c.written, c.announced, c.bytesPerSecond), c.line)
            << c.written << " of " << c.announced << " at " << c.bytesPerSecond;
}

struct Sample {
    int atMs;
    std::int64_t written;
    double bytesPerSecond; // what the meter answers for this sample
};

TEST(SpeedMeter, MeasuresOverTheLastThreeSeconds) {
    const std::vector<std::pair<const char*, std::vector<Sample>>> runs = {
        {"too soon to tell", {{0, 0, 0}, {100, 50000, 0}, {200, 90000, 0}}},
        {"steady", {{0, 0, 0}, {500, kMiB / 2, kMiB}, {1000, kMiB, kMiB}, {2000, 2 * kMiB, kMiB}}},
        // Older samples leave the window, so a stall shows as a falling speed.
        {"stalling",
         {{0, 0, 0},
          {1000, 3 * kMiB, 3 * kMiB},
          {2000, 6 * kMiB, 3 * kMiB},
          {3000, 9 * kMiB, 3 * kMiB},
          {4000, 9 * kMiB, 2 * kMiB},
          {5000, 9 * kMiB, kMiB},
          {6000, 9 * kMiB, 0}}},
        // With only two samples the older one stays, however old.
        {"sparse", {{0, 0, 0}, {10000, 10 * kMiB, kMiB}}},
    };
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    for (const auto& [name, samples] : runs) {
        SpeedMeter meter;
        for (const Sample& s : samples)
            EXPECT_DOUBLE_EQ(meter.Add(start + std::chrono::milliseconds(s.atMs), s.written),
                             s.bytesPerSecond)
                << name << " at " << s.atMs << " ms";
    }
}

} // namespace
} // namespace tarnix
