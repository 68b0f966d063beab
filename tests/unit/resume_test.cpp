// The media transfer on bad connections: retries, resuming with ranges,
// several connections, answers without data.
#include "core/transfer/transfer.hpp"

#include "support/files.hpp"
#include "support/range_server.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RangeReply;
using test::RangeRequest;
using test::RangeServer;
using test::ServeFile;

constexpr std::size_t kMiB = 1024 * 1024;

// Builds deterministic test bytes so a saved file can be compared byte for byte with what the
// server held. Each byte is (i*131 + seed*7 + i/4093) mod 251: i=1 with seed 0 gives 131, i=2
// gives 262 mod 251 = 11, and seed 1 shifts every byte by 7. Without the i/4093 term the sequence
// would repeat every 251 bytes, so a piece written at an offset that is wrong by a multiple of 251
// could still compare equal. The slowly growing term breaks that period.
std::string Media(std::size_t size, int seed = 0) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] =
            static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 7 + i / 4093) % 251);
    return data;
}

// Quick retries: the waits of the program are seconds long.
RetryTimings Quick(int tries = 3) {
    // Fills the four leading fields of RetryTimings in declaration order: millisecond waits, then
    // the try budget. Tests that need a longer wait, a silence limit or a Retry-After cap set
    // those fields by name afterwards.
    return {std::chrono::milliseconds(1), std::chrono::milliseconds(8),
            std::chrono::milliseconds(8), tries};
}

// Fixture shared by the transfer tests. Each test gets its own temporary folder. To() prepares a
// transfer whose callbacks record into asked_ and retries_, so a test can check how often a target
// was chosen and which retries were announced.
class ResumeTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    std::string Read(const std::string& name) const { return test::ReadFile(Path(name)); }
    // Lists the folder's entries, so an empty list proves that no partial or finished file was
    // left behind.
    std::vector<std::string> Files() const { return test::FolderNames(folder_); }

    // Returns a transfer to address with a two-second stall timeout, quick retries and the given
    // number of connections. Tests may overwrite any field afterwards; replacing onRetry or
    // chooseTarget stops retries_ or asked_ from being updated.
    MediaTransfer To(const std::string& address, int connections = 1) {
        MediaTransfer transfer;
        transfer.address = address;
        transfer.limits.stallTimeoutSeconds = 2;
        transfer.retry = Quick();
        transfer.connections = connections;
        // The announced size is ignored and the target is always clip.flv in the temporary folder.
        // asked_ counts the calls, so a test can tell whether the transfer got as far as choosing
        // a file.
        transfer.chooseTarget = [this](std::int64_t) {
            ++asked_;
            return Path("clip.flv");
        };
        // Records each retry as "try/tries", e.g. "2/3" for the second fruitless try of three, so
        // a test can compare the whole sequence at once.
        transfer.onRetry = [this](int tryNumber, int tries) {
            retries_.push_back(std::to_string(tryNumber) + "/" + std::to_string(tries));
        };
        return transfer;
    }

    // temp_ is declared before folder_, and members are initialised in declaration order. So
    // folder_ reads the path of a folder that already exists; swapping the two would read from an
    // unconstructed object.
    test::TempFolder temp_{"tarnix-resume"};
    const std::string folder_ = temp_.path();
    int asked_ = 0;
    std::vector<std::string> retries_;
};

TEST_F(ResumeTest, ADroppedConnectionResumesWhereItStopped) {
    // Cut after 1 MiB of every answer; four tries fill the file, each one
    // bringing new bytes, so three fruitless tries in a row never happen.
    const std::string media = Media(3 * kMiB + 12345);
    RangeServer server([&media](const RangeRequest& request, int) {
        RangeReply reply = ServeFile(media, request, "\"v1\"");
        reply.cut = kMiB;
        return reply;
    });
    MediaTransfer transfer = To(server.Url());
    // Only two tries are allowed, so the test passes only if a try that brought bytes does not use
    // up the budget.
    transfer.retry = Quick(2);
    const TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == media);
    EXPECT_EQ(Files(), std::vector<std::string>{"clip.flv"});
    EXPECT_EQ(asked_, 1);
    const auto requests = server.Requests();
    // With 3 MiB + 12345 bytes and 1 MiB per answer, the transfer makes four requests: the
    // whole-file request, then ranges from 1, 2 and 3 MiB. The last asks bytes=3145728-3158072.
    ASSERT_EQ(requests.size(), 4u);
    // The first request asks for the whole file, so it carries no Range.
    EXPECT_EQ(requests[0].range, "");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].range,
                  "bytes=" + std::to_string(i * kMiB) + "-" + std::to_string(media.size() - 1));
        EXPECT_EQ(requests[i].ifRange, "\"v1\"");
    }
    // Every retry is numbered 1 because each cut answer brought a megabyte, so the count of
    // fruitless tries starts over each time.
    EXPECT_EQ(retries_, (std::vector<std::string>{"1/2", "1/2", "1/2"}));
}

TEST_F(ResumeTest, AStalledAnswerIsLeftAndResumedFromTheBytesWritten) {
    // The first answer sends 300000 bytes and then nothing, keeping the
    // connection open.
    const std::string media = Media(2 * kMiB);
    RangeServer server([&media](const RangeRequest& request, int number) {
        RangeReply reply = ServeFile(media, request, "\"v1\"");
        // Only the first answer stalls; the second serves the requested range completely.
        if (number == 1) {
            reply.cut = 300000;
            reply.silentAfterCut = true;
        }
        return reply;
    });
    MediaTransfer transfer = To(server.Url());
    // What a front end that throttles its redraws would show: the figures
    // said while the stalled answer is waited for.
    std::vector<std::int64_t> whileStalled;
    bool retried = false;
    // Keeps reports of exactly 300000 bytes made before the first retry, that is, while the silent
    // answer is still awaited.
    transfer.onProgress = [&](std::int64_t written, std::int64_t) {
        if (!retried && written == 300000)
            whileStalled.push_back(written);
    };
    // Replaces the fixture's onRetry, so retries_ stays empty here. The flag marks when reports
    // stop belonging to the stalled answer.
    transfer.onRetry = [&](int, int) { retried = true; };
    const TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == media);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The resumed request starts at the first byte not yet written: 300000 through 2097151 for a 2
    // MiB file.
    EXPECT_EQ(requests[1].range, "bytes=300000-" + std::to_string(media.size() - 1));
    // Once as the bytes came, and again during the two seconds of silence.
    EXPECT_GE(whileStalled.size(), 2u);
}

