// yt-dlp's output read: its description of a link (-J) as media choices,
// its version, its progress and error lines, and the command lines of its
// two runs.
#pragma once

#include "core/media/reader.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

inline constexpr std::string_view kYtDlpProgram = "yt-dlp";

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

// The reason of yt-dlp's last "ERROR: " line, printable and short; empty
// when it printed none.
std::string YtDlpErrorOfOutput(std::string_view output);

// Why a run of yt-dlp that exited with an error failed: "Unsupported URL"
// (no reader of its own, and its generic one found no video in the page)
// is yt-dlp finding nothing; any other error is its own words.
Reason YtDlpFailureOfOutput(std::string_view output);

// The argument vectors of the two runs. The link comes after "--", so that
// it is never read as an option; the output path's "%" are doubled, so that
// it is never read as a name template.
std::vector<std::string> YtDlpDescribeArguments(std::string_view program, std::string_view link);
std::vector<std::string> YtDlpDownloadArguments(std::string_view program, std::string_view link,
                                                std::string_view formatId,
                                                std::string_view outputPath);

} // namespace tarnix
