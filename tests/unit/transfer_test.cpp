/*
 * Tests TransferMedia against servers run in-process. LocalServer serves well-formed answers
 * through httplib routes, and RawServer sends exact raw bytes, including answers that are cut off
 * or stall. Each test builds a MediaTransfer through the fixture's To, which points the target
 * into a fresh temporary folder, and then checks the outcome and what was left in that folder. The
 * cases cover a complete save, a clean end without a size, cut connections, stalls with retries,
 * refusal, a failed connection, a cancelled or impossible target, a stop and a full disk. Failed
 * and stopped transfers must leave no partial file.
 */
#include "core/transfer/transfer.hpp"

#include "support/files.hpp"
#include "support/local_server.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::LocalServer;
using test::RawServer;

// Fixture that owns a temporary folder. Every target path is built inside it, so Files() shows
// exactly what a transfer left behind.
class TransferTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    static std::string Read(const std::string& path) { return test::ReadFile(path); }
    std::vector<std::string> Files() const { return test::FolderNames(folder_); }

    // A 16 KiB buffer makes a file of a few hundred KiB pass in many writes, and the 2 s stall
    // timeout bounds how long stalled tests wait. The target callback ignores the announced size
    // and always names the same file in the folder.
    MediaTransfer To(const std::string& address, const std::string& name) {
        MediaTransfer transfer;
        transfer.address = address;
        transfer.bufferBytes = 16 * 1024;
        transfer.limits.stallTimeoutSeconds = 2;
        // A failed try is tried again at once, and given up after three.
        transfer.retry = {std::chrono::milliseconds(1), std::chrono::milliseconds(4),
                          std::chrono::milliseconds(4), 3};
        transfer.chooseTarget = [this, name](std::int64_t) { return Path(name); };
        return transfer;
    }

    test::TempFolder temp_{"tarnix-transfer"};
    const std::string folder_ = temp_.path();
};

// Fills a buffer with a pattern that depends on each byte's offset, so a dropped, repeated or
// misplaced block makes the comparison fail.
std::string Media(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131) % 251);
    return data;
}

TEST_F(TransferTest, SavesACompleteFileUnderItsName) {
    const std::string media = Media(300 * 1024);
    LocalServer site;
    site.server.Get("/clip.flv", [&media](const httplib::Request& req, httplib::Response& res) {
        // Every request must carry kMediaUserAgent as its User-Agent.
        EXPECT_EQ(req.get_header_value("User-Agent"), kMediaUserAgent);
        res.set_content(media, "video/x-flv");
    });
    site.Start();

    std::int64_t announcedSeen = -1, lastWritten = 0;
    MediaTransfer transfer = To(site.Url("/clip.flv"), "clip.flv");
    // Records the announced size and checks that the folder is still empty. This shows the target
    // is chosen once the size is known and before any file is opened.
    transfer.chooseTarget = [&](std::int64_t announced) {
        announcedSeen = announced;
        EXPECT_TRUE(Files().empty()) << "nothing is written before the target is chosen";
        return Path("clip.flv");
    };
    // Each progress report must be larger than the last and must give the full announced size.
    transfer.onProgress = [&](std::int64_t written, std::int64_t announced) {
        EXPECT_GT(written, lastWritten);
        EXPECT_EQ(announced, static_cast<std::int64_t>(media.size()));
        lastWritten = written;
    };
    const TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(announcedSeen, static_cast<std::int64_t>(media.size()));
    EXPECT_EQ(lastWritten, static_cast<std::int64_t>(media.size()));
    EXPECT_EQ(result.target, Path("clip.flv"));
    EXPECT_EQ(Read(Path("clip.flv")), media);
    // Only the final file remains, with no temporary file left beside it.
    EXPECT_EQ(Files(), std::vector<std::string>{"clip.flv"});
}

TEST_F(TransferTest, WithoutASizeACleanEndIsComplete) {
    const std::string media = Media(200 * 1024);
    LocalServer site;
    site.server.Get("/chunked", [&media](const httplib::Request&, httplib::Response& res) {
        // Sends the body in chunks of up to 8192 bytes with no Content-Length. done() after the
        // last chunk gives a proper end, so the transfer must rely on that clean end.
        res.set_chunked_content_provider(
            "video/x-flv", [&media](size_t offset, httplib::DataSink& sink) {
                const size_t n = std::min<size_t>(8192, media.size() - offset);
                sink.write(media.data() + offset, n);
                if (offset + n == media.size())
                    sink.done();
                return true;
            });
    });
    site.Start();
    const TransferResult result = TransferMedia(To(site.Url("/chunked"), "clip.flv"));
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    // Without a Content-Length, the announced size is 0.
    EXPECT_EQ(result.announced, 0);
    EXPECT_EQ(Read(Path("clip.flv")), media);
}

TEST_F(TransferTest, ACutConnectionLeavesNothingAndKeepsAnOlderFile) {
    // The Content-Length promises 100000 bytes but only 5000 follow. The chunked answer declares
    // one chunk of hex 1000 = 4096 bytes, sends it, and never sends the closing zero-length chunk.
    const std::string cut =
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x');
    const std::string cutChunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(4096, 'x');
    for (const std::string& response : {cut, cutChunked}) {
        RawServer server(response); // hangs up after these bytes
        // A file named "older" is written under the target name before each run, so the test can
        // check that it survives the failed transfer unchanged.
        std::ofstream(Path("clip.flv")) << "older";
        const TransferResult result = TransferMedia(To(server.Url("/clip.flv"), "clip.flv"));
        EXPECT_EQ(result.outcome, TransferOutcome::Incomplete);
        EXPECT_EQ(Read(Path("clip.flv")), "older");
        // No partial file is left beside the older one.
        EXPECT_EQ(Files(), std::vector<std::string>{"clip.flv"});
    }
}

