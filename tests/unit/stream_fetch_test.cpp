#include "core/media/reason.hpp"
#include "core/platform/crypto.hpp"
#include "core/platform/process.hpp"
#include "core/stream/fetcher.hpp"
#include "core/stream/remux.hpp"

#include "support/files.hpp"
#include "support/local_server.hpp"
#include "support/range_server.hpp"
#include "support/raw_server.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::LocalServer;
using test::RangeReply;
using test::RangeRequest;
using test::RangeServer;

// The bytes of fragment `index` of track `track`: distinct everywhere, so
// that a fragment out of place or cut short shows.
std::string Payload(int track, int index, std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(
            (i * 7 + static_cast<std::size_t>(index) * 31 + static_cast<std::size_t>(track) * 101) %
            253);
    return data;
}

std::string Encrypt(const Aes128Key& key, const Aes128Iv& iv, const std::string& plain) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 16, '\0');
    int n = 0, last = 0;
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

// The IV of an HLS key without one of its own: the media sequence number,
// big-endian.
Aes128Iv SequenceIv(std::uint64_t sequence) {
    Aes128Iv iv{};
    for (int i = 0; i < 8; ++i)
        iv[15 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    return iv;
}

Fragment At(const std::string& address) {
    Fragment fragment;
    fragment.address = address;
    return fragment;
}

class StreamFetchTest : public ::testing::Test {
  protected:
    StreamFetchOptions Options() {
        StreamFetchOptions options;
        options.workFolder = folder_;
        options.limits.stallTimeoutSeconds = 2;
        // A failed try is tried again at once, and given up after three.
        options.retry = {std::chrono::milliseconds(1), std::chrono::milliseconds(4),
                         std::chrono::milliseconds(60000), 3};
        return options;
    }
    std::vector<std::string> Files() const { return test::FolderNames(folder_); }
    std::string Read(const std::string& name) const { return test::ReadFile(folder_ + "/" + name); }

    test::TempFolder temp_{"tarnix-stream"};
    const std::string folder_ = temp_.path();
};

// A server of numbered fragments "/t/<track>/<index>" of `size` bytes that
// answers each after the delay `delayOf` gives, counting the requests under
// way at once.
struct FragmentServer {
    explicit FragmentServer(std::function<int(int track, int index)> delayOf, std::size_t size)
        : delay(std::move(delayOf)), bytes(size) {
        site.server.Get(
            R"(/t/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
                const int track = std::stoi(req.matches[1]);
                const int index = std::stoi(req.matches[2]);
                const int now = ++open;
                int seen = most;
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                {
                    std::lock_guard lock(mutex);
                    order.push_back(req.path);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delay(track, index)));
                res.set_content(Payload(track, index, bytes), "application/octet-stream");
                --open;
            });
        site.Start();
    }

    StreamTrack Track(int track, int count, TrackKind kind, bool init = false) const {
        StreamTrack result;
        result.kind = kind;
        result.container = "mp4";
        if (init)
            result.init = At(site.Url("/t/" + std::to_string(track) + "/99"));
        for (int i = 0; i < count; ++i)
            result.fragments.push_back(
                At(site.Url("/t/" + std::to_string(track) + "/" + std::to_string(i))));
        return result;
    }

    std::string Expected(int track, int count, bool init = false) const {
        std::string all = init ? Payload(track, 99, bytes) : "";
        for (int i = 0; i < count; ++i)
            all += Payload(track, i, bytes);
        return all;
    }

    std::function<int(int, int)> delay;
    std::size_t bytes;
    std::atomic<int> open{0};
    std::atomic<int> most{0};
    std::mutex mutex;
    std::vector<std::string> order;
    // Last: it stops, with its handlers done, before what they touch goes.
    LocalServer site;
};

