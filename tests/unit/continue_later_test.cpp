// A download stopped with its ".part" kept for later (tarnixget -c): only
// bytes worth continuing are kept, with the version they belong to beside
// them.
#include "core/transfer/transfer.hpp"

#include "support/files.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tarnix {
namespace {

using namespace std::chrono_literals;

TEST(ContinueLaterTest, AStopKeepsTheDownloadOnlyWhenBytesCame) {
    // The server names the file's version and size, sends `sent` bytes of
    // it and then nothing more; the run is stopped while it waits.
    struct Case {
        std::size_t sent;
        std::vector<std::string> left; // the folder's files after the stop
    };
    const Case cases[] = {
        {0, {}},
        {1000, {"clip.flv.part", "clip.flv.part.validator"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sent) + " bytes before Stop");
        test::TempFolder folder("tarnix-continue");
        const std::string body(c.sent, 'k');
        test::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n"
                               "Accept-Ranges: bytes\r\nETag: \"v1\"\r\n\r\n" +
                                   body,
                               /*stallAfterResponse=*/true);
        std::atomic<int> stop{0};
        std::atomic<bool> chosen{false};
        std::atomic<std::int64_t> written{0};
        MediaTransfer transfer;
        transfer.address = server.Url("/clip.flv");
        transfer.limits.stallTimeoutSeconds = 5;
        transfer.stopFlag = &stop;
        transfer.keepPartOnStop = true;
        transfer.resumePart = true;
        transfer.chooseTarget = [&](std::int64_t) {
            chosen = true;
            return folder.path() + "/clip.flv";
        };
        transfer.onProgress = [&](std::int64_t bytes, std::int64_t) { written = bytes; };
        // Stop once the file was opened and every byte sent is in it.
        std::thread stopper([&] {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while ((!chosen || written < static_cast<std::int64_t>(c.sent)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(100ms);
            stop = 1;
        });
        const TransferResult result = TransferMedia(transfer);
        stopper.join();
        EXPECT_EQ(result.outcome, TransferOutcome::Stopped);
        EXPECT_TRUE(result.fileCreated);
        EXPECT_EQ(result.written, static_cast<std::int64_t>(c.sent));
        EXPECT_EQ(test::FolderNames(folder.path()), c.left);
        if (c.sent > 0) {
            EXPECT_EQ(test::ReadFile(folder.path() + "/clip.flv.part"), body);
            EXPECT_EQ(test::ReadFile(folder.path() + "/clip.flv.part.validator"), "\"v1\"\n");
        }
    }
}

} // namespace
} // namespace tarnix
