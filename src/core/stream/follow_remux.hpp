// A remux that runs beside the fetch: ffmpeg reads every track through a
// named pipe in the work folder while the fragment fetcher is still writing
// the tracks' files, so that the MP4 is done moments after the last
// fragment.
#pragma once

#include "core/stream/fetcher.hpp"
#include "core/stream/remux.hpp"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// A track's named pipe is its file's path with this ending.
inline constexpr std::string_view kFollowingPipeSuffix = ".pipe";

class FollowingRemux {
  public:
    // Starts ffmpeg on `tracks` (their paths are the files the fetcher
    // writes; they need not exist yet) into `output`, streams copied. Each
    // track is read through a named pipe beside its file. `stopFlag` (may
    // be null) is heeded while Finish waits for ffmpeg. Empty when ffmpeg or
    // a pipe cannot be made, and always where the system has no pipes that
    // open like files (Windows).
    static std::unique_ptr<FollowingRemux> Start(const std::vector<FetchedTrack>& tracks,
                                                 const std::string& output,
                                                 const std::atomic<int>* stopFlag = nullptr,
                                                 std::atomic<pid_t>* converterProcess = nullptr);

    FollowingRemux(const FollowingRemux&) = delete;
    FollowingRemux& operator=(const FollowingRemux&) = delete;
    // Abandons a remux that was not finished.
    ~FollowingRemux();

    // Track `track` now holds `bytes` final bytes in its file; any thread.
    void Grown(std::size_t track, std::int64_t bytes);

    // Every file is complete: feeds the rest, ends ffmpeg's input and waits
    // for it. A failure or Stop leaves no output file.
    RemuxResult Finish();

    // Ends ffmpeg at once and removes its output (Stop, a failed fetch).
    void Abandon();

    struct State;

  private:
    explicit FollowingRemux(std::unique_ptr<State> state);
    void Join();

    std::unique_ptr<State> state_;
    bool ended_ = false;
};

// ffmpeg's arguments (without the program's name) of a FollowingRemux whose
// tracks are read from `pipes`: RemuxArguments with each input's format
// named, so that nothing is guessed from a pipe's first bytes.
std::vector<std::string> FollowingRemuxArguments(const std::vector<FetchedTrack>& tracks,
                                                 const std::vector<std::string>& pipes,
                                                 const std::string& output);

} // namespace tarnix
