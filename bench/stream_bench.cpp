// A stream download end to end, for bench/streams.sh: DownloadStream from
// the playlist's address to one MP4 in the work folder, the way the
// programs run it.
//
//   tarnix_stream_bench PLAYLIST_URL WORK_FOLDER [CONNECTIONS] [after]
//
// "after" remuxes once the fetch is done instead of while it runs. The
// time of the fetch and of what followed it goes to standard error.
#include "core/stream/stream_download.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    using namespace tarnix;
    using Clock = std::chrono::steady_clock;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PLAYLIST_URL WORK_FOLDER [CONNECTIONS] [after]\n", argv[0]);
        return 2;
    }
    const auto started = Clock::now();
    auto lastProgress = started;
    std::int64_t bytes = 0;
    StreamDownloadOptions options;
    options.workFolder = argv[2];
    options.connections = argc > 3 ? std::atoi(argv[3]) : 4;
    options.remuxWhileFetching = !(argc > 4 && std::string(argv[4]) == "after");
    // The fetcher's last report comes when the last fragment is in.
    options.onProgress = [&](std::int64_t so, std::int64_t) {
        bytes = so;
        lastProgress = Clock::now();
    };
    const StreamDownloadResult result = DownloadStream(argv[1], options);
    if (result.outcome != StreamDownloadOutcome::Done) {
        std::fprintf(stderr, "download failed: %s\n", result.reason.c_str());
        return 1;
    }
    const auto done = Clock::now();
    const auto ms = [](auto d) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    // The peak RSS of this process apart from ffmpeg's (its child).
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::fprintf(stderr,
                 "%lld bytes: fetch %lld ms, remux after the fetch %lld ms; peak RSS %ld KiB, "
                 "ffmpeg's %ld KiB\n",
                 static_cast<long long>(bytes), ms(lastProgress - started), ms(done - lastProgress),
                 self.ru_maxrss, children.ru_maxrss);
    return 0;
}
