// How far a run has come, as data: the worker sends one event for each
// stage and each change of its figures, and a front end shows it its own
// way (DownloadFrontEnd::Progress). The status line's words of an event come
// from the language file.
#pragma once

#include "core/run/failure.hpp"

#include <cstdint>
#include <string>

namespace tarnix {

enum class RunStage {
    Preparing,       // the link is read
    Starting,        // the file's place is chosen; its bytes are on their way
    Downloading,     // bytes arrive (done of total), or a share of them (percent)
    Retrying,        // a try failed; the next (tryNumber of tries) is waited for
    Converting,      // the converter runs (percent once it is known)
    KeptUnconverted, // the conversion failed; the download is offered as it came
    Subtitles,       // the subtitles are fetched
    Ended,           // the run is over (failure: why, None when saved)
};

struct RunProgress {
    RunStage stage = RunStage::Preparing;
    std::int64_t done = 0;  // bytes so far
    std::int64_t total = 0; // bytes in all, 0 when unknown
    int percent = -1;       // a share known without the bytes (yt-dlp, the converter); -1: none
    int tryNumber = 0;
    int tries = 0;
    DownloadFailure failure = DownloadFailure::None;
};

// The status line's text of an event in the language file's words: "Статус:
// Сваляне (1.50 MB / 3.00 MB)", "Статус: Сваляне (40%)"; empty for an event
// that only moves the progress bar (a converter's percentage).
std::string ProgressStatus(const RunProgress& progress);

// The progress bar's share of an event, 0-100.
int ProgressPercent(const RunProgress& progress);

// The status of a transfer: "Downloading" with the sizes ("1.50 MB / 3.00
// MB", or the written size alone when none was announced).
std::string DownloadingStatus(std::int64_t written, std::int64_t announced);

} // namespace tarnix