TEST_F(ResumeTest, ASilentServerIsGivenUpAfterTheLongestSilence) {
    // Every answer stalls: the first after 300000 bytes, the others at once.
    const std::string media = Media(2 * kMiB);
    RangeServer server([&media](const RangeRequest& request, int number) {
        RangeReply reply = ServeFile(media, request, "\"v1\"");
        reply.cut = number == 1 ? 300000 : 0;
        reply.silentAfterCut = true;
        return reply;
    });
    MediaTransfer transfer = To(server.Url());
    // A one-second stall timeout with ten tries and a 2.5 s silence limit. Per-try timeouts alone
    // would allow about ten seconds, so finishing under eight shows that the total silence ended
    // it.
    transfer.limits.stallTimeoutSeconds = 1;
    transfer.retry = Quick(10);
    transfer.retry.longestSilence = 2500ms;
    const auto started = std::chrono::steady_clock::now();
    const TransferResult result = TransferMedia(transfer);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.outcome, TransferOutcome::Incomplete);
    // An incomplete transfer leaves no file, not even a partial one.
    EXPECT_TRUE(Files().empty());
    // Ten tries of a second each would take ten seconds; the silence ends
    // it after two or three.
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 8s);
    // The first answer brings 300000 bytes and the later ones none, so at most four requests fit
    // in the silence limit.
    EXPECT_LE(server.Requests().size(), 4u);
}

TEST_F(ResumeTest, TheLastModifiedDateGuardsWhenThereIsNoETag) {
    const std::string media = Media(2 * kMiB);
    const std::string date = "Tue, 15 Dec 2026 08:00:00 GMT";
    RangeServer server([&](const RangeRequest& request, int number) {
        // The empty ETag argument leaves the Last-Modified header added below as the only
        // validator.
        RangeReply reply = ServeFile(media, request, "");
        reply.headers.push_back("Last-Modified: " + date);
        if (number == 1)
            reply.cut = kMiB / 2;
        return reply;
    });
    EXPECT_EQ(TransferMedia(To(server.Url())).outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == media);
    ASSERT_EQ(server.Requests().size(), 2u);
    // With no ETag, the resumed request's If-Range holds the Last-Modified value unchanged.
    EXPECT_EQ(server.Requests()[1].ifRange, date);
}

TEST_F(ResumeTest, AServerWithoutRangesStartsOverOnEachTry) {
    // The whole file on every answer; the first two are cut at the same place.
    const std::string media = Media(kMiB);
    RangeServer server([&media](const RangeRequest&, int number) {
        // Built by hand rather than with ServeFile, so the reply ignores any Range header and
        // always sends the whole body with the default status.
        RangeReply reply;
        reply.body = media;
        if (number <= 2)
            reply.cut = 300000;
        return reply;
    });
    const TransferResult result = TransferMedia(To(server.Url()));
    // The third answer is not cut and brings the whole file.
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == media);
    // The second try came no further than the first: not a new byte.
    EXPECT_EQ(retries_, (std::vector<std::string>{"1/3", "2/3"}));
}

TEST_F(ResumeTest, AFileThatChangedIsNeverSpliced) {
    const std::string before = Media(2 * kMiB, 1);
    const std::string after = Media(2 * kMiB + 777, 2);
    // The first answer serves the old version under "old" and is cut at 1 MiB. Every later answer
    // serves a larger new version under "new", so a resumed range of the old file cannot be
    // served.
    RangeServer server([&](const RangeRequest& request, int number) {
        if (number == 1) {
            RangeReply reply = ServeFile(before, request, "\"old\"");
            reply.cut = kMiB;
            return reply;
        }
        return ServeFile(after, request, "\"new\"");
    });
    std::vector<std::int64_t> announcedSeen;
    MediaTransfer transfer = To(server.Url());
    // Records each change in the announced size, so the test can see it switch to the new
    // version's.
    transfer.onProgress = [&](std::int64_t, std::int64_t announced) {
        if (announcedSeen.empty() || announcedSeen.back() != announced)
            announcedSeen.push_back(announced);
    };
    const TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == after);
    // 2 MiB + 777 = 2097929 bytes: the result reports the new version's size, not the old 2 MiB.
    EXPECT_EQ(result.announced, static_cast<std::int64_t>(after.size()));
    EXPECT_EQ(announcedSeen.back(), static_cast<std::int64_t>(after.size()));
    ASSERT_EQ(server.Requests().size(), 2u);
    // The resume was guarded by the first answer's ETag, which no longer matches.
    EXPECT_EQ(server.Requests()[1].ifRange, "\"old\"");
}

TEST_F(ResumeTest, ARangeThatStartsElsewhereIsAFailedTry) {
    // Every ranged answer claims to start at byte 0: never written after the
    // first megabyte, so the tries run out and nothing is left.
    const std::string media = Media(2 * kMiB);
    RangeServer server([&media](const RangeRequest& request, int number) {
        // ServeFile is given an empty request, so every reply holds the whole file from byte 0
        // whatever range was asked.
        RangeReply reply = ServeFile(media, RangeRequest{}, "\"v\"");
        if (number == 1) {
            reply.cut = kMiB;
        } else {
            (void)request;
            // A 206 whose Content-Range begins at 0, while the transfer asked to resume at 1 MiB.
            reply.status = 206;
            reply.headers.push_back("Content-Range: bytes 0-" + std::to_string(media.size() - 1) +
                                    "/" + std::to_string(media.size()));
        }
        return reply;
    });
    MediaTransfer transfer = To(server.Url());
    transfer.retry = Quick(10); // no retry mends a range that never fits
    const TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Incomplete);
    EXPECT_TRUE(Files().empty());
    // Ten tries are allowed, yet the test expects the transfer to end after two answers that do
    // not fit.
    EXPECT_EQ(server.Requests().size(), 3u); // the first, then two that do not fit
}

