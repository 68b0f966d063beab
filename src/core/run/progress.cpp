/*
 * Turns a RunProgress event into the status line's text and the progress bar's share, and gives
 * DownloadFrontEnd its default Progress, which sends each stage on to SetStatus, DrawProgress and
 * TransferProgress.
 */
#include "core/run/progress.hpp"

#include "core/config/lang.hpp"
#include "core/run/front_end.hpp"
#include "core/text/text.hpp"

#include <algorithm>

namespace tarnix {
namespace {

std::string Text(std::string_view key) {
    return LangString("Main", key);
}

} // namespace

std::string DownloadingStatus(std::int64_t written, std::int64_t announced) {
    // With no size announced there is no second figure to show.
    const std::string sizes =
        announced > 0 ? SizeText(written) + " / " + SizeText(announced) : SizeText(written);
    // The sizes go where the "Downloading" text has %P.
    return ReplaceAll(Text("Downloading"), "%P", sizes);
}

int ProgressPercent(const RunProgress& progress) {
    // A known percent wins, clamped to 0-100; otherwise bytes done of total, truncated: 1,500,000
    // of 3,000,000 gives 50, done beyond total is held at 100, and an unknown total gives 0.
    if (progress.percent >= 0)
        return std::clamp(progress.percent, 0, 100);
    if (progress.total <= 0)
        return 0;
    const double percent =
        static_cast<double>(progress.done) / static_cast<double>(progress.total) * 100.0;
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

std::string ProgressStatus(const RunProgress& progress) {
    switch (progress.stage) {
    case RunStage::Preparing:
        return Text("Preparing");
    case RunStage::Starting:
        return Text("Starting");
    case RunStage::Downloading:
        if (progress.percent >= 0)
            return ReplaceAll(Text("Downloading"), "%P", std::to_string(progress.percent) + "%");
        return DownloadingStatus(progress.done, progress.total);
    case RunStage::Retrying:
        return ReplaceAll(Text("Retrying"), "%N",
                          std::to_string(progress.tryNumber) + "/" +
                              std::to_string(progress.tries));
    case RunStage::Converting:
        // Empty once the converter reports a percent, so Progress leaves the status line as it was
        // and only moves the bar.
        return progress.percent >= 0 ? std::string() : Text("Converting");
    case RunStage::KeptUnconverted:
        return Text("Reason conversion");
    case RunStage::Subtitles:
        return Text("Subtitles");
    case RunStage::Ended:
        // None, Cancelled and Stopped give "Idle", every other failure "Failed".
        return Text(FailureStatusKey(progress.failure));
    }
    return {};
}

// Shown as the window has always shown it: the status line, the figures for
// speed and time left, the progress bar.
void DownloadFrontEnd::Progress(const RunProgress& progress) {
    switch (progress.stage) {
    case RunStage::Downloading:
        if (progress.percent < 0)
            TransferProgress(progress.done, progress.total);
        SetStatus(ProgressStatus(progress));
        DrawProgress(ProgressPercent(progress), false);
        return;
    case RunStage::Converting:
        if (progress.percent < 0)
            SetStatus(ProgressStatus(progress));
        DrawProgress(ProgressPercent(progress), false);
        return;
    case RunStage::Ended:
        // The bar empties with its text hidden before the final status is shown.
        DrawProgress(0, true);
        SetStatus(ProgressStatus(progress));
        return;
    default:
        // Preparing, Starting, Retrying, KeptUnconverted and Subtitles change only the status line
        // and leave the bar as it was.
        SetStatus(ProgressStatus(progress));
        return;
    }
}

} // namespace tarnix
