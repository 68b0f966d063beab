// Running the converter (ffmpeg): the argument vector of a template, and the
// conversion itself with its progress, measured against the duration the
// converter prints for its input.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

inline constexpr std::string_view kConverterProgram = "ffmpeg";

// The words of a command line: blanks separate them, double quotes group
// (and are dropped). No shell ever sees them.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The converter's arguments from a template: the template split into words,
// then "$input" and "$output" replaced inside every word. A path that holds
// a placeholder's text stays as it is.
std::vector<std::string> ConverterArguments(std::string_view templateArgs, std::string_view input,
                                            std::string_view output);

// The duration in whole seconds from the converter's "Duration: hh:mm:ss.xx,"
// line: 0 when there is none, -1 when it is not a time of day.
std::int32_t ParseProbeDuration(std::string_view probeOutput);

// The position in seconds of a "time=" value, either as seconds (12.34) or
// as hh:mm:ss.xx; nothing for "N/A" or no number.
std::optional<double> ParseProgressTime(std::string_view value);

// Reads the converter's output as it streams in and yields the latest
// position it printed.
class ProgressReader {
  public:
    // Feeds more output; returns the newest complete "time=" position in it.
    std::optional<double> Feed(std::string_view output);

  private:
    std::string pending_;
};

// Reads the converter's output as it streams in and yields the input's
// duration (ParseProbeDuration) once its "Duration:" line is complete.
class DurationReader {
  public:
    // Feeds more output; the duration the first time the line is whole,
    // nothing before and after.
    std::optional<std::int32_t> Feed(std::string_view output);

  private:
    std::string head_;
    bool done_ = false;
};

enum class ConverterResult {
    Finished, // exited with status 0
    Stopped,  // ended by the stop flag
    Failed,   // could not be started, or exited with another status
};

struct ConverterRun {
    std::vector<std::string> arguments; // without the program name
    const std::atomic<int>* stopFlag = nullptr;
    // The running converter's process id, 0 when none (for a last-moment
    // termination at program exit).
    std::atomic<pid_t>* converterProcess = nullptr;
    // The input's duration in seconds as the converter printed it (<= 0:
    // unknown); no percentage is drawn before it.
    std::function<void(std::int32_t seconds)> onDuration;
    std::function<void(int percent)> onPercent;
};

// Runs the converter to its end, or until the stop flag is set: then it is
// terminated and waited for, so that its files can be deleted.
ConverterResult RunConverter(const ConverterRun& run);

} // namespace tarnix