// One row of the status table: the code the server answers with, and whether the transfer is
// expected to ask again.
struct StatusCase {
    int status;
    bool retried;
};

TEST_F(ResumeTest, BusyServersAreTriedAgainRefusalsAreNot) {
    const StatusCase cases[] = {{404, false}, {403, false}, {416, false},
                                {429, true},  {500, true},  {503, true}};
    for (const StatusCase& c : cases) {
        // A new server per case, so one case's request count does not carry into the next.
        RangeServer server([&c](const RangeRequest&, int) {
            RangeReply reply;
            reply.status = c.status;
            reply.body = "no";
            return reply;
        });
        // retries_ lives in the fixture and would otherwise accumulate across cases. asked_ is not
        // reset because it must stay 0 throughout.
        retries_.clear();
        const TransferResult result = TransferMedia(To(server.Url()));
        EXPECT_EQ(result.outcome, TransferOutcome::Refused) << c.status;
        EXPECT_EQ(result.status, c.status);
        // With the fixture's three tries, a retried status means three requests and two announced
        // retries; a refusal is asked once.
        EXPECT_EQ(server.Requests().size(), c.retried ? 3u : 1u) << c.status;
        EXPECT_EQ(retries_.size(), c.retried ? 2u : 0u) << c.status;
        // A refused answer ends before a target is chosen, so nothing is created.
        EXPECT_EQ(asked_, 0);
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(ResumeTest, ABusyServerIsWaitedForAsItAsks) {
    const std::string media = Media(100000);
    // Each case pairs a Retry-After value with the shortest and longest acceptable duration of the
    // whole transfer.
    struct Case {
        std::string retryAfter;
        std::chrono::milliseconds least, most;
    };
    // 1.5 s stands for the program's 60 s limit.
    const Case cases[] = {{"1", 900ms, 1450ms}, {"3600", 1450ms, 4s}};
    for (const Case& c : cases) {
        RangeServer server([&](const RangeRequest& request, int number) {
            if (number == 1) {
                RangeReply busy;
                busy.status = 503;
                busy.headers.push_back("Retry-After: " + c.retryAfter);
                return busy;
            }
            return ServeFile(media, request, "");
        });
        MediaTransfer transfer = To(server.Url());
        // With this cap, "1" is honoured at about one second, and "3600" is cut to 1500 ms, which
        // gives the lower bound of 1450 ms.
        transfer.retry.longestRetryAfter = 1500ms;
        const auto start = std::chrono::steady_clock::now();
        const TransferResult result = TransferMedia(transfer);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.outcome, TransferOutcome::Complete);
        EXPECT_GE(took, c.least) << c.retryAfter;
        EXPECT_LE(took, c.most) << c.retryAfter;
    }
}

TEST_F(ResumeTest, StopEndsTheWaitAtOnceAndLeavesNothing) {
    // The transfer polls this flag; it is atomic because another thread sets it.
    std::atomic<int> stop{0};
    const std::string media = Media(kMiB);
    // 100 000 bytes, then answers that bring nothing: the next try after
    // those is 30 s away.
    RangeServer server([&media](const RangeRequest& request, int number) {
        RangeReply reply = ServeFile(media, request, "\"v\"");
        reply.cut = number == 1 ? 100000 : 0;
        return reply;
    });
    MediaTransfer transfer = To(server.Url());
    transfer.stopFlag = &stop;
    // Both waits are 30 s, so without a working stop the test would take at least half a minute.
    transfer.retry.firstWait = transfer.retry.longestWait = 30s;
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread stopper;
    transfer.onRetry = [&](int tryNumber, int) {
        if (tryNumber < 2)
            return; // a try that moved data is followed at once
        // The first retry follows the try that brought 100000 bytes. A second retry comes only
        // after a fruitless try, just before the 30 s wait, so it can start only one stopper.
        ASSERT_FALSE(stopper.joinable()) << "the first wait is 30 s long";
        // During the wait, the bytes already fetched sit in a .part file next to the target.
        EXPECT_TRUE(fs::exists(Path("clip.flv.part")));
        // Sets the stop flag 200 ms into the wait from another thread and records when, so the
        // test can measure how soon the wait ends.
        stopper = std::thread([&] {
            std::this_thread::sleep_for(200ms);
            stoppedAt = std::chrono::steady_clock::now();
            stop = 1;
        });
    };
    const TransferResult result = TransferMedia(transfer);
    const auto ended = std::chrono::steady_clock::now();
    // Joined before the assertions because the thread writes stoppedAt, which is read below.
    stopper.join();
    EXPECT_EQ(result.outcome, TransferOutcome::Stopped);
    // The transfer must return within a second of the stop, far less than the 30 s wait.
    EXPECT_LT(ended - stoppedAt, 1s);
    // Stopping also removes the partial file.
    EXPECT_TRUE(Files().empty());
}

TEST_F(ResumeTest, AnswersWithoutDataAreNoDownload) {
    struct Case {
        const char* name;
        RangeReply reply;
        bool asked;
    };
    // Each case is one reply the server gives to every request; none of them carries media.
    RangeReply noContent;
    noContent.status = 204;
    // sendLength false keeps the server from adding a Content-Length of its own.
    noContent.sendLength = false;
    RangeReply notModified;
    notModified.status = 304;
    RangeReply nowhere; // a redirect without a place to go
    nowhere.status = 302;
    // A default reply with an empty body, sent with Content-Length: 0.
    RangeReply zero;
    RangeReply endsAtOnce; // no size, and the connection ends before any byte
    endsAtOnce.sendLength = false;
    // The test expects a target to be chosen only for the reply that announces no size. Every
    // other reply shows it is empty before that point.
    const Case cases[] = {{"204", noContent, false},
                          {"304", notModified, false},
                          {"302", nowhere, false},
                          {"Content-Length: 0", zero, false},
                          {"clean end, 0 bytes", endsAtOnce, true}};
    for (const Case& c : cases) {
        RangeServer server([&c](const RangeRequest&, int) { return c.reply; });
        asked_ = 0;
        const TransferResult result = TransferMedia(To(server.Url()));
        EXPECT_EQ(result.outcome, TransferOutcome::Empty) << c.name;
        EXPECT_EQ(asked_, c.asked ? 1 : 0) << c.name;
        // An answer without data is not retried: one request each.
        EXPECT_EQ(server.Requests().size(), 1u) << c.name;
        EXPECT_TRUE(Files().empty()) << c.name;
    }
}

// The distinct byte ranges asked for, and whether they tile the file.
std::set<std::string> Ranges(const std::vector<RangeRequest>& requests) {
    // Requests without a Range header, such as a first request for the whole file, are skipped.
    // The set keeps each range once, so a range asked for twice counts once.
    std::set<std::string> ranges;
    for (const RangeRequest& request : requests)
        if (!request.range.empty())
            ranges.insert(request.range);
    return ranges;
}

TEST_F(ResumeTest, ALargeFileComesOverSeveralConnections) {
    const std::string media = Media(9 * kMiB + 4321);
    struct Case {
        const char* name;
        bool announce; // Accept-Ranges: bytes, or only a probe range tells
    };
    // The transfer must learn that ranges work both from an Accept-Ranges header and, without one,
    // from the answer to a probe range.
    for (const Case c : {Case{"announced", true}, Case{"probed", false}}) {
        RangeServer server([&](const RangeRequest& request, int) {
            // The fourth argument decides whether the reply announces Accept-Ranges.
            RangeReply reply = ServeFile(media, request, "\"v\"", c.announce);
            reply.pace = 64 * 1024; // 6.4 MB/s per connection: they overlap
            return reply;
        });
        std::int64_t lastWritten = 0;
        MediaTransfer transfer = To(server.Url(), 4);
        // A small buffer makes progress reports frequent enough to check that they never go
        // backwards.
        transfer.bufferBytes = 64 * 1024;
        // Several connections write at different places, yet the total written must never
        // decrease, and the announced size must be the full size from the first report.
        transfer.onProgress = [&](std::int64_t written, std::int64_t announced) {
            EXPECT_GE(written, lastWritten);
            EXPECT_EQ(announced, static_cast<std::int64_t>(media.size()));
            lastWritten = written;
        };
        const TransferResult result = TransferMedia(transfer);
        EXPECT_EQ(result.outcome, TransferOutcome::Complete) << c.name;
        EXPECT_TRUE(Read("clip.flv") == media) << c.name;
        EXPECT_EQ(lastWritten, static_cast<std::int64_t>(media.size())) << c.name;
        // Three or more distinct ranges, and three or more requests open at once, show that the
        // file was split over connections.
        EXPECT_GE(Ranges(server.Requests()).size(), 3u) << c.name;
        EXPECT_GE(server.MostAtOnce(), 3) << c.name;
        for (const RangeRequest& request : server.Requests()) {
            if (!request.range.empty()) {
                EXPECT_EQ(request.ifRange, "\"v\"");
            }
        }
        // Removed so the next case starts with an empty folder.
        fs::remove(Path("clip.flv"));
    }
}

// The headers, Referer and cookies a page or yt-dlp named for the file go
// with every request, the pieces of several connections and the tries
// after a break included; a line that would smuggle in another never does.
TEST_F(ResumeTest, EveryRequestCarriesTheHeadersOfTheChoice) {
    const std::string media = Media(6 * kMiB + 99);
    RangeServer server([&](const RangeRequest& request, int number) {
        RangeReply reply = ServeFile(media, request, "\"v\"", true);
        if (number == 1)
            reply.cut = 100 * 1024; // a break, so that a later try asks again
        return reply;
    });
    MediaTransfer transfer = To(server.Url(), 4);
    // The third header holds CR LF inside its value; the test expects it to be left out
    // completely, name and all.
    transfer.request.headers = {"X-Token: t0k3n", "User-Agent: Stand-in/1.0",
                                "X-Bad: a\r\nInjected: yes"};
    transfer.request.referer = "https://site.example/watch/1";
    transfer.request.cookies = "session=abc";
    const TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == media);
    ASSERT_GE(server.Requests().size(), 3u);
    for (const RangeRequest& request : server.Requests()) {
        // Each expected header is searched with CR LF on both sides, so it must stand as a whole
        // line in the request head and not inside another line.
        for (const char* line :
             {"\r\nX-Token: t0k3n\r\n", "\r\nUser-Agent: Stand-in/1.0\r\n",
              "\r\nReferer: https://site.example/watch/1\r\n", "\r\nCookie: session=abc\r\n"})
            EXPECT_NE(request.head.find(line), std::string::npos) << line << request.head;
        EXPECT_EQ(request.head.find("Injected"), std::string::npos) << request.head;
        EXPECT_EQ(request.head.find("X-Bad"), std::string::npos) << request.head;
        // Only ranged requests must carry If-Range; the whole-file first request has none.
        if (!request.range.empty()) {
            EXPECT_EQ(request.ifRange, "\"v\"");
        }
    }
}