TEST_F(StreamFetchTest, TracksAreWrittenInOrderWhenFragmentsFinishOutOfOrder) {
    // The init sections and the first fragments come last.
    FragmentServer server(
        [](int, int index) { return index == 99 ? 400
                                    : index < 3 ? 300 - 100 * index
                                                : 0; },
        40 * 1024);
    StreamPlan plan;
    plan.tracks.push_back(server.Track(0, 12, TrackKind::Video, true));
    plan.tracks.push_back(server.Track(1, 8, TrackKind::Audio, true));
    const StreamFetchResult result = FetchStream(plan, Options());
    ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
    EXPECT_EQ(Files(), (std::vector<std::string>{"audio.mp4", "video.mp4"}));
    EXPECT_EQ(Read("video.mp4"), server.Expected(0, 12, true));
    EXPECT_EQ(Read("audio.mp4"), server.Expected(1, 8, true));
    ASSERT_EQ(result.tracks.size(), 2u);
    EXPECT_EQ(result.tracks[0].path, folder_ + "/video.mp4");
    EXPECT_EQ(result.tracks[1].kind, TrackKind::Audio);
    EXPECT_EQ(result.bytes, static_cast<std::int64_t>(22 * 40 * 1024));
    // Four at once, never more, over both tracks from the start.
    EXPECT_EQ(server.most, 4);
    std::lock_guard lock(server.mutex);
    const auto firstAudio =
        std::find_if(server.order.begin(), server.order.end(),
                     [](const std::string& p) { return p.starts_with("/t/1/"); });
    EXPECT_LT(firstAudio - server.order.begin(), 4);
}

TEST_F(StreamFetchTest, AFreeConnectionTakesTheNextFragmentAtOnce) {
    // Twenty quick fragments over one connection: a pause between a
    // fragment's end and the next request (waiting for the sockets) would
    // add a tenth of a second each.
    FragmentServer server([](int, int) { return 0; }, 1000);
    StreamPlan plan;
    plan.tracks.push_back(server.Track(0, 20, TrackKind::Muxed));
    StreamFetchOptions options = Options();
    options.connections = 1;
    const auto started = Clock::now();
    const StreamFetchResult result = FetchStream(plan, options);
    ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_EQ(server.most, 1);
    EXPECT_EQ(Read("video.mp4"), server.Expected(0, 20));
}

TEST_F(StreamFetchTest, TrackFilesAreNamedByKindAndContainer) {
    StreamPlan plan;
    const auto track = [](TrackKind kind, std::string container) {
        StreamTrack t;
        t.kind = kind;
        t.container = std::move(container);
        return t;
    };
    plan.tracks = {track(TrackKind::Muxed, "ts"), track(TrackKind::Audio, "aac"),
                   track(TrackKind::Video, "mp4"), track(TrackKind::Audio, "mp4"),
                   track(TrackKind::Video, "../x")};
    EXPECT_EQ(TrackFileNames(plan),
              (std::vector<std::string>{"video.ts", "audio.aac", "video-2.mp4", "audio-2.mp4",
                                        "video-3.bin"}));
}

TEST_F(StreamFetchTest, OutOfTurnFragmentsWaitInMemoryOnlyUpToTheCap) {
    // Fragment 0 takes long; 1-3 arrive at once and wait for it. With the
    // cap below one fragment, fragment 4 may start only after 0 is written.
    std::atomic<bool> firstSent{false};
    std::atomic<bool> fourthEarly{false};
    FragmentServer server(
        [&](int, int index) {
            if (index == 4 && !firstSent)
                fourthEarly = true;
            return index == 0 ? 400 : 0;
        },
        64 * 1024);
    server.site.server.set_post_routing_handler(
        [&](const httplib::Request& req, httplib::Response&) {
            if (req.path == "/t/0/0")
                firstSent = true;
        });
    StreamPlan plan;
    plan.tracks.push_back(server.Track(0, 8, TrackKind::Muxed));
    StreamFetchOptions options = Options();
    options.memoryCap = 1024;
    const StreamFetchResult result = FetchStream(plan, options);
    ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
    EXPECT_EQ(Read("video.mp4"), server.Expected(0, 8));
    EXPECT_FALSE(fourthEarly);

    // Without the cap the other connections go on meanwhile.
    firstSent = false;
    options.memoryCap = 16 * 1024 * 1024;
    fs::remove(folder_ + "/video.mp4");
    ASSERT_EQ(FetchStream(plan, options).outcome, StreamFetchOutcome::Complete);
    EXPECT_TRUE(fourthEarly);
}

