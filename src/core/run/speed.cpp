/*
 * Turns the byte counts a transfer reports into a speed over its last three seconds, and that
 * speed into the speed and time-left texts; SpeedMeter keeps the samples and FiguresOf formats its
 * answer.
 */
#include "core/run/speed.hpp"

#include "core/text/text.hpp"

#include <cstdio>

namespace tarnix {

double SpeedMeter::Add(std::chrono::steady_clock::time_point at, std::int64_t written) {
    // A transfer that starts over (its count falls) starts the figures anew.
    if (!samples_.empty() && written < samples_.back().second)
        samples_.clear();
    samples_.emplace_back(at, written);
    // Samples go once they are more than three seconds older than the newest, but at least two
    // always stay to measure across.
    while (samples_.size() > 2 && at - samples_.front().first > std::chrono::seconds(3))
        samples_.pop_front();
    const auto span = std::chrono::duration<double>(at - samples_.front().first).count();
    if (span <= 0.2)
        return 0;
    // The bytes gained across the window per second: 0 bytes at 0 s and 2,000,000 at 2 s give
    // 1,000,000.
    return static_cast<double>(written - samples_.front().second) / span;
}

std::string DurationText(double seconds) {
    const auto total = static_cast<long long>(seconds);
    // 3723.9 seconds are cut to 3723, which gives "1:02:03"; 65 gives "1:05".
    const long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    char buffer[48];
    if (h > 0)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", m, s);
    return buffer;
}

SpeedFigures FiguresOf(std::int64_t written, std::int64_t announced, double bytesPerSecond) {
    SpeedFigures figures;
    if (bytesPerSecond <= 0)
        return figures;
    figures.speed = SizeText(static_cast<std::int64_t>(bytesPerSecond)) + "/s";
    if (announced > written)
        figures.timeLeft = DurationText(static_cast<double>(announced - written) / bytesPerSecond);
    return figures;
}

} // namespace tarnix