TEST_F(ResumeTest, EachConnectionResumesOnItsOwn) {
    const std::string media = Media(8 * kMiB);
    RangeServer server([&](const RangeRequest& request, int) {
        RangeReply reply = ServeFile(media, request, "\"v\"");
        // Every answer, ranged or not, is cut after 1 MiB, so each connection's piece breaks at
        // least once and must be resumed.
        reply.cut = kMiB;
        reply.pace = 64 * 1024; // each answer takes a while: they overlap
        return reply;
    });
    MediaTransfer transfer = To(server.Url(), 4);
    const TransferResult result = TransferMedia(transfer);
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == media);
    // Beyond the first whole request, an 8 MiB file at 1 MiB per answer needs at least seven more
    // answers, each with a range of its own.
    EXPECT_GE(Ranges(server.Requests()).size(), 7u);
    // Ranges of different places asked for while others were open.
    std::set<std::string> overlapping;
    // Keeps the "bytes=N" part before the dash, so ranges are grouped by where they start. A start
    // seen while two or more requests were open shows that pieces at different places were resumed
    // side by side.
    for (const RangeRequest& request : server.Requests())
        if (!request.range.empty() && request.openAtOnce >= 2)
            overlapping.insert(request.range.substr(0, request.range.find('-')));
    EXPECT_GE(overlapping.size(), 3u);
}

