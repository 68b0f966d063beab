// The stream's figures as the caller sees them when a fragment's connection
// breaks in the middle of its body: the broken try's bytes go, the bytes-done
// figure does not go back.
#include "core/stream/fetcher.hpp"

#include "support/files.hpp"
#include "support/range_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnix {
namespace {

using namespace std::chrono_literals;
using test::RangeReply;
using test::RangeRequest;
using test::RangeServer;

std::string Payload(int index, std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(index) * 31) % 253);
    return data;
}

TEST(StreamProgressTest, ADroppedTryNeverTakesTheBytesDoneBack) {
    // The fragment that breaks sends 60 kB of its 100 kB at 800 kB/s, and
    // is tried again 200 ms later, while no other fragment moves: the
    // caller hears the figures at least once in that pause.
    struct Fragment {
        std::size_t size;
        std::chrono::milliseconds answerAfter; // before its headers go out
        bool dropsOnce;
    };
    struct Case {
        const char* name;
        int connections;
        std::vector<Fragment> fragments;
    };
    const Case cases[] = {
        {"the head of the track, written straight into its file",
         1,
         {{100000, 0ms, true}, {20000, 0ms, false}}},
        {"a fragment held in memory while an earlier one is waited for",
         2,
         {{20000, 700ms, false}, {100000, 0ms, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder("tarnix-progress");
        std::mutex mutex;
        std::map<int, int> tries;
        RangeServer server([&](const RangeRequest& request, int) {
            const int index = std::stoi(request.target.substr(3));
            const Fragment& fragment = c.fragments[static_cast<std::size_t>(index)];
            int tryNumber = 0;
            {
                std::lock_guard lock(mutex);
                tryNumber = ++tries[index];
            }
            std::this_thread::sleep_for(fragment.answerAfter);
            RangeReply reply;
            reply.body = Payload(index, fragment.size);
            reply.pace = 8000;
            if (fragment.dropsOnce && tryNumber == 1)
                reply.cut = 60000;
            return reply;
        });
        StreamPlan plan;
        StreamTrack track;
        track.container = "ts";
        std::string expected;
        for (std::size_t i = 0; i < c.fragments.size(); ++i) {
            tarnix::Fragment fragment;
            fragment.address = server.Url("/t/" + std::to_string(i));
            track.fragments.push_back(fragment);
            expected += Payload(static_cast<int>(i), c.fragments[i].size);
        }
        plan.tracks.push_back(track);

        std::vector<std::int64_t> bytesSeen;
        StreamFetchOptions options;
        options.workFolder = folder.path();
        options.connections = c.connections;
        options.limits.stallTimeoutSeconds = 5;
        options.retry = {200ms, 200ms, 1000ms, 3};
        options.onProgress = [&](std::int64_t bytes, std::int64_t) { bytesSeen.push_back(bytes); };
        const StreamFetchResult result = FetchStream(plan, options);
        ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
        EXPECT_TRUE(test::ReadFile(folder.path() + "/video.ts") == expected);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(tries[c.fragments[0].dropsOnce ? 0 : 1], 2);
        }
        ASSERT_FALSE(bytesSeen.empty());
        EXPECT_TRUE(std::is_sorted(bytesSeen.begin(), bytesSeen.end()))
            << ::testing::PrintToString(bytesSeen);
        EXPECT_EQ(bytesSeen.back(), static_cast<std::int64_t>(expected.size()));
    }
}

} // namespace
} // namespace tarnix
