// A download stopped with its ".part" kept for later (tarnixget -c): only
// bytes worth continuing are kept, with the version they belong to beside
// them.
#include "core/transfer/transfer.hpp"

#include "core/net/stop_token.hpp"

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

// A transfer that may be continued (the window's) writes the version of its
// bytes beside the ".part" while it fills it, for a crash leaves no time to
// write it later. How the run ends decides what stays: the user's Stop and
// a complete file leave no ".part" or validator; a stop for later (the
// program's end) keeps both.
TEST(ContinueLaterTest, TheValidatorStandsBesideThePartWhileItIsFilled) {
    struct Case {
        const char* name;
        std::string validator; // the answer's header line naming its version
        bool whole;            // the server sends every byte
        int stop;              // the stop flag's value once the bytes are in
        std::string recorded;  // beside the ".part" while it was filled
        std::vector<std::string> left;
    };
    const std::string kept[] = {"clip.flv.part", "clip.flv.part.validator"};
    const Case cases[] = {
        {"Stop", "ETag: \"v1\"", false, StopToken::kStop, "\"v1\"\n", {}},
        {"stop for later",
         "ETag: \"v1\"",
         false,
         StopToken::kStopForLater,
         "\"v1\"\n",
         {kept[0], kept[1]}},
        {"stop for later, a date",
         "Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT",
         false,
         StopToken::kStopForLater,
         "Tue, 15 Nov 1994 12:45:26 GMT\n",
         {kept[0], kept[1]}},
        // A weak ETag guards no range: nothing to continue by.
        {"weak ETag", "ETag: W/\"v1\"", false, StopToken::kStopForLater, "", {}},
        {"complete", "ETag: \"v1\"", true, 0, "\"v1\"\n", {"clip.flv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder("tarnix-record");
        const std::size_t size = 100000;
        const std::string body(c.whole ? size : 1000, 'r');
        test::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                   "\r\nAccept-Ranges: bytes\r\n" + c.validator + "\r\n\r\n" + body,
                               /*stallAfterResponse=*/!c.whole);
        std::atomic<int> stop{0};
        std::string recorded = "(not looked at)";
        MediaTransfer transfer;
        transfer.address = server.Url("/clip.flv");
        transfer.limits.stallTimeoutSeconds = 5;
        transfer.stopFlag = &stop;
        transfer.resumePart = true;
        transfer.chooseTarget = [&](std::int64_t) { return folder.path() + "/clip.flv"; };
        // Once the bytes sent are in: what a crash would leave, then the end.
        transfer.onProgress = [&](std::int64_t bytes, std::int64_t) {
            if (bytes != static_cast<std::int64_t>(body.size()) || stop != 0)
                return;
            recorded = test::ReadFile(folder.path() + "/clip.flv.part.validator");
            stop = c.stop;
        };
        const TransferResult result = TransferMedia(transfer);
        EXPECT_EQ(result.outcome, c.whole ? TransferOutcome::Complete : TransferOutcome::Stopped);
        EXPECT_EQ(recorded, c.recorded);
        EXPECT_EQ(test::FolderNames(folder.path()), c.left);
    }
}

} // namespace
} // namespace tarnix