TEST_F(ResumeTest, WithoutRangesOneConnectionFetchesAll) {
    const std::string media = Media(6 * kMiB);
    // The server ignores Range and always sends the whole file.
    RangeServer server([&](const RangeRequest&, int) {
        RangeReply reply;
        reply.body = media;
        return reply;
    });
    const TransferResult result = TransferMedia(To(server.Url(), 4));
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == media);
    // At most one probe beside the answer that brought the file.
    EXPECT_LE(server.Requests().size(), 2u);
}

TEST_F(ResumeTest, StopEndsEveryConnection) {
    std::atomic<int> stop{0};
    const std::string media = Media(16 * kMiB);
    RangeServer server([&](const RangeRequest& request, int) {
        RangeReply reply = ServeFile(media, request, "\"v\"");
        // Paced answers keep connections open long enough for several to overlap before the stop.
        reply.pace = 64 * 1024;
        return reply;
    });
    MediaTransfer transfer = To(server.Url(), 4);
    transfer.stopFlag = &stop;
    // Stops as soon as more than 2 MiB have been written in total.
    transfer.onProgress = [&stop](std::int64_t written, std::int64_t) {
        if (written > static_cast<std::int64_t>(2 * kMiB))
            stop = 1;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TransferMedia(transfer).outcome, TransferOutcome::Stopped);
    // All connections must end, and the transfer return, within two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(Files().empty());
    // Several were under way when Stop came (one alone takes over 300 ms for 2 MiB).
    EXPECT_GE(server.MostAtOnce(), 3);
}

TEST_F(ResumeTest, AFullDiskFailsBeforeSeveralConnectionsStart) {
    const std::string small = Path("small");
    fs::create_directory(small);
    // Mounting needs the right privilege; without it the test is skipped rather than failed.
    if (::mount("tarnix-test", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const std::string media = Media(5 * kMiB);
    RangeServer server(
        [&](const RangeRequest& request, int) { return ServeFile(media, request, "\"v\""); });
    MediaTransfer transfer = To(server.Url(), 4);
    // The target lies in the 1 MiB tmpfs, too small for 5 MiB.
    transfer.chooseTarget = [&small](std::int64_t) { return small + "/clip.flv"; };
    const TransferResult result = TransferMedia(transfer);
    // Read while the tmpfs is still mounted: after umount the path shows the underlying directory,
    // not what the transfer wrote.
    const bool empty = fs::is_empty(small);
    ::umount(small.c_str());
    EXPECT_EQ(result.outcome, TransferOutcome::WriteFailed);
    EXPECT_TRUE(empty);
    // The whole file is reserved before any byte is written or a range asked for.
    EXPECT_EQ(result.written, 0);
    // No range was asked for; at most the first whole-file request reached the server.
    EXPECT_TRUE(Ranges(server.Requests()).empty());
}

// Runs the transfer with a watchdog: a transfer that would go on for ever is
// stopped after `limit` (and the test sees Stopped).
TransferResult RunAtMost(MediaTransfer transfer, std::chrono::milliseconds limit) {
    std::atomic<int> stop{0};
    // The flag is local to this call and replaces any stopFlag the caller set; the transfer is a
    // copy, so the caller's is untouched.
    transfer.stopFlag = &stop;
    std::mutex mutex;
    std::condition_variable wake;
    bool over = false;
    // Waits up to limit for over. The predicate covers a spurious wake-up and a notify sent before
    // the wait began. If time runs out with over still false, it sets the stop flag.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, limit, [&] { return over; }))
            stop = 1;
    });
    const TransferResult result = TransferMedia(transfer);
    {
        // Set under the mutex so the watchdog's predicate sees it, then notified so the watchdog
        // wakes at once instead of sleeping out the whole limit.
        std::lock_guard lock(mutex);
        over = true;
    }
    wake.notify_one();
    // The watchdog uses stop, mutex and wake from this frame, so it must be joined before they go
    // out of scope.
    watchdog.join();
    return result;
}

TEST_F(ResumeTest, AFileThatChangesUnderSeveralConnectionsIsNeverSpliced) {
    // The first answer brings the old version; every later one the new one,
    // from a server that honours If-Range (the whole new file) or one that
    // ignores it and sends ranges of the new file under its new ETag.
    const std::string before = Media(9 * kMiB, 1);
    const std::string after = Media(9 * kMiB, 2); // the same size: only the ETag tells
    for (const bool honoursIfRange : {true, false}) {
        // Request 1 gets the old version; every later request gets the new one.
        RangeServer server([&](const RangeRequest& request, int number) {
            RangeReply reply;
            if (number == 1) {
                reply = ServeFile(before, request, "\"old\"");
            } else {
                RangeRequest asked = request;
                // Clearing If-Range makes ServeFile serve the asked range of the new file whatever
                // the validator, as a server that ignores If-Range would.
                if (!honoursIfRange)
                    asked.ifRange.clear();
                reply = ServeFile(after, asked, "\"new\"");
            }
            reply.pace = 64 * 1024;
            return reply;
        });
        const TransferResult result = TransferMedia(To(server.Url(), 4));
        EXPECT_EQ(result.outcome, TransferOutcome::Complete) << honoursIfRange;
        EXPECT_TRUE(Read("clip.flv") == after) << "spliced, honours If-Range: " << honoursIfRange;
        // At least two connections were open at once, so the change happened while pieces were in
        // flight.
        EXPECT_GE(server.MostAtOnce(), 2) << honoursIfRange;
        fs::remove(Path("clip.flv"));
    }
}