TEST(StreamCrypto, DecryptsAndChecksThePadding) {
    const Aes128Key key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Aes128Iv iv = SequenceIv(42);
    for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        const std::string plain = Payload(0, 1, size);
        EXPECT_EQ(DecryptAes128Cbc(key, iv, Encrypt(key, iv, plain)), plain) << size;
    }
    const std::string cipher = Encrypt(key, iv, Payload(0, 1, 100));
    EXPECT_FALSE(DecryptAes128Cbc(key, iv, cipher.substr(0, 100))) << "not a multiple of 16";
    EXPECT_FALSE(DecryptAes128Cbc(key, iv, "")) << "empty";
    // A block whose last byte claims 17 bytes of padding.
    std::string badPadding(16, '\x11');
    EXPECT_FALSE(DecryptAes128Cbc(key, iv, Encrypt(key, iv, badPadding).substr(0, 16)));
}

// Fragments encrypted with two keys in turn: the first three with IVs of
// their own, the rest with the media sequence number as IV.
struct EncryptedStream {
    static constexpr int kCount = 6;
    Aes128Key keys[2] = {{0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                         {0x20, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5}};
    std::string keyBody[2];
    std::string plain[kCount];
    std::string cipher[kCount];
    Aes128Iv ivs[kCount];
    std::map<std::string, int> asked;
    std::mutex mutex;
    LocalServer site;

    EncryptedStream() {
        for (int k = 0; k < 2; ++k)
            keyBody[k] = std::string(keys[k].begin(), keys[k].end());
        for (int i = 0; i < kCount; ++i) {
            plain[i] = Payload(0, i, 5000 + 37 * static_cast<std::size_t>(i));
            ivs[i] = i < 3 ? Aes128Iv{static_cast<std::uint8_t>(0xA0 + i), 0x55}
                           : SequenceIv(100 + static_cast<std::uint64_t>(i));
            cipher[i] = Encrypt(keys[i < 3 ? 0 : 1], ivs[i], plain[i]);
        }
        site.server.Get(
            R"(/(key|seg)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
                {
                    std::lock_guard lock(mutex);
                    ++asked[req.path];
                }
                const int n = std::stoi(req.matches[2]);
                // Later fragments first: the key must be in hand before any is written.
                if (req.matches[1] == "seg")
                    std::this_thread::sleep_for(std::chrono::milliseconds(n < 2 ? 100 : 0));
                res.set_content(req.matches[1] == "key" ? keyBody[n] : cipher[n],
                                "application/octet-stream");
            });
        site.Start();
    }

    StreamPlan Plan() const {
        StreamPlan plan;
        StreamTrack track;
        track.container = "ts";
        for (int i = 0; i < kCount; ++i) {
            Fragment fragment = At(site.Url("/seg/" + std::to_string(i)));
            fragment.key = FragmentKey{site.Url(i < 3 ? "/key/0" : "/key/1"), ivs[i]};
            track.fragments.push_back(fragment);
        }
        plan.tracks.push_back(track);
        return plan;
    }
};

TEST_F(StreamFetchTest, EncryptedFragmentsAreDecryptedWithEachKeyFetchedOnce) {
    EncryptedStream stream;
    const StreamFetchResult result = FetchStream(stream.Plan(), Options());
    ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
    std::string expected;
    for (const std::string& part : stream.plain)
        expected += part;
    EXPECT_EQ(Read("video.ts"), expected);
    EXPECT_EQ(result.bytes, static_cast<std::int64_t>(expected.size()));
    std::lock_guard lock(stream.mutex);
    EXPECT_EQ(stream.asked["/key/0"], 1);
    EXPECT_EQ(stream.asked["/key/1"], 1);
}

TEST_F(StreamFetchTest, AWrongKeyFailsTheDownloadAndLeavesNothing) {
    struct Case {
        std::string keyBody;
        std::string reason;
    };
    const Case cases[] = {
        {std::string(15, 'k'), "not 16 bytes"},
        {std::string(17, 'k'), "not 16 bytes"},
        {"", "no data"},
        // The right length but another key: the padding comes out wrong.
        {std::string(16, 'k'), "does not decrypt"},
    };
    for (const Case& c : cases) {
        EncryptedStream stream;
        stream.keyBody[1] = c.keyBody;
        const StreamFetchResult result = FetchStream(stream.Plan(), Options());
        EXPECT_EQ(result.outcome, StreamFetchOutcome::Failed) << c.reason;
        EXPECT_NE(EnglishReason(result.reason).find(c.reason), std::string::npos) << result.reason;
        EXPECT_TRUE(Files().empty()) << c.reason;
    }
}

