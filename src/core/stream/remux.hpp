// The fetched tracks of a stream to one MP4 by ffmpeg without re-encoding:
// a muxed track rewrapped, or a video and an audio track merged.
#pragma once

#include "core/media/reason.hpp"
#include "core/stream/fetcher.hpp"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace tarnix {

struct RemuxOptions {
    std::string workFolder;                // the output is made here
    std::string outputName = "stream.mp4"; // a plain file name
    const std::atomic<int>* stopFlag = nullptr;
    // The running ffmpeg's process id, 0 when none (for a last-moment
    // termination at program exit).
    std::atomic<pid_t>* converterProcess = nullptr;
    // The position ffmpeg has come to, in seconds of the stream.
    std::function<void(double seconds)> onPosition;
};

enum class RemuxOutcome { Done, Failed, Stopped };

struct RemuxResult {
    RemuxOutcome outcome = RemuxOutcome::Failed;
    std::string output; // the MP4's path when done
    Reason reason;      // why it failed
};

// The last line ffmpeg printed that is not a progress line, without control
// characters and cut to 200 bytes: the reason of a failed run.
std::string LastFfmpegMessage(const std::string& output);

// ffmpeg's arguments (without the program's name) for `tracks` to `output`:
// streams copied, "-bsf:a aac_adtstoasc" when the audio is ADTS (in MPEG-TS
// or raw AAC) and `adtsFilter` allows it, and with several tracks the video
// of the video tracks and the audio of the audio tracks mapped.
std::vector<std::string> RemuxArguments(const std::vector<FetchedTrack>& tracks,
                                        const std::string& output, bool adtsFilter = true);

// Runs ffmpeg over the tracks. A failure or Stop leaves no output file.
RemuxResult RemuxTracks(const std::vector<FetchedTrack>& tracks, const RemuxOptions& options);

} // namespace tarnix