TEST_F(ResumeTest, OnlyAStrongValidatorGuardsARange) {
    // A server that honours If-Range strictly: a weak ETag or a date that is
    // no date never matches, so sending one restarts the file every time.
    const std::string date = "Tue, 15 Dec 2026 08:00:00 GMT";
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::string ifRange; // what the resumed request must carry
    };
    // A strong ETag takes precedence; with a weak ETag the date becomes the guard. With a weak
    // ETag alone, or a date that does not parse, resumed requests carry no If-Range.
    const Case cases[] = {
        {"strong ETag", {"ETag: \"s1\"", "Last-Modified: " + date}, "\"s1\""},
        {"weak ETag and a date", {"ETag: W/\"w1\"", "Last-Modified: " + date}, date},
        {"weak ETag alone", {"ETag: W/\"w1\""}, ""},
        {"a date that is none", {"Last-Modified: yesterday"}, ""},
    };
    const std::string media = Media(3 * kMiB);
    for (const Case& c : cases) {
        RangeServer server([&](const RangeRequest& request, int) {
            RangeReply reply;
            // The server treats only the strong ETag or the exact date as a match.
            const bool strong = request.ifRange == "\"s1\"" || request.ifRange == date;
            RangeRequest asked = request;
            if (!request.ifRange.empty() && !strong)
                asked.range.clear(); // no match: the whole file
            asked.ifRange.clear();   // judged here already
            // The empty ETag argument leaves c.headers, appended below, as the only validators.
            reply = ServeFile(media, asked, "");
            reply.headers.insert(reply.headers.end(), c.headers.begin(), c.headers.end());
            // Each answer is cut at 1 MiB. A whole first answer and two ranged ones make 3 MiB, so
            // exactly three requests when every resume is served as a range.
            reply.cut = kMiB;
            return reply;
        });
        const TransferResult result = TransferMedia(To(server.Url()));
        EXPECT_EQ(result.outcome, TransferOutcome::Complete) << c.name;
        EXPECT_TRUE(Read("clip.flv") == media) << c.name;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 3u) << c.name;
        for (std::size_t i = 1; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].range.substr(0, 6), "bytes=") << c.name;
            EXPECT_EQ(requests[i].ifRange, c.ifRange) << c.name;
        }
        fs::remove(Path("clip.flv"));
    }
}

TEST_F(ResumeTest, AServerThatSaysItServesRangesButDoesNotEndsOnOneConnection) {
    // Accept-Ranges: bytes on every answer, yet ranges come back as the whole
    // file with 200: always, or after the first two ranges.
    const std::string media = Media(9 * kMiB);
    for (const int honoured : {0, 2}) {
        // Counts ranged requests across the server's calls. The first `honoured` ranges are served
        // as asked; later ones get the whole file with 200.
        std::atomic<int> ranged{0};
        RangeServer server([&](const RangeRequest& request, int) {
            RangeRequest asked = request;
            if (!request.range.empty() && ++ranged > honoured)
                asked.range.clear();
            RangeReply reply = ServeFile(media, asked, "\"v\"");
            reply.pace = 128 * 1024;
            return reply;
        });
        const auto start = std::chrono::steady_clock::now();
        // The watchdog stops the transfer after 15 s should it go on; the test expects it done
        // within five.
        const TransferResult result = RunAtMost(To(server.Url(), 4), 15s);
        EXPECT_EQ(result.outcome, TransferOutcome::Complete) << honoured;
        EXPECT_TRUE(Read("clip.flv") == media) << honoured;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << honoured;
        // The test expects few requests: once ranges are not honoured, the transfer finishes on
        // one connection.
        EXPECT_LE(server.Requests().size(), 8u) << honoured;
        fs::remove(Path("clip.flv"));
    }
}

TEST_F(ResumeTest, AFileThatChangesOnEveryAnswerIsGivenUp) {
    // A new Last-Modified on every answer and a drop after 1 MiB: every try
    // restarts the file; restarts count toward giving up.
    const std::string media = Media(3 * kMiB);
    RangeServer server([&](const RangeRequest& request, int number) {
        // The seconds field is the answer number, zero-padded below 10, so each answer's
        // Last-Modified differs from the one before.
        const std::string date = "Tue, 15 Dec 2026 08:00:" + std::string(number < 10 ? "0" : "") +
                                 std::to_string(number % 60) + " GMT";
        RangeRequest asked = request;
        // If-Range holds an earlier answer's date, which never equals this one, so every answer is
        // the whole file from the start.
        if (request.ifRange != date)
            asked.range.clear();
        RangeReply reply = ServeFile(media, asked, "");
        reply.headers.push_back("Last-Modified: " + date);
        reply.cut = kMiB;
        return reply;
    });
    const TransferResult result = RunAtMost(To(server.Url()), 15s);
    EXPECT_EQ(result.outcome, TransferOutcome::Incomplete);
    EXPECT_TRUE(Files().empty());
    // Restarts count as fruitless tries, so with the fixture's three tries the transfer gives up
    // after a few requests.
    EXPECT_LE(server.Requests().size(), 8u);
}

TEST_F(ResumeTest, AServerThatAllowsTwoConnectionsGetsTwo) {
    // More than two at once are refused with 503 and Retry-After: fewer
    // connections, never a failed file.
    const std::string media = Media(12 * kMiB);
    std::atomic<int> refused{0};
    RangeServer server([&](const RangeRequest& request, int) {
        // Any request made while more than two are open is refused.
        if (request.openAtOnce > 2) {
            ++refused;
            RangeReply busy;
            busy.status = 503;
            busy.headers.push_back("Retry-After: 1");
            return busy;
        }
        RangeReply reply = ServeFile(media, request, "\"v\"");
        reply.pace = 256 * 1024;
        return reply;
    });
    MediaTransfer transfer = To(server.Url(), 8);
    // Caps the 1 s Retry-After at 20 ms so the test does not wait a second per refusal.
    transfer.retry.longestRetryAfter = 20ms;
    const TransferResult result = RunAtMost(transfer, 20s);
    EXPECT_EQ(result.outcome, TransferOutcome::Complete);
    EXPECT_TRUE(Read("clip.flv") == media);
    // Eight connections are asked for, so at least one request meets the limit.
    EXPECT_GE(refused.load(), 1);
    // Refused pieces wait for a free place rather than knocking again and again.
    EXPECT_LE(refused.load(), 12);
}

