// The stream fetcher and the remux end to end, for bench/streams.sh: reads a
// plain HLS media playlist (segment lines and #EXTINF only, no keys or byte
// ranges), fetches its segments with FetchStream and remuxes them to one
// MP4.
//
//   tarnix_stream_bench PLAYLIST_URL WORK_FOLDER [CONNECTIONS]
#include "core/net/http.hpp"
#include "core/net/url.hpp"
#include "core/stream/fetcher.hpp"
#include "core/stream/remux.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    using namespace tarnix;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PLAYLIST_URL WORK_FOLDER [CONNECTIONS]\n", argv[0]);
        return 2;
    }
    const std::string playlistUrl = argv[1];
    const auto started = std::chrono::steady_clock::now();
    const std::string playlist = FetchBytes(playlistUrl);
    StreamPlan plan;
    StreamTrack track;
    track.container = "ts";
    std::istringstream lines(playlist);
    std::string line;
    double seconds = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("#EXTINF:")) {
            seconds = std::strtod(line.c_str() + 8, nullptr);
        } else if (!line.empty() && line[0] != '#') {
            const auto address = ResolveAddress(playlistUrl, line);
            if (!address) {
                std::fprintf(stderr, "bad segment address: %s\n", line.c_str());
                return 1;
            }
            Fragment fragment;
            fragment.address = *address;
            fragment.seconds = seconds;
            plan.seconds += seconds;
            track.fragments.push_back(fragment);
        }
    }
    if (track.fragments.empty()) {
        std::fprintf(stderr, "no segments in %s\n", playlistUrl.c_str());
        return 1;
    }
    plan.tracks.push_back(track);

    StreamFetchOptions options;
    options.workFolder = argv[2];
    options.connections = argc > 3 ? std::atoi(argv[3]) : 4;
    const StreamFetchResult fetched = FetchStream(plan, options);
    if (fetched.outcome != StreamFetchOutcome::Complete) {
        std::fprintf(stderr, "fetch failed: %s\n", fetched.reason.c_str());
        return 1;
    }
    const auto fetchedAt = std::chrono::steady_clock::now();
    RemuxOptions remux;
    remux.workFolder = argv[2];
    const RemuxResult remuxed = RemuxTracks(fetched.tracks, remux);
    if (remuxed.outcome != RemuxOutcome::Done) {
        std::fprintf(stderr, "remux failed: %s\n", remuxed.reason.c_str());
        return 1;
    }
    const auto done = std::chrono::steady_clock::now();
    const auto ms = [](auto d) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::fprintf(stderr, "%zu segments, %lld bytes: fetch %lld ms, remux %lld ms\n",
                 track.fragments.size(), static_cast<long long>(fetched.bytes),
                 ms(fetchedAt - started), ms(done - fetchedAt));
    return 0;
}
