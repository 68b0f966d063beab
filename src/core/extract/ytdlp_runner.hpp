// yt-dlp as an optional engine: the runs of the program itself, for the
// description of a link and for the formats only it can fetch.
#pragma once

#include "core/formats/ytdlp.hpp"
#include "core/media/reader.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarnix {

struct YtDlpRunOptions {
    std::string program; // empty: yt-dlp, found like any helper program
    // The run ends within a tenth of a second of this turning non-zero.
    const std::atomic<int>* stopFlag = nullptr;
    int timeLimitSeconds = 120; // 0: no limit
    std::size_t outputLimit = std::size_t{32} * 1024 * 1024;
};

// The yt-dlp program to run: found, and new enough. Empty with `failure`
// set when it is missing, too old or does not answer.
std::string FindUsableYtDlp(const YtDlpRunOptions& options, Reason& failure);

// Runs yt-dlp -J for the link and reads its answer.
LinkReading ReadWithYtDlp(std::string_view link, const YtDlpRunOptions& options = {});

enum class ToolOutcome { Saved, Failed, Stopped };

struct ToolResult {
    ToolOutcome outcome = ToolOutcome::Failed;
    Reason failure; // why, when it failed
};

// Lets yt-dlp fetch one format of the link to exactly `outputPath`,
// reporting its percentages. On failure or Stop, yt-dlp's work files beside
// the path (".part", ".ytdl") are removed.
ToolResult DownloadWithYtDlp(std::string_view link, std::string_view formatId,
                             std::string_view outputPath, const YtDlpRunOptions& options,
                             const std::function<void(double percent)>& onPercent = {});

} // namespace tarnix
