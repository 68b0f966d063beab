// A download filled by several connections at once, stopped for later (the
// program's end): the record of its written stretches stays beside the
// ".part", and the next run fetches only the gaps, unless anything about the
// kept file no longer matches, when it is fetched anew.
#include "core/transfer/piece_record.hpp"
#include "core/transfer/transfer.hpp"

#include "core/net/stop_token.hpp"

#include "support/files.hpp"
#include "support/range_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::RangeReply;
using test::RangeRequest;
using test::RangeServer;
using test::ServeFile;

constexpr std::size_t kMiB = 1024 * 1024;

std::string Media(std::size_t size, int seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] =
            static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 7 + i / 4093) % 251);
    return data;
}

// The bytes [first, last] a "bytes=first-last" Range asks for.
ByteRange Asked(const std::string& range, std::int64_t size) {
    const std::string bytes = range.substr(6);
    const std::size_t dash = bytes.find('-');
    const std::int64_t first = std::stoll(bytes.substr(0, dash));
    const std::int64_t end =
        dash + 1 < bytes.size() ? std::stoll(bytes.substr(dash + 1)) + 1 : size;
    return {first, end};
}

// The ranges sorted, overlapping and touching ones joined.
std::vector<ByteRange> Joined(std::vector<ByteRange> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> joined;
    for (const ByteRange& range : ranges) {
        if (!joined.empty() && range.begin <= joined.back().end)
            joined.back().end = std::max(joined.back().end, range.end);
        else
            joined.push_back(range);
    }
    return joined;
}

// What of a file of `size` bytes the sorted `written` leave out.
std::vector<ByteRange> Gaps(const std::vector<ByteRange>& written, std::int64_t size) {
    std::vector<ByteRange> gaps;
    std::int64_t at = 0;
    for (const ByteRange& range : written) {
        if (range.begin > at)
            gaps.push_back({at, range.begin});
        at = range.end;
    }
    if (at < size)
        gaps.push_back({at, size});
    return gaps;
}

MediaTransfer To(const std::string& address, const std::string& target) {
    MediaTransfer transfer;
    transfer.address = address;
    transfer.limits.stallTimeoutSeconds = 5;
    transfer.retry = {std::chrono::milliseconds(1), std::chrono::milliseconds(8),
                      std::chrono::milliseconds(8), 3};
    transfer.connections = 4;
    transfer.resumePart = true;
    transfer.chooseTarget = [target](std::int64_t) { return target; };
    return transfer;
}