TEST_F(StreamFetchTest, ByteRangesOfOneFileAreCutFromWhateverTheServerSends) {
    const std::string file = Payload(3, 0, 300000);
    const std::vector<ByteRange> ranges = {{0, 1000}, {1000, 120000}, {121000, 179000}};
    enum class Serves { Ranges, WholeFile, WrongRange };
    for (const Serves serves : {Serves::Ranges, Serves::WholeFile, Serves::WrongRange}) {
        RangeServer server([&](const RangeRequest& request, int) {
            RangeReply reply = test::ServeFile(file, request, "", serves == Serves::Ranges);
            if (serves == Serves::WholeFile) {
                reply = RangeReply{};
                reply.body = file;
            } else if (serves == Serves::WrongRange && reply.status == 206) {
                reply.headers.back() = "Content-Range: bytes 0-" +
                                       std::to_string(reply.body.size() - 1) + "/" +
                                       std::to_string(file.size());
                reply.body = file.substr(0, reply.body.size());
            }
            return reply;
        });
        StreamPlan plan;
        StreamTrack track;
        track.container = "mp4";
        for (const ByteRange& range : ranges) {
            Fragment fragment = At(server.Url("/all.mp4"));
            fragment.range = range;
            track.fragments.push_back(fragment);
        }
        plan.tracks.push_back(track);
        const StreamFetchResult result = FetchStream(plan, Options());
        std::vector<std::string> asked;
        for (const RangeRequest& request : server.Requests())
            asked.push_back(request.range);
        std::sort(asked.begin(), asked.end());
        if (serves == Serves::WrongRange) {
            EXPECT_EQ(result.outcome, StreamFetchOutcome::Failed);
            EXPECT_NE(EnglishReason(result.reason).find("other bytes than the range"),
                      std::string::npos)
                << result.reason;
            EXPECT_TRUE(Files().empty());
            continue;
        }
        ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
        EXPECT_EQ(Read("video.mp4"), file.substr(0, 300000));
        EXPECT_EQ(asked, (std::vector<std::string>{"bytes=0-999", "bytes=1000-120999",
                                                   "bytes=121000-299999"}));
        fs::remove(folder_ + "/video.mp4");
    }
}

TEST_F(StreamFetchTest, BusyAnswersLowerTheConnectionsAndAreTriedAgain) {
    std::mutex mutex;
    std::map<int, std::vector<Clock::time_point>> asked;
    LocalServer site;
    site.server.Get(R"(/t/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int index = std::stoi(req.matches[1]);
        std::size_t tries = 0;
        {
            std::lock_guard lock(mutex);
            asked[index].push_back(Clock::now());
            tries = asked[index].size();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Fragments 2-9 are refused once (9 with a Retry-After of one second),
        // fragment 5 twice with 429.
        if (index >= 2 && index <= 9 && tries == 1) {
            res.status = 503;
            if (index == 9)
                res.set_header("Retry-After", "1");
            return;
        }
        if (index == 5 && tries == 2) {
            res.status = 429;
            return;
        }
        res.set_content(Payload(0, index, 20000), "application/octet-stream");
    });
    site.Start();
    StreamPlan plan;
    StreamTrack track;
    std::string expected;
    for (int i = 0; i < 14; ++i) {
        track.fragments.push_back(At(site.Url("/t/" + std::to_string(i))));
        expected += Payload(0, i, 20000);
    }
    plan.tracks.push_back(track);
    int retries = 0;
    StreamFetchOptions options = Options();
    options.onRetry = [&](int tryNumber, int tries) {
        ++retries;
        EXPECT_GE(tryNumber, 2);
        EXPECT_EQ(tries, 3);
    };
    const StreamFetchResult result = FetchStream(plan, options);
    ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
    EXPECT_EQ(Read("video.bin"), expected);
    EXPECT_LT(result.connections, 4);
    EXPECT_GE(result.connections, 1);
    EXPECT_EQ(retries, 9);
    std::lock_guard lock(mutex);
    ASSERT_EQ(asked[9].size(), 2u);
    EXPECT_GE(asked[9][1] - asked[9][0], std::chrono::milliseconds(950)) << "Retry-After";
}