TEST_F(TransferTest, AStalledTransferFails) {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nxyz", true);
    MediaTransfer transfer = To(server.Url("/clip.flv"), "clip.flv");
    // Two tries: the first moves three bytes, the second none, and then it
    // gives up.
    transfer.retry.fruitlessTries = 1;
    const auto started = std::chrono::steady_clock::now();
    const TransferResult result = TransferMedia(transfer);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.outcome, TransferOutcome::Incomplete);
    EXPECT_TRUE(Files().empty());
    // Each try gives up once the configured stall time has passed, not before
    // nor much later (with room for a loaded machine).
    const std::chrono::duration<double> stall =
        std::chrono::seconds(transfer.limits.stallTimeoutSeconds);
    // Two tries, each waiting out the 2 s stall, take at least 4 s. The 1.5 s margin covers the
    // millisecond retry delays and a slow machine.
    EXPECT_GE(waited, 2 * stall);
    EXPECT_LT(waited, 2 * stall + std::chrono::milliseconds(1500));
}

TEST_F(TransferTest, RefusalsAndFailuresBeforeTheDataAskForNothing) {
    // The 404 comes with a body, and that body must not be saved.
    RawServer refused("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    int asked = 0;
    MediaTransfer transfer = To(refused.Url("/gone.flv"), "clip.flv");
    // Counts the calls and names a path that cannot be created, so any call or any write would
    // show up.
    transfer.chooseTarget = [&asked](std::int64_t) {
        ++asked;
        return std::string("/nonexistent/never");
    };
    TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Refused);
    EXPECT_EQ(result.status, 404);

    int closedPort = 0;
    {
        // The probe opens a port and closes it when this scope ends, so nothing is listening there
        // when the transfer connects.
        RawServer probe("");
        closedPort = probe.port();
    }
    transfer.address = "http://127.0.0.1:" + std::to_string(closedPort) + "/x.flv";
    result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::NotOpened);
    // Neither the refusal nor the failed connection asks for a target.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(Files().empty());
}

TEST_F(TransferTest, ACancelledOrImpossibleTargetWritesNothing) {
    LocalServer site;
    site.server.Get("/clip.flv", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Media(1000), "video/x-flv");
    });
    site.Start();
    MediaTransfer transfer = To(site.Url("/clip.flv"), "clip.flv");
    // An empty target path is taken as a cancel, and nothing is written.
    transfer.chooseTarget = [](std::int64_t) { return std::string(); };
    EXPECT_EQ(TransferMedia(transfer).outcome, TransferOutcome::Cancelled);

    // A path inside a folder that does not exist cannot be opened, and the transfer does not
    // create the folder.
    transfer.chooseTarget = [this](std::int64_t) { return Path("missing/clip.flv"); };
    EXPECT_EQ(TransferMedia(transfer).outcome, TransferOutcome::CannotCreate);
    EXPECT_TRUE(Files().empty());
}

TEST_F(TransferTest, StopEndsTheTransferAndRemovesTheFile) {
    std::atomic<int> stop{0};
    LocalServer site;
    site.server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1 GiB and sends a 64 KiB block every 5 ms, so the transfer would run for a
        // long time without the stop.
        res.set_content_provider(1 << 30, "video/x-flv",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     static const std::string block(65536, 'v');
                                     sink.write(block.data(), block.size());
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     return true;
                                 });
    });
    site.Start();
    MediaTransfer transfer = To(site.Url("/endless"), "clip.flv");
    transfer.stopFlag = &stop;
    // Sets the stop flag once more than 512 KiB have been written. The transfer must notice it
    // through stopFlag and remove its partial file.
    transfer.onProgress = [&stop](std::int64_t written, std::int64_t) {
        if (written > 512 * 1024)
            stop = 1;
    };
    const TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Stopped);
    EXPECT_TRUE(Files().empty());
}

TEST_F(TransferTest, AFullDiskFailsTheTransferAndLeavesNothing) {
    const std::string small = Path("small");
    fs::create_directory(small);
    // A 64 KiB tmpfs cannot hold the 1 MiB body served below. Mounting it needs root, so the test
    // is skipped where that fails.
    if (::mount("tarnix-test", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    LocalServer site;
    site.server.Get("/big.flv", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Media(1024 * 1024), "video/x-flv");
    });
    site.Start();
    const TransferResult result = TransferMedia(To(site.Url("/big.flv"), "small/big.flv"));
    // Read before unmounting, because after umount the path shows the empty folder underneath
    // instead of the tmpfs.
    const bool empty = fs::is_empty(small);
    ::umount(small.c_str());
    // The write fails and the partial file on the tmpfs is removed.
    EXPECT_EQ(result.outcome, TransferOutcome::WriteFailed);
    EXPECT_TRUE(empty);
}

} // namespace
} // namespace tarnix
