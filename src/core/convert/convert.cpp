/*
 * Builds ffmpeg's argument vector from a template and runs it as a child process, turning its
 * streaming output into a duration and a percentage. RunConverter reads the child's output piece
 * by piece, feeding each piece to a DurationReader (which answers once, from the head of the
 * output) and to a ProgressReader (which yields "time=" values). A percent is reported only after
 * a positive duration is known. The stop flag, checked between reads, ends the loop; the child is
 * then terminated, waited for and reaped.
 */
#include "core/convert/convert.hpp"

#include "core/platform/process.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

namespace tarnix {
namespace {

constexpr std::string_view kInput = "$input";
constexpr std::string_view kOutput = "$output";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads up to two digits at `pos`; nothing when there is no digit.
std::optional<int> ReadTwoDigits(std::string_view text, std::size_t& pos) {
    int value = 0, digits = 0;
    // At most two digits are taken, so "123" yields 12 and leaves pos on the '3'.
    while (digits < 2 && pos < text.size() && IsDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

std::optional<double> ReadDecimal(std::string_view text) {
    double value = 0;
    // from_chars stops at the first character it cannot use without reporting an error, so "12abc"
    // reads as 12; "inf" and "nan" parse but are rejected by isfinite.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// For example -i "my file.mp4" -y gives -i, my file.mp4 and -y. A quote inside a word toggles
// grouping without splitting, so a"b c"d gives one word "ab cd", and "" alone gives an empty word.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (IsBlank(c) && !quoted) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::vector<std::string> ConverterArguments(std::string_view templateArgs, std::string_view input,
                                            std::string_view output) {
    std::vector<std::string> words = SplitCommandLine(templateArgs);
    for (std::string& word : words) {
        std::string replaced;
        std::size_t pos = 0;
        // Replacements go into a new string and are never scanned again, which is why an input
        // path containing "$output" is left alone.
        while (pos < word.size()) {
            const std::string_view rest = std::string_view(word).substr(pos);
            if (rest.starts_with(kInput)) {
                replaced += input;
                pos += kInput.size();
            } else if (rest.starts_with(kOutput)) {
                replaced += output;
                pos += kOutput.size();
            } else {
                replaced += word[pos++];
            }
        }
        word = std::move(replaced);
    }
    return words;
}

std::int32_t ParseProbeDuration(std::string_view probeOutput) {
    constexpr std::string_view kMarker = "Duration: ";
    if (probeOutput.find(kMarker) == std::string_view::npos)
        return 0;
    std::string duration = TextBetween(probeOutput, kMarker, ",");
    // Cuts at the first '.'; min turns npos into the whole length. For example "01:02:03.45"
    // becomes "01:02:03", which gives 3723 seconds.
    duration.resize(std::min(duration.size(), duration.find('.')));
    if (duration.empty())
        return 0;
    // hh:mm:ss, each field at most two digits; the separators are skipped
    // without being compared.
    std::size_t pos = 0;
    const auto hours = ReadTwoDigits(duration, pos);
    ++pos;
    const auto minutes = ReadTwoDigits(duration, pos);
    ++pos;
    const auto seconds = ReadTwoDigits(duration, pos);
    // Fields are range-checked as a time of day, so a duration of 24 hours or more, or text such
    // as "N/A", gives -1.
    if (!hours || !minutes || !seconds || *hours > 23 || *minutes >= 60 || *seconds >= 60)
        return -1;
    return *hours * 3600 + *minutes * 60 + *seconds;
}

std::optional<double> ParseProgressTime(std::string_view value) {
    if (value.empty())
        return std::nullopt;
    bool negative = false;
    // A leading '-' is accepted for parsing, but the result is reported as 0.
    if (value.front() == '-') {
        negative = true;
        value.remove_prefix(1);
    }
    double seconds = 0;
    if (value.find(':') == std::string_view::npos) {
        const auto plain = ReadDecimal(value);
        if (!plain)
            return std::nullopt;
        seconds = *plain;
    } else {
        // hh:mm:ss.xx
        for (int field = 0; field < 3; ++field) {
            const std::size_t colon = value.find(':');
            // The third field takes the rest, fraction included: "01:02:03.5" gives
            // (1*60+2)*60+3.5 = 3723.5.
            const std::string_view part = field < 2 ? value.substr(0, colon) : value;
            if ((field < 2 && colon == std::string_view::npos) || part.empty())
                return std::nullopt;
            const auto number = ReadDecimal(part);
            // Only the whole value carries a sign.
            if (!number || *number < 0)
                return std::nullopt;
            seconds = seconds * 60 + *number;
            if (field < 2)
                value.remove_prefix(colon + 1);
        }
        if (!std::isfinite(seconds))
            return std::nullopt;
    }
    return negative ? 0.0 : seconds;
}

std::optional<double> ProgressReader::Feed(std::string_view output) {
    constexpr std::string_view kMarker = "time=";
    pending_.append(output);
    std::optional<double> latest;
    std::size_t consumed = 0;
    while (true) {
        // Searching from consumed skips values already parsed in this call.
        const std::size_t marker = pending_.find(kMarker, consumed);
        if (marker == std::string::npos)
            break;
        std::size_t start = marker + kMarker.size();
        // Spaces after the marker are skipped, so both "time=12.3" and "time= 12.3" are read.
        while (start < pending_.size() && pending_[start] == ' ')
            ++start;
        std::size_t end = start;
        while (end < pending_.size() && !IsBlank(pending_[end]))
            ++end;
        if (end == pending_.size())
            break; // the value may go on in the next piece of output
        if (const auto seconds =
                ParseProgressTime(std::string_view(pending_).substr(start, end - start)))
            latest = seconds;
        consumed = end;
    }
    // Keep only what may still hold an unfinished marker or value.
    pending_.erase(0, consumed);
    // When more than 4096 bytes remain (a value that never ends), only the last 64 are kept,
    // enough to hold a marker split across pieces.
    if (pending_.size() > 4096)
        pending_.erase(0, pending_.size() - 64);
    return latest;
}

std::optional<std::int32_t> DurationReader::Feed(std::string_view output) {
    constexpr std::string_view kMarker = "Duration: ";
    // The line comes in the converter's first lines; output that long
    // without it has none.
    constexpr std::size_t kHeadLimit = 256 * 1024;
    if (done_)
        return std::nullopt;
    // Only output up to the 256 KiB limit is kept: with 256000 bytes held, at most 6144 more are
    // taken.
    head_.append(output.substr(0, kHeadLimit - std::min(kHeadLimit, head_.size())));
    const std::size_t marker = head_.find(kMarker);
    // The line counts as whole only once a comma follows, because ParseProbeDuration cuts the
    // value at that comma.
    const bool whole = marker != std::string::npos &&
                       head_.find(',', marker + kMarker.size()) != std::string::npos;
    if (!whole && head_.size() < kHeadLimit)
        return std::nullopt;
    // Once the line is found or the limit is reached, the reader answers a single time; reaching
    // the limit without the line returns 0 (unknown), and the buffer is released.
    done_ = true;
    const std::int32_t seconds = whole ? ParseProbeDuration(head_) : 0;
    head_.clear();
    head_.shrink_to_fit();
    return seconds;
}

ConverterResult RunConverter(const ConverterRun& run) {
    std::vector<std::string> argv{std::string(kConverterProgram)};
    argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
    auto converter = ChildProcess::Start(argv);
    if (!converter)
        return ConverterResult::Failed;
    if (run.converterProcess)
        run.converterProcess->store(converter->pid());

    const auto stopped = [&run] { return run.stopFlag && run.stopFlag->load() != 0; };
    DurationReader durationReader;
    std::int32_t duration = 0;
    ProgressReader progress;
    int lastPercent = -1;
    std::string output;
    bool open = true;
    while (open && !stopped()) {
        output.clear();
        // The piece read by the call that reports the output closed is still fed to both readers
        // below.
        open = converter->ReadSome(output, 100);
        if (const auto found = durationReader.Feed(output)) {
            duration = *found;
            if (run.onDuration)
                run.onDuration(duration);
        }
        const auto seconds = progress.Feed(output);
        if (seconds && duration > 0 && run.onPercent) {
            // For example 30 seconds into a 120-second input gives 25; the clamp caps overshoot at
            // 100, and lastPercent suppresses repeated calls with the same value.
            const int percent =
                static_cast<int>(std::clamp(*seconds / duration * 100.0, 0.0, 100.0));
            if (percent != lastPercent)
                run.onPercent(percent);
            lastPercent = percent;
        }
    }

    // A stop seen after the output closed still takes this path and returns Stopped.
    if (stopped()) {
        converter->Terminate();
        // Give it a moment to end by itself before it is killed.
        for (int i = 0; i < 20 && !converter->TryWait(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        converter->Terminate(true);
        converter->Wait();
        if (run.converterProcess)
            run.converterProcess->store(0);
        return ConverterResult::Stopped;
    }
    const int status = converter->Wait();
    if (run.converterProcess)
        run.converterProcess->store(0);
    // Any exit status other than 0 is reported as Failed.
    return status == 0 ? ConverterResult::Finished : ConverterResult::Failed;
}

} // namespace tarnix