TEST_F(StreamFetchTest, AFragmentDroppedMidwayIsFetchedAgainWhole) {
    // Fragment 0 goes straight into the file, fragment 5 waits in memory:
    // both must lose the bytes of the broken try.
    for (const int dropped : {0, 5}) {
        std::atomic<int> triesOfDropped{0};
        RangeServer server([&](const RangeRequest& request, int) {
            const int index = std::stoi(request.target.substr(3));
            RangeReply reply;
            reply.body = Payload(0, index, 100000);
            if (index == dropped && ++triesOfDropped == 1)
                reply.cut = 30000;
            if (index != dropped)
                std::this_thread::sleep_for(std::chrono::milliseconds(index == 0 ? 200 : 0));
            return reply;
        });
        StreamPlan plan;
        StreamTrack track;
        track.container = "ts";
        std::string expected;
        for (int i = 0; i < 8; ++i) {
            track.fragments.push_back(At(server.Url("/t/" + std::to_string(i))));
            expected += Payload(0, i, 100000);
        }
        plan.tracks.push_back(track);
        const StreamFetchResult result = FetchStream(plan, Options());
        ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
        EXPECT_EQ(Read("video.ts"), expected) << "dropped " << dropped;
        EXPECT_EQ(triesOfDropped, 2);
        fs::remove(folder_ + "/video.ts");
    }
}

TEST_F(StreamFetchTest, AFragmentThatCannotBeHadFailsEverythingAndLeavesNothing) {
    struct Case {
        int status;
        int expectedTries;
        std::string reason;
    };
    for (const Case& c : {Case{404, 1,
                               "fragment 3 of the video track could not be fetched: the "
                               "server refused it (404)"},
                          Case{500, 3,
                               "fragment 3 of the video track could not be fetched: the "
                               "server is busy (500)"}}) {
        std::atomic<int> tries{0};
        FragmentServer server([](int, int) { return 0; }, 50000);
        server.site.server.Get("/bad", [&](const httplib::Request&, httplib::Response& res) {
            ++tries;
            res.status = c.status;
        });
        StreamPlan plan;
        plan.tracks.push_back(server.Track(0, 6, TrackKind::Video));
        plan.tracks[0].fragments[2].address = server.site.Url("/bad");
        plan.tracks.push_back(server.Track(1, 6, TrackKind::Audio));
        const StreamFetchResult result = FetchStream(plan, Options());
        EXPECT_EQ(result.outcome, StreamFetchOutcome::Failed);
        EXPECT_EQ(EnglishReason(result.reason), c.reason);
        EXPECT_EQ(tries, c.expectedTries);
        EXPECT_TRUE(result.tracks.empty());
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(StreamFetchTest, StopEndsEverythingAtOnceAndLeavesNothing) {
    // Fragments of 1 MB trickling at 100 kB/s: far from done when stopped.
    RangeServer server([](const RangeRequest& request, int) {
        RangeReply reply;
        reply.body = Payload(0, std::stoi(request.target.substr(3)), 1000000);
        reply.pace = 1000;
        return reply;
    });
    StreamPlan plan;
    StreamTrack track;
    for (int i = 0; i < 10; ++i)
        track.fragments.push_back(At(server.Url("/t/" + std::to_string(i))));
    plan.tracks.push_back(track);
    std::atomic<int> stop{0};
    Clock::time_point stoppedAt;
    std::int64_t progressAtStop = 0;
    StreamFetchOptions options = Options();
    options.stopFlag = &stop;
    options.onProgress = [&](std::int64_t bytes, std::int64_t) {
        if (bytes > 200000 && !stop) {
            progressAtStop = bytes;
            stoppedAt = Clock::now();
            stop = 1;
        }
    };
    const StreamFetchResult result = FetchStream(plan, options);
    const auto took = Clock::now() - stoppedAt;
    EXPECT_EQ(result.outcome, StreamFetchOutcome::Stopped);
    EXPECT_GT(progressAtStop, 0);
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_TRUE(result.tracks.empty());
    EXPECT_TRUE(Files().empty());
}

TEST_F(StreamFetchTest, ProgressNeverMovesBackwards) {
    // A dropped try takes its bytes back; the figures shown must not.
    std::atomic<int> tries{0};
    RangeServer server([&](const RangeRequest& request, int) {
        const int index = std::stoi(request.target.substr(3));
        RangeReply reply;
        reply.body = Payload(0, index, index % 2 ? 60000 : 140000);
        reply.pace = 8000;
        if (index == 1 && ++tries == 1)
            reply.cut = 50000;
        return reply;
    });
    StreamPlan plan;
    StreamTrack track;
    track.bandwidth = 1600000; // a guess of 400 kB for the 2 s below
    std::int64_t size = 0;
    for (int i = 0; i < 8; ++i) {
        track.fragments.push_back(At(server.Url("/t/" + std::to_string(i))));
        size += i % 2 ? 60000 : 140000;
    }
    plan.tracks.push_back(track);
    plan.seconds = 2;
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    std::vector<Clock::time_point> when;
    StreamFetchOptions options = Options();
    options.onProgress = [&](std::int64_t bytes, std::int64_t total) {
        seen.emplace_back(bytes, total);
        when.push_back(Clock::now());
    };
    const StreamFetchResult result = FetchStream(plan, options);
    ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().second, plan.EstimatedBytes()) << "before any fragment is done";
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].first, seen[i - 1].first) << i;
        EXPECT_GE(seen[i].second, seen[i - 1].second) << i;
        EXPECT_GE(seen[i].second, seen[i].first) << i;
        if (i + 1 < seen.size()) {
            EXPECT_GE(when[i] - when[i - 1], std::chrono::milliseconds(49)) << i;
        }
    }
    EXPECT_EQ(seen.back().first, size);
}