TEST_F(ResumeTest, APartialAnswerToAWholeRequestNeverSavesHalf) {
    // The first request asks for the whole file; the answer is a 206 of a
    // part. Its total is the file's size; the rest is asked for as a range.
    const std::string media = Media(3 * kMiB);
    // 3 MiB / 2 = 1572864 bytes.
    const std::size_t half = media.size() / 2;
    struct Case {
        const char* name;
        std::size_t first; // where the unasked-for part starts
        bool complete;
    };
    // "the first half" answers bytes 0-1572863 of 3145728, which fits at the start. "from the
    // middle" answers bytes 1572864-3145727 to a request for the whole file, and the test expects
    // it not to be saved.
    for (const Case c : {Case{"the first half", 0, true}, Case{"from the middle", half, false}}) {
        RangeServer server([&](const RangeRequest& request, int) {
            // Range requests are served normally; only the first whole-file request gets the
            // partial 206.
            if (!request.range.empty())
                return ServeFile(media, request, "\"v\"");
            RangeReply reply;
            reply.status = 206;
            const std::size_t last = c.first + half - 1;
            reply.headers.push_back("Content-Range: bytes " + std::to_string(c.first) + "-" +
                                    std::to_string(last) + "/" + std::to_string(media.size()));
            reply.body = media.substr(c.first, half);
            return reply;
        });
        const TransferResult result = TransferMedia(To(server.Url()));
        if (c.complete) {
            EXPECT_EQ(result.outcome, TransferOutcome::Complete) << c.name;
            // The total from Content-Range, not the body's length, is taken as the file's size.
            EXPECT_EQ(result.announced, static_cast<std::int64_t>(media.size())) << c.name;
            EXPECT_TRUE(Read("clip.flv") == media) << c.name;
        } else {
            EXPECT_NE(result.outcome, TransferOutcome::Complete) << c.name;
            EXPECT_TRUE(Files().empty()) << c.name;
        }
        fs::remove(Path("clip.flv"));
    }
}

TEST_F(ResumeTest, ATryThatMovedDataIsFollowedAtOnce) {
    const std::string media = Media(4 * kMiB);
    RangeServer server([&media](const RangeRequest& request, int) {
        RangeReply reply = ServeFile(media, request, "\"v\"");
        reply.cut = kMiB;
        return reply;
    });
    MediaTransfer transfer = To(server.Url());
    // Any wait would add 400 ms, and three cut answers come before the last one.
    transfer.retry.firstWait = transfer.retry.longestWait = 400ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TransferMedia(transfer).outcome, TransferOutcome::Complete);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms); // three drops, no wait
    EXPECT_TRUE(Read("clip.flv") == media);
}

TEST_F(ResumeTest, AnAbsurdSizeIsNoReasonToBlameTheDisk) {
    // 2^63-1 bytes announced: no disk holds it; the transfer is not a disk failure.
    RangeServer server([](const RangeRequest&, int) {
        RangeReply reply;
        // The header is written by hand with sendLength off, so the server adds no Content-Length
        // of its own and the absurd one reaches the transfer.
        reply.sendLength = false;
        reply.headers = {"Accept-Ranges: bytes", "Content-Length: 9223372036854775807"};
        reply.body = Media(100000);
        return reply;
    });
    std::int64_t offered = -1;
    MediaTransfer transfer = To(server.Url(), 4);
    transfer.chooseTarget = [&](std::int64_t announced) {
        offered = announced;
        return Path("clip.flv");
    };
    // The watchdog turns a transfer that never ends into Stopped, which the checks below rule out.
    const TransferResult result = RunAtMost(transfer, 10s);
    EXPECT_NE(result.outcome, TransferOutcome::WriteFailed);
    EXPECT_NE(result.outcome, TransferOutcome::Complete);
    EXPECT_NE(result.outcome, TransferOutcome::Stopped);
    // The absurd size is passed to chooseTarget as 0.
    EXPECT_EQ(offered, 0); // taken as unknown
    EXPECT_TRUE(Files().empty());
}

TEST(RetryWait, DoublesUpToTheLongestAndHonoursTheServer) {
    // Default-constructed, so these figures check the program's built-in timings.
    const RetryTimings timings; // the program's own
    // Pairs of fruitless tries and expected wait in seconds. None waits 0, then 1, 2, 4 and so on,
    // doubling to 16 at five; six would be 32 but is capped at 30.
    const std::pair<int, long> doubling[] = {{0, 0},  {1, 1},  {2, 2}, {3, 4},
                                             {5, 16}, {6, 30}, {9, 30}};
    for (const auto& [fruitless, seconds] : doubling)
        EXPECT_EQ(RetryWait(fruitless, std::nullopt, timings), std::chrono::seconds(seconds))
            << fruitless;
    // A server's 45 s is honoured although it exceeds the 30 s doubling cap.
    EXPECT_EQ(RetryWait(3, std::chrono::seconds(45), timings), 45s);
    // A Retry-After of 600 s is cut to 60 s, even with no fruitless tries.
    EXPECT_EQ(RetryWait(0, std::chrono::seconds(600), timings), 60s);
}