TEST(ResumeSeveralTest, OnlyTheGapsOfAStoppedDownloadAreFetchedAgain) {
    const std::size_t size = 8 * kMiB + 4321;
    const std::string first = Media(size, 1);
    struct Case {
        const char* name;
        std::string secondEtag; // the version the server has at the second run
        // What happens to the kept files between the runs (the target's path).
        std::function<void(const std::string& target)> between;
        bool resumes;
        // The first run crashes (as far as the files beside the ".part" can
        // tell) rather than being stopped for later.
        bool crash = false;
    };
    const auto rewrite = [](const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    const Case cases[] = {
        {"as it was left", "\"v1\"", [](const std::string&) {}, true},
        {"after a crash", "\"v1\"", [](const std::string&) {}, true, true},
        {"the file changed on the server after a crash", "\"v2\"", [](const std::string&) {}, false,
         true},
        {"the file changed on the server", "\"v2\"", [](const std::string&) {}, false},
        {"the record is gone", "\"v1\"",
         [](const std::string& target) { fs::remove(PartPiecesPath(target)); }, false},
        {"the record is cut short", "\"v1\"",
         [&](const std::string& target) {
             const std::string text = test::ReadFile(PartPiecesPath(target));
             rewrite(PartPiecesPath(target), text.substr(0, text.size() - 4));
         },
         false},
        {"the record names another size", "\"v1\"",
         [&](const std::string& target) {
             rewrite(PartPiecesPath(target), FormatPieceRecord(size + 1, {{0, 100}}));
         },
         false},
        {"the record claims bytes past the end", "\"v1\"",
         [&](const std::string& target) {
             std::string text = test::ReadFile(PartPiecesPath(target));
             text.insert(text.rfind("end\n"),
                         std::to_string(size) + " " + std::to_string(size + 10) + "\n");
             rewrite(PartPiecesPath(target), text);
         },
         false},
        {"another version's validator", "\"v1\"",
         [&](const std::string& target) { rewrite(PartValidatorPath(target), "\"v0\"\n"); }, false},
        {"the part is shorter than the file", "\"v1\"",
         [&](const std::string& target) { fs::resize_file(target + ".part", size - 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder("tarnix-several");
        const std::string target = folder.path() + "/clip.flv";
        const std::string record = PartPiecesPath(target);

        // The first run: four connections, paced, stopped for later at 3 MiB;
        // or, for a crash, the files beside the ".part" copied as they stand
        // once the record names several stretches, and the run stopped.
        const std::vector<std::string> left = {"clip.flv.part", "clip.flv.part.pieces",
                                               "clip.flv.part.validator"};
        std::vector<ByteRange> kept;
        {
            RangeServer server([&](const RangeRequest& request, int) {
                RangeReply reply = ServeFile(first, request, "\"v1\"");
                reply.pace = c.crash ? 8 * 1024 : 16 * 1024;
                return reply;
            });
            test::TempFolder crashed("tarnix-crashed");
            std::atomic<int> stop{0};
            MediaTransfer transfer = To(server.Url(), target);
            transfer.stopFlag = &stop;
            std::int64_t writtenAtCopy = 0;
            transfer.onProgress = [&](std::int64_t written, std::int64_t) {
                if (!c.crash) {
                    if (written >= static_cast<std::int64_t>(3 * kMiB))
                        stop = StopToken::kStopForLater;
                    return;
                }
                const auto now = ParsePieceRecord(test::ReadFile(record), size);
                if (stop != 0 || !now || now->size() < 2)
                    return;
                for (const std::string& name : left)
                    fs::copy_file(folder.path() + "/" + name, crashed.path() + "/" + name);
                writtenAtCopy = written;
                stop = StopToken::kStop;
            };
            const TransferResult result = TransferMedia(transfer);
            ASSERT_EQ(result.outcome, TransferOutcome::Stopped);
            if (c.crash) {
                // The user's Stop leaves nothing; what the crash left comes back.
                EXPECT_TRUE(test::FolderNames(folder.path()).empty());
                ASSERT_EQ(test::FolderNames(crashed.path()), left);
                for (const std::string& name : left)
                    fs::copy_file(crashed.path() + "/" + name, folder.path() + "/" + name);
            }
            EXPECT_EQ(test::FolderNames(folder.path()), left);
            const auto read = ParsePieceRecord(test::ReadFile(record), size);
            ASSERT_TRUE(read.has_value());
            kept = *read;
            // Several connections left gaps between their stretches.
            ASSERT_GE(kept.size(), 2u);
            std::int64_t recorded = 0;
            const std::string part = test::ReadFile(target + ".part");
            ASSERT_EQ(part.size(), size);
            for (const ByteRange& range : kept) {
                recorded += range.end - range.begin;
                // Every byte the record claims is in place.
                EXPECT_TRUE(part.compare(static_cast<std::size_t>(range.begin),
                                         static_cast<std::size_t>(range.end - range.begin), first,
                                         static_cast<std::size_t>(range.begin),
                                         static_cast<std::size_t>(range.end - range.begin)) == 0)
                    << range.begin << "-" << range.end;
            }
            if (c.crash) // at most the last second is lost
                EXPECT_LE(recorded, writtenAtCopy);
            else
                EXPECT_EQ(recorded, result.written);
        }
        c.between(target);

        // The second run, continuing the ".part".
        const std::string second = c.secondEtag == "\"v1\"" ? first : Media(size, 2);
        RangeServer server([&](const RangeRequest& request, int) {
            return ServeFile(second, request, c.secondEtag);
        });
        const TransferResult result = TransferMedia(To(server.Url(), target));
        ASSERT_EQ(result.outcome, TransferOutcome::Complete);
        EXPECT_TRUE(test::ReadFile(target) == second);
        EXPECT_EQ(test::FolderNames(folder.path()), std::vector<std::string>{"clip.flv"});
        const auto requests = server.Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[0].range, "");
        std::int64_t recorded = 0;
        for (const ByteRange& range : kept)
            recorded += range.end - range.begin;
        EXPECT_EQ(result.resumedFrom, c.resumes ? recorded : 0);
        std::vector<ByteRange> asked;
        for (std::size_t i = 1; i < requests.size(); ++i) {
            SCOPED_TRACE(requests[i].range);
            ASSERT_FALSE(requests[i].range.empty());
            EXPECT_EQ(requests[i].ifRange, c.secondEtag);
            asked.push_back(Asked(requests[i].range, static_cast<std::int64_t>(size)));
        }
        if (c.resumes) {
            // The ranges asked for are the gaps, all of them and nothing else.
            EXPECT_EQ(Joined(asked), Gaps(kept, static_cast<std::int64_t>(size)));
        }
    }
}

} // namespace
} // namespace tarnix