TEST_F(StreamFetchTest, WhileAFragmentIsWaitedForTheSameFiguresAreSaidAgain) {
    // A front end that throttles may have let the last change pass unshown;
    // during a long wait it must get the figures once more.
    FragmentServer server([](int, int index) { return index == 1 ? 2600 : 0; }, 30000);
    StreamPlan plan;
    plan.tracks.push_back(server.Track(0, 2, TrackKind::Muxed));
    std::mutex mutex;
    std::vector<std::int64_t> bytesSeen;
    StreamFetchOptions options = Options();
    options.limits.stallTimeoutSeconds = 10;
    options.onProgress = [&](std::int64_t bytes, std::int64_t) {
        std::lock_guard lock(mutex);
        bytesSeen.push_back(bytes);
    };
    const StreamFetchResult result = FetchStream(plan, options);
    ASSERT_EQ(result.outcome, StreamFetchOutcome::Complete) << result.reason;
    std::lock_guard lock(mutex);
    // The first fragment alone, said at least three times over the 2.6 s.
    EXPECT_GE(std::count(bytesSeen.begin(), bytesSeen.end(), 30000), 3)
        << ::testing::PrintToString(bytesSeen);
    EXPECT_EQ(bytesSeen.back(), 60000);
}

TEST_F(StreamFetchTest, AServerThatStaysSilentIsGivenUpAfterTheLongestSilence) {
    // The second fragment's server takes every connection and never answers.
    FragmentServer server([](int, int) { return 0; }, 20000);
    test::RawServer silent("", true);
    StreamPlan plan;
    plan.tracks.push_back(server.Track(0, 3, TrackKind::Video));
    plan.tracks[0].fragments[1].address = silent.Url("/t/0/1");
    StreamFetchOptions options = Options();
    options.connections = 1;
    options.limits.firstByteTimeoutSeconds = 1;
    options.retry.fruitlessTries = 10;
    options.retry.longestSilence = std::chrono::milliseconds(2500);
    const auto started = std::chrono::steady_clock::now();
    const StreamFetchResult result = FetchStream(plan, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.outcome, StreamFetchOutcome::Failed);
    EXPECT_EQ(EnglishReason(result.reason),
              "fragment 2 of the video track could not be fetched: it timed out");
    // Ten tries of a second each would take ten seconds.
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_TRUE(Files().empty());
}

// --- remux with the real ffmpeg ---

// Runs a program to its end; its output.
std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr) {
    auto child = ChildProcess::Start(argv);
    if (!child)
        return {};
    std::string output = child->ReadAll();
    const int code = child->Wait();
    if (status)
        *status = code;
    return output;
}

