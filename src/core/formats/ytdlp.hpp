// yt-dlp as an optional engine: its description of a link (-J) read into
// media choices, and the runs of the program itself, for the description
// and for the formats only it can fetch.
#pragma once

#include "core/extract/reader.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

inline constexpr std::string_view kYtDlpProgram = "yt-dlp";
// The failure of a run that finds no yt-dlp on the PATH.
inline constexpr std::string_view kYtDlpNotInstalled = "yt-dlp is not installed";

// What yt-dlp -J printed, read: the title and the formats as choices, best
// first. Direct http(s) files become File choices (with the headers and
// cookies their requests need), HLS and DASH Hls and Dash choices, any
// other protocol a Tool choice fetched by yt-dlp with its format id. Formats
// with neither video nor audio (storyboards) and DRM-protected ones are
// dropped. Formats with video but no audio become Tool choices "ID+bestaudio"
// when the clip has audio elsewhere, so that nothing saved is silent; of
// equal labels the one with audio and video, the direct file, the MP4 and
// then the higher bit rate wins. Live streams are a failure.
LinkReading ReadYtDlpJson(std::string_view json);

// Whether `yt-dlp --version` printed 2023.03.04 or a newer date.
bool YtDlpVersionAccepted(std::string_view versionOutput);

// One line of yt-dlp's output as a percentage ("[download]  12.3% of ...").
std::optional<double> YtDlpProgressOfLine(std::string_view line);

struct YtDlpRunOptions {
    std::string program; // empty: yt-dlp, found like any helper program
    // The run ends within a tenth of a second of this turning non-zero.
    const std::atomic<int>* stopFlag = nullptr;
    int timeLimitSeconds = 120; // 0: no limit
    std::size_t outputLimit = std::size_t{32} * 1024 * 1024;
};

// The yt-dlp program to run: found, and new enough. Empty with `failure`
// set when it is missing, too old or does not answer.
std::string FindUsableYtDlp(const YtDlpRunOptions& options, std::string& failure);

// The argument vectors of the two runs. The link comes after "--", so that
// it is never read as an option; the output path's "%" are doubled, so that
// it is never read as a name template.
std::vector<std::string> YtDlpDescribeArguments(std::string_view program, std::string_view link);
std::vector<std::string> YtDlpDownloadArguments(std::string_view program, std::string_view link,
                                                std::string_view formatId,
                                                std::string_view outputPath);

// Runs yt-dlp -J for the link and reads its answer.
LinkReading ReadWithYtDlp(std::string_view link, const YtDlpRunOptions& options = {});

enum class ToolOutcome { Saved, Failed, Stopped };

struct ToolResult {
    ToolOutcome outcome = ToolOutcome::Failed;
    std::string failure; // why, when it failed
};

// Lets yt-dlp fetch one format of the link to exactly `outputPath`,
// reporting its percentages. On failure or Stop, yt-dlp's work files beside
// the path (".part", ".ytdl") are removed.
ToolResult DownloadWithYtDlp(std::string_view link, std::string_view formatId,
                             std::string_view outputPath, const YtDlpRunOptions& options,
                             const std::function<void(double percent)>& onPercent = {});

} // namespace tarnix