TEST(MediaAnswer, ReadsRangesVersionsAndWaits) {
    struct RangeCase {
        const char* text;
        std::optional<std::int64_t> first, last, total;
    };
    const RangeCase ranges[] = {
        {"bytes 0-99/1000", 0, 99, 1000},  {"bytes 100-199/*", 100, 199, -1},
        {"BYTES 5-5/6", 5, 5, 6},          {"bytes 10-5/100", {}, {}, {}},
        {"bytes 0-1000/1000", {}, {}, {}}, {"bytes */1000", {}, {}, {}},
        {"items 0-1/2", {}, {}, {}},       {"bytes -1-5/9", {}, {}, {}},
    };
    for (const RangeCase& c : ranges) {
        const auto range = ReadContentRange(c.text);
        ASSERT_EQ(range.has_value(), c.first.has_value()) << c.text;
        if (range) {
            EXPECT_EQ(range->first, *c.first) << c.text;
            EXPECT_EQ(range->last, *c.last) << c.text;
            EXPECT_EQ(range->total, *c.total) << c.text;
        }
    }
    EXPECT_EQ(ReadRetryAfter("120", 0), std::chrono::seconds(120));
    // The date lies 100 s after the epoch, and the second argument, 40, is subtracted: 60 s. In
    // the next line, 10 - 40 is negative and yields 0.
    EXPECT_EQ(ReadRetryAfter("Thu, 01 Jan 1970 00:01:40 GMT", 40), std::chrono::seconds(60));
    EXPECT_EQ(ReadRetryAfter("Thu, 01 Jan 1970 00:00:10 GMT", 40), std::chrono::seconds(0));
    EXPECT_EQ(ReadRetryAfter("soon", 0), std::nullopt);

    MediaAnswer answer;
    // The first four lines are a redirect ending in a blank line; its headers must not count for
    // the final 206.
    const char* lines[] = {"HTTP/1.1 302 Found\r\n",
                           "Location: /x\r\n",
                           "ETag: \"a\"\r\n",
                           "\r\n",
                           "HTTP/1.1 206 Partial Content\r\n",
                           "content-length: 10\r\n",
                           "accept-ranges: bytes\r\n",
                           "Last-Modified: Mon\r\n",
                           "Content-Range: bytes 10-19/20\r\n"};
    // Feed returns false for each line, including the redirect's blank line, because only the
    // blank line of a final answer completes it.
    for (const char* line : lines)
        EXPECT_FALSE(answer.Feed(line)) << line;
    EXPECT_TRUE(answer.Feed("\r\n"));
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.length, 10);
    EXPECT_TRUE(answer.acceptsRanges);
    EXPECT_EQ(answer.Version(), "Mon"); // the redirect's ETag is not this file's
    ASSERT_TRUE(answer.range);
    EXPECT_EQ(answer.range->first, 10);
    // A 206 with a length of 10 is not an empty answer.
    EXPECT_FALSE(answer.Empty());
}

TEST(MediaAnswer, ReadsTheSizeInAnySpellingAndOnlyABelievableOne) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::int64_t> length;
    };
    // A size is accepted in any capitalisation, with or without a blank after the colon, and
    // beyond 32 bits. The largest int64 and a negative number are rejected, and a redirect's
    // length is replaced by the final answer's.
    const Case cases[] = {
        {"usual", {"HTTP/1.1 200 OK\r\n", "Content-Length: 1536\r\n"}, 1536},
        {"lower case", {"HTTP/1.1 200 OK\r\n", "content-length: 77\r\n"}, 77},
        {"upper case, no blank", {"HTTP/1.1 200 OK\r\n", "CONTENT-LENGTH:12\r\n"}, 12},
        {"above 4 GiB", {"HTTP/1.1 200 OK\r\n", "Content-Length: 5000000000\r\n"}, 5000000000},
        {"beyond belief", {"HTTP/1.1 200 OK\r\n", "Content-Length: 9223372036854775807\r\n"}, {}},
        {"negative", {"HTTP/1.1 200 OK\r\n", "Content-Length: -5\r\n"}, {}},
        {"no size", {"HTTP/1.1 200 OK\r\n", "Connection: close\r\n"}, {}},
        {"the final answer's",
         {"HTTP/1.1 301 Moved\r\n", "Location: /x\r\n", "Content-Length: 9\r\n", "\r\n",
          "HTTP/1.1 200 OK\r\n", "Content-Length: 2048\r\n"},
         2048},
    };
    for (const Case& c : cases) {
        MediaAnswer answer;
        for (const std::string& line : c.lines)
            EXPECT_FALSE(answer.Feed(line)) << c.name;
        // Only the blank line after the final answer completes parsing.
        EXPECT_TRUE(answer.Feed("\r\n")) << c.name;
        EXPECT_EQ(answer.length, c.length) << c.name;
    }
}

TEST(MediaAnswer, OnlyAStrongETagOrARealDateGuardsARange) {
    struct Case {
        const char* etag;
        const char* lastModified;
        const char* version;
        const char* guard;
    };
    // Version prefers the ETag, weak or strong, and falls back to Last-Modified as given.
    // RangeValidator accepts only a strong ETag, or a Last-Modified that is a date alone, also in
    // the RFC 850 form; anything else gives an empty guard.
    const Case cases[] = {
        {"\"s\"", "Tue, 15 Dec 2026 08:00:00 GMT", "\"s\"", "\"s\""},
        {"W/\"w\"", "Tue, 15 Dec 2026 08:00:00 GMT", "Tue, 15 Dec 2026 08:00:00 GMT",
         "Tue, 15 Dec 2026 08:00:00 GMT"},
        {"W/\"w\"", "", "W/\"w\"", ""},
        {"", "yesterday", "yesterday", ""},
        // libcurl finds a date inside other text; a guard is a date alone.
        {"", "W/Tue, 15 Dec 2026 08:00:00 GMT", "W/Tue, 15 Dec 2026 08:00:00 GMT", ""},
        {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
         "Sunday, 06-Nov-94 08:49:37 GMT"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        MediaAnswer answer;
        answer.etag = c.etag;
        answer.lastModified = c.lastModified;
        EXPECT_EQ(answer.Version(), c.version) << c.etag << " " << c.lastModified;
        EXPECT_EQ(answer.RangeValidator(), c.guard) << c.etag << " " << c.lastModified;
    }
}

} // namespace
} // namespace tarnix