struct Probe {
    double seconds = 0;
    std::vector<std::string> streams; // codec types in order
};

Probe ProbeFile(const std::string& path) {
    const std::string out =
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type",
                    "-of", "default=nw=1", path});
    Probe probe;
    std::smatch match;
    std::string rest = out;
    static const std::regex line(R"((codec_type|duration)=([^\r\n]+))");
    while (std::regex_search(rest, match, line)) {
        if (match[1] == "duration")
            probe.seconds = std::stod(match[2]);
        else
            probe.streams.push_back(match[2]);
        rest = match.suffix();
    }
    return probe;
}

// The numbered segments ffmpeg wrote for an HLS stream, in order.
std::vector<std::string> Segments(const std::string& folder, const std::string& prefix,
                                  const std::string& extension) {
    std::vector<std::string> names;
    for (const std::string& name : test::FolderNames(folder)) {
        if (name.starts_with(prefix) && name.ends_with(extension))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(prefix.size())) < std::stoi(b.substr(prefix.size()));
    });
    return names;
}

class StreamRemuxTest : public StreamFetchTest {
  protected:
    void SetUp() override {
        if (FindProgram("ffmpeg").empty() || FindProgram("ffprobe").empty())
            GTEST_SKIP() << "ffmpeg is not installed";
        site_.server.set_mount_point("/", media_.path());
        site_.Start();
    }

    // Makes the media with ffmpeg; its arguments after the inputs.
    void Make(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"ffmpeg",
                                      "-v",
                                      "error",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc=duration=6:size=160x120:rate=25",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=440:duration=6"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        int status = -1;
        const std::string out = RunProgram(argv, &status);
        ASSERT_EQ(status, 0) << out;
    }

    StreamTrack TrackOf(TrackKind kind, const std::string& container, const std::string& prefix,
                        const std::string& extension, const std::string& init = "") {
        StreamTrack track;
        track.kind = kind;
        track.container = container;
        if (!init.empty())
            track.init = At(site_.Url("/" + init));
        for (const std::string& name : Segments(media_.path(), prefix, extension))
            track.fragments.push_back(At(site_.Url("/" + name)));
        return track;
    }

    test::TempFolder media_{"tarnix-stream-media"};
    LocalServer site_;
};

TEST_F(StreamRemuxTest, HlsSegmentsBecomeOneMp4) {
    Make({"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-f", "hls",
          "-hls_time", "1", "-hls_playlist_type", "vod", "-hls_segment_filename",
          media_.path() + "/seg%d.ts", media_.path() + "/index.m3u8"});
    StreamPlan plan;
    plan.tracks.push_back(TrackOf(TrackKind::Muxed, "ts", "seg", ".ts"));
    ASSERT_GE(plan.tracks[0].fragments.size(), 5u);
    const StreamFetchResult fetched = FetchStream(plan, Options());
    ASSERT_EQ(fetched.outcome, StreamFetchOutcome::Complete) << fetched.reason;
    double position = 0;
    RemuxOptions options;
    options.workFolder = folder_;
    options.onPosition = [&](double seconds) { position = seconds; };
    const RemuxResult remuxed = RemuxTracks(fetched.tracks, options);
    ASSERT_EQ(remuxed.outcome, RemuxOutcome::Done) << remuxed.reason;
    EXPECT_EQ(remuxed.output, folder_ + "/stream.mp4");
    const Probe probe = ProbeFile(remuxed.output);
    EXPECT_NEAR(probe.seconds, 6.0, 0.3);
    EXPECT_EQ(probe.streams, (std::vector<std::string>{"video", "audio"}));
    EXPECT_GT(position, 5.0);
}

