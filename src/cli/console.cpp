#include "console.hpp"

#include "core/platform/files.hpp"
#include "core/run/save_target.hpp"
#include "core/text/text.hpp"
#include "core/transfer/transfer.hpp"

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

} // namespace

std::string TransferLine(std::int64_t written, std::int64_t announced, double bytesPerSecond) {
    std::string line = SizeText(written);
    if (announced > 0) {
        const int percent = static_cast<int>(
            std::min(100.0, static_cast<double>(written) / static_cast<double>(announced) * 100.0));
        line += " / " + SizeText(announced) + "  " + std::to_string(percent) + "%";
    }
    const SpeedFigures figures = FiguresOf(written, announced, bytesPerSecond);
    if (!figures.speed.empty())
        line += "  " + figures.speed;
    if (!figures.timeLeft.empty())
        line += "  " + figures.timeLeft + " left";
    return line;
}

ConsoleFrontEnd::ConsoleFrontEnd(std::string outputPath, ConsoleStreams streams, bool resume)
    : outputPath_(std::move(outputPath)), streams_(streams), resume_(resume) {}

void ConsoleFrontEnd::ShowLine(const std::string& line) {
    // Rewrite the line in place and clear what a longer one left behind.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    lineOpen_ = true;
}

void ConsoleFrontEnd::EndLine() {
    if (lineOpen_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        lineOpen_ = false;
    }
}

void ConsoleFrontEnd::Print(const std::string& line) {
    if (streams_.status == nullptr)
        return;
    std::fprintf(streams_.status, "%s\n", line.c_str());
    std::fflush(streams_.status);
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
        if (!streams_.liveLine)
            Print(pendingTransferStatus_);
        pendingTransferStatus_.clear();
    }
    if (text != lastStatus_)
        Print(text);
    lastStatus_ = text;
}

void ConsoleFrontEnd::DrawProgress(int percent, bool hideText) {
    if (!streams_.liveLine || hideText || !pendingTransferStatus_.empty() || transferUpdate_)
        return;
    ShowLine(std::to_string(percent) + "%");
}

void ConsoleFrontEnd::SetBusy(bool) {}

void ConsoleFrontEnd::TransferProgress(std::int64_t written, std::int64_t announced) {
    transferUpdate_ = true;
    if (!streams_.liveLine)
        return;
    ShowLine(
        TransferLine(written, announced, speed_.Add(std::chrono::steady_clock::now(), written)));
}

bool ConsoleFrontEnd::SavePathIsExact() const {
    return !outputPath_.empty() && !IsFolder(outputPath_);
}

std::string ConsoleFrontEnd::FixedSavePath() const {
    return SavePathIsExact() ? outputPath_ : std::string();
}

std::string ConsoleFrontEnd::AskSavePath(const std::string&, const std::string& suggestedName,
                                         const std::string& filter) {
    // Subtitles go beside the video, whose path the engine suggests.
    if (filter == kSubtitleFilter)
        return suggestedName;
    if (!outputPath_.empty() && !IsFolder(outputPath_))
        return outputPath_;
    std::string wanted = suggestedName;
    if (!outputPath_.empty())
        wanted = Utf8Text(Utf8Path(outputPath_) / Utf8Path(suggestedName));
    // A download stopped with -c left its .part under this very name.
    std::error_code error;
    if (resume_ && std::filesystem::exists(Utf8Path(PartValidatorPath(wanted)), error))
        return wanted;
    return FirstFreeName(wanted, false);
}

} // namespace tarnix
