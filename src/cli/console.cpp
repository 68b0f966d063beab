#include "console.hpp"

#include "core/files.hpp"
#include "core/text.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace tarnix {
namespace {

constexpr std::string_view kSubtitleFilter = "SRT (*.srt)|*.srt";

// An existing folder, or a path that ends in a separator.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() &&
           (!Utf8Path(path).has_filename() || std::filesystem::is_directory(Utf8Path(path), error));
}

std::string TimeText(double seconds) {
    const auto total = static_cast<long long>(seconds);
    const long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    char buffer[32];
    if (h > 0)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", m, s);
    return buffer;
}

} // namespace

std::string TransferLine(std::int64_t written, std::int64_t announced, double bytesPerSecond) {
    std::string line = SizeText(written);
    if (announced > 0) {
        const int percent = static_cast<int>(
            std::min(100.0, static_cast<double>(written) / static_cast<double>(announced) * 100.0));
        line += " / " + SizeText(announced) + "  " + std::to_string(percent) + "%";
    }
    if (bytesPerSecond > 0) {
        line += "  " + SizeText(static_cast<std::int64_t>(bytesPerSecond)) + "/s";
        if (announced > written)
            line += "  " + TimeText(static_cast<double>(announced - written) / bytesPerSecond) +
                    " left";
    }
    return line;
}

double SpeedMeter::Add(std::chrono::steady_clock::time_point at, std::int64_t written) {
    samples_.emplace_back(at, written);
    while (samples_.size() > 2 && at - samples_.front().first > std::chrono::seconds(3))
        samples_.pop_front();
    const auto span = std::chrono::duration<double>(at - samples_.front().first).count();
    if (span <= 0.2)
        return 0;
    return static_cast<double>(written - samples_.front().second) / span;
}

ConsoleFrontEnd::ConsoleFrontEnd(std::string outputPath, bool terminal)
    : outputPath_(std::move(outputPath)), terminal_(terminal) {}

void ConsoleFrontEnd::ShowLine(const std::string& line) {
    // Rewrite the line in place and clear what a longer one left behind.
    std::fprintf(stdout, "\r%s\033[K", line.c_str());
    std::fflush(stdout);
    lineOpen_ = true;
}

void ConsoleFrontEnd::EndLine() {
    if (lineOpen_) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        lineOpen_ = false;
    }
}

void ConsoleFrontEnd::SetStatus(const std::string& status) {
    // Status texts may carry names cut from a page: nothing in them may
    // steer the terminal.
    const std::string text = PrintableText(status);
    if (transferUpdate_) {
        // The transfer's own status: the progress line shows it live; only
        // its last figures are printed, once the transfer is over.
        transferUpdate_ = false;
        pendingTransferStatus_ = text;
        return;
    }
    EndLine();
    if (!pendingTransferStatus_.empty()) {
        if (!terminal_)
            std::fprintf(stdout, "%s\n", pendingTransferStatus_.c_str());
        pendingTransferStatus_.clear();
    }
    if (text != lastStatus_)
        std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
    lastStatus_ = text;
}

void ConsoleFrontEnd::DrawProgress(int percent, bool hideText) {
    if (!terminal_ || hideText || !pendingTransferStatus_.empty() || transferUpdate_)
        return;
    ShowLine(std::to_string(percent) + "%");
}

void ConsoleFrontEnd::SetBusy(bool) {}

void ConsoleFrontEnd::TransferProgress(std::int64_t written, std::int64_t announced) {
    transferUpdate_ = true;
    if (!terminal_)
        return;
    ShowLine(
        TransferLine(written, announced, speed_.Add(std::chrono::steady_clock::now(), written)));
}

bool ConsoleFrontEnd::SavePathIsExact() const {
    return !outputPath_.empty() && !IsFolder(outputPath_);
}

std::string ConsoleFrontEnd::AskSavePath(const std::string&, const std::string& suggestedName,
                                         const std::string& filter) {
    // Subtitles go beside the video, whose path the engine suggests.
    if (filter == kSubtitleFilter)
        return suggestedName;
    if (outputPath_.empty())
        return suggestedName;
    if (IsFolder(outputPath_))
        return Utf8Text(Utf8Path(outputPath_) / Utf8Path(suggestedName));
    return outputPath_;
}

} // namespace tarnix