TEST_F(StreamRemuxTest, SeparateVideoAndAudioTracksAreMergedIntoOneFile) {
    for (const std::string kind : {"video", "audio"}) {
        const bool video = kind == "video";
        Make({"-map",
              video ? "0:v" : "1:a",
              "-c:v",
              "libx264",
              "-preset",
              "ultrafast",
              "-g",
              "25",
              "-c:a",
              "aac",
              "-f",
              "hls",
              "-hls_time",
              "2",
              "-hls_playlist_type",
              "vod",
              "-hls_segment_type",
              "fmp4",
              "-hls_fmp4_init_filename",
              kind + "-init.mp4",
              "-hls_segment_filename",
              media_.path() + "/" + kind + "%d.m4s",
              media_.path() + "/" + kind + ".m3u8"});
    }
    StreamPlan plan;
    plan.tracks.push_back(TrackOf(TrackKind::Video, "mp4", "video", ".m4s", "video-init.mp4"));
    plan.tracks.push_back(TrackOf(TrackKind::Audio, "mp4", "audio", ".m4s", "audio-init.mp4"));
    const StreamFetchResult fetched = FetchStream(plan, Options());
    ASSERT_EQ(fetched.outcome, StreamFetchOutcome::Complete) << fetched.reason;
    EXPECT_EQ(Files(), (std::vector<std::string>{"audio.mp4", "video.mp4"}));
    RemuxOptions options;
    options.workFolder = folder_;
    options.outputName = "merged.mp4";
    const RemuxResult remuxed = RemuxTracks(fetched.tracks, options);
    ASSERT_EQ(remuxed.outcome, RemuxOutcome::Done) << remuxed.reason;
    const Probe probe = ProbeFile(remuxed.output);
    EXPECT_NEAR(probe.seconds, 6.0, 0.3);
    EXPECT_EQ(probe.streams, (std::vector<std::string>{"video", "audio"}));
}

TEST_F(StreamRemuxTest, ABrokenTrackFailsWithFfmpegsReasonAndNoOutput) {
    std::ofstream(folder_ + "/video.ts") << "this is no transport stream";
    const std::vector<FetchedTrack> tracks{{TrackKind::Muxed, "ts", folder_ + "/video.ts", 27}};
    RemuxOptions options;
    options.workFolder = folder_;
    const RemuxResult remuxed = RemuxTracks(tracks, options);
    EXPECT_EQ(remuxed.outcome, RemuxOutcome::Failed);
    EXPECT_TRUE(EnglishReason(remuxed.reason).starts_with("ffmpeg failed")) << remuxed.reason;
    EXPECT_GT(EnglishReason(remuxed.reason).size(), std::string("ffmpeg failed (exit 1)").size())
        << "ffmpeg's own words";
    EXPECT_EQ(Files(), std::vector<std::string>{"video.ts"});
    options.outputName = "../escape.mp4";
    EXPECT_EQ(RemuxTracks(tracks, options).outcome, RemuxOutcome::Failed);
}

TEST(StreamRemuxArguments, MapAndFilterFollowTheTracks) {
    using Tracks = std::vector<FetchedTrack>;
    struct Case {
        Tracks tracks;
        std::vector<std::string> middle; // between the inputs and "-f mp4"
    };
    const Case cases[] = {
        {Tracks{{TrackKind::Muxed, "ts", "/w/video.ts", 1}},
         {"-c", "copy", "-bsf:a", "aac_adtstoasc"}},
        {Tracks{{TrackKind::Muxed, "mp4", "/w/video.mp4", 1}}, {"-c", "copy"}},
        {Tracks{{TrackKind::Video, "mp4", "/w/video.mp4", 1},
                {TrackKind::Audio, "mp4", "/w/audio.mp4", 1}},
         {"-map", "0:v", "-map", "1:a", "-c", "copy"}},
        {Tracks{{TrackKind::Video, "ts", "/w/video.ts", 1},
                {TrackKind::Audio, "aac", "/w/audio.aac", 1}},
         {"-map", "0:v", "-map", "1:a", "-c", "copy", "-bsf:a", "aac_adtstoasc"}},
        {Tracks{{TrackKind::Muxed, "mp4", "/w/video.mp4", 1},
                {TrackKind::Audio, "mp4", "/w/audio.mp4", 1}},
         {"-map", "0:v?", "-map", "0:a?", "-map", "1:a", "-c", "copy"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> args = RemuxArguments(c.tracks, "/w/-out.mp4");
        std::vector<std::string> expected{"-hide_banner", "-nostdin", "-loglevel",
                                          "error",        "-stats",   "-y"};
        for (const FetchedTrack& track : c.tracks)
            expected.insert(expected.end(), {"-i", "file:" + track.path});
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), {"-f", "mp4", "file:/w/-out.mp4"});
        EXPECT_EQ(args, expected);
    }
}

} // namespace
} // namespace tarnix
