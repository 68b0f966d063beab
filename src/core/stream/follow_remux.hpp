// A remux that runs beside the fetch: ffmpeg reads a single MPEG-TS track
// from its standard input while the fragment fetcher is still writing the
// track's file, so that the MP4 is done moments after the last fragment.
#pragma once

#include "core/stream/remux.hpp"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnix {

class FollowingRemux {
  public:
    // Starts ffmpeg reading MPEG-TS from its standard input into `output`
    // (streams copied). Empty when ffmpeg cannot be started.
    // `stopFlag` (may be null) is heeded while Finish waits for ffmpeg.
    static std::unique_ptr<FollowingRemux> Start(const std::string& trackPath,
                                                 const std::string& output,
                                                 const std::atomic<int>* stopFlag = nullptr,
                                                 std::atomic<pid_t>* converterProcess = nullptr);

    FollowingRemux(const FollowingRemux&) = delete;
    FollowingRemux& operator=(const FollowingRemux&) = delete;
    // Abandons a remux that was not finished.
    ~FollowingRemux();

    // The track's file now holds `bytes` final bytes; any thread.
    void Grown(std::int64_t bytes);

    // The file is complete: feeds the rest, ends ffmpeg's input and waits
    // for it. A failure or Stop leaves no output file.
    RemuxResult Finish();

    // Ends ffmpeg at once and removes its output (Stop, a failed fetch).
    void Abandon();

    // How far the input has been handed to ffmpeg, in bytes.
    std::int64_t Fed() const;

    struct State;

  private:
    explicit FollowingRemux(std::unique_ptr<State> state);
    void Join();

    std::unique_ptr<State> state_;
    bool ended_ = false;
};

// ffmpeg's arguments (without the program's name) of a FollowingRemux.
std::vector<std::string> FollowingRemuxArguments(const std::string& output);

} // namespace tarnix
