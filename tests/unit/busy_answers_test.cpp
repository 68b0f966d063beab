// Servers that answer "busy" (429, 503) to a whole round of requests at once:
// the round is one sign that there are too many connections, so the
// connections are lowered once for it, not once for every refused request.
#include "core/stream/fetcher.hpp"
#include "core/transfer/transfer.hpp"

#include "support/files.hpp"
#include "support/range_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tarnix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::RangeReply;
using test::RangeRequest;
using test::RangeServer;
using test::ServeFile;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

std::string Bytes(std::size_t size, int seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] =
            static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 7 + i / 4093) % 251);
    return data;
}

// Quick retries: the program's own waits are seconds long.
RetryTimings Quick() {
    return {1ms, 8ms, 8ms, 3};
}

TEST(BusyAnswersTest, ABurstOfBusyAnswersLowersTheFragmentConnectionsOnce) {
    // The first try of every fragment of the first round is refused; every
    // later try is served. The refusals answer requests sent at the same
    // count of connections: one step down, however many of them there are.
    struct Case {
        int connections;
        int status;
    };
    for (const Case c : {Case{4, 503}, Case{8, 429}}) {
        SCOPED_TRACE(std::to_string(c.connections) + " connections, " + std::to_string(c.status));
        test::TempFolder folder("tarnix-busy");
        std::mutex mutex;
        std::map<int, int> tries;
        RangeServer server([&](const RangeRequest& request, int) {
            const int index = std::stoi(request.target.substr(3));
            int tryNumber = 0;
            {
                std::lock_guard lock(mutex);
                tryNumber = ++tries[index];
            }
            RangeReply reply;
            if (index < c.connections && tryNumber == 1) {
                reply.status = c.status;
                return reply;
            }
            reply.body = Bytes(20000, index);
            return reply;
        });
        StreamPlan plan;
        StreamTrack track;
        track.container = "ts";
        std::string expected;
        for (int i = 0; i < 3 * c.connections; ++i) {
            Fragment fragment;
            fragment.address = server.Url("/t/" + std::to_string(i));
            track.fragments.push_back(fragment);
            expected += Bytes(20000, i);
        }
        plan.tracks.push_back(track);
        StreamFetchOptions options;
        options.workFolder = folder.path();
        options.connections = c.connections;
        options.limits.stallTimeoutSeconds = 2;
        options.retry = Quick();
        const StreamFetchResult result = FetchStream(plan, options);
        ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
        EXPECT_TRUE(test::ReadFile(folder.path() + "/video.ts") == expected);
        EXPECT_EQ(result.connections, c.connections - 1);
    }
}

TEST(BusyAnswersTest, ABurstOfBusyAnswersLowersTheFileConnectionsOnce) {
    // 4 MiB over eight connections. The first answer (the whole file) and
    // the next three ranges are served, the three ranges slowly; the four
    // ranges after them are refused together. Four connections fill the
    // file, so four stay allowed: a refused stretch is asked for again as
    // soon as the first is done, while the three slow ones still come in.
    const std::string media = Bytes(4 * kMiB, 1);
    constexpr std::size_t kSlowPace = 2 * kKiB; // per 10 ms: 512 KiB take 2.56 s
    std::mutex mutex;
    std::set<std::string> refusedStarts;
    Clock::time_point lastSlowAt;
    std::map<std::string, Clock::time_point> askedAgainAt; // by the stretch's start
    RangeServer server([&](const RangeRequest& request, int number) {
        const std::string start = request.range.substr(0, request.range.find('-'));
        RangeReply reply = ServeFile(media, request, "\"v\"");
        if (number == 1) {
            reply.pace = 8 * kKiB; // its stretch (512 KiB to 1 MiB) takes 0.64 to 1.3 s
        } else if (number <= 4) {
            std::lock_guard lock(mutex);
            lastSlowAt = Clock::now();
            reply.pace = kSlowPace;
        } else if (number <= 8) {
            // After the served answers' headers are in.
            std::this_thread::sleep_for(300ms);
            std::lock_guard lock(mutex);
            refusedStarts.insert(start);
            RangeReply busy;
            busy.status = 503;
            return busy;
        } else {
            std::lock_guard lock(mutex);
            if (refusedStarts.contains(start))
                askedAgainAt.emplace(start, Clock::now());
            reply.pace = 64 * kKiB;
        }
        return reply;
    });
    test::TempFolder folder("tarnix-busy");
    MediaTransfer transfer;
    transfer.address = server.Url();
    transfer.limits.stallTimeoutSeconds = 5;
    transfer.retry = Quick();
    transfer.connections = 8;
    transfer.chooseTarget = [&](std::int64_t) { return folder.path() + "/clip.flv"; };
    const TransferResult result = TransferMedia(transfer);
    ASSERT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(test::ReadFile(folder.path() + "/clip.flv") == media);

    std::lock_guard lock(mutex);
    ASSERT_EQ(refusedStarts.size(), 4u);
    ASSERT_EQ(askedAgainAt.size(), 4u);
    Clock::time_point firstAgain = askedAgainAt.begin()->second;
    for (const auto& [start, at] : askedAgainAt)
        firstAgain = std::min(firstAgain, at);
    // No slow answer can be over before all its bytes went out at its pace.
    const auto slowTakes = std::chrono::milliseconds((512 * kKiB / kSlowPace - 1) * 10);
    const auto againAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(firstAgain - lastSlowAt);
    EXPECT_LT(againAfter.count(), slowTakes.count())
        << "the refused stretches waited for every other connection to end";
}

} // namespace
} // namespace tarnix
