#include "core/media/reason.hpp"
#include "core/platform/process.hpp"
#include "core/stream/stream_download.hpp"

#include "support/files.hpp"
#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::LocalServer;
using test::TempFolder;

// Runs a program to its end; its output (standard error included).
std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr) {
    auto child = ChildProcess::Start(argv);
    if (!child)
        return "cannot start " + argv.front();
    std::string output = child->ReadAll();
    const int code = child->Wait();
    if (status)
        *status = code;
    return output;
}

struct Probe {
    double seconds = 0;
    std::vector<std::string> streams; // codec types in order
    int height = 0;                   // of the video stream
};

Probe ProbeFile(const std::string& path) {
    const std::string out =
        RunProgram({"ffprobe", "-v", "error", "-show_entries",
                    "format=duration:stream=codec_type,height", "-of", "default=nw=1", path});
    Probe probe;
    static const std::regex line(R"((codec_type|duration|height)=([^\r\n]+))");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        const std::string key = (*it)[1], value = (*it)[2];
        if (key == "duration")
            probe.seconds = std::stod(value);
        else if (key == "codec_type")
            probe.streams.push_back(value);
        else if (value != "N/A")
            probe.height = std::stoi(value);
    }
    return probe;
}

// What ffmpeg says while decoding the whole file: nothing for a clean one.
std::string DecodeErrors(const std::string& path) {
    int status = -1;
    std::string said =
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, &status);
    if (status != 0)
        said += " (exit " + std::to_string(status) + ")";
    return said;
}

// The streams of make_media.sh, made once for all tests, served from a
// local server: the folder as it is, and under /flaky/ a server that
// answers the first request of segment 1 with 503 and cuts the first
// answer of segment 3 half-way.
class StreamSite {
  public:
    StreamSite() {
        site_.server.set_mount_point("/", media_.path());
        site_.server.Get(R"(/flaky/([a-z0-9_]+\.(m3u8|ts)))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                             Flaky(req.matches[1], res);
                         });
        site_.Start();
        int status = -1;
        made_ = RunProgram(
            {"sh", std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/streams/make_media.sh",
             media_.path(), site_.Url("")},
            &status);
        ok_ = status == 0;
    }

    bool ok() const { return ok_; }
    const std::string& made() const { return made_; }
    std::string Url(const std::string& path) const { return site_.Url(path); }
    std::string Path(const std::string& name) const { return media_.path() + "/" + name; }
    void Put(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    int Requests(const std::string& name) {
        std::lock_guard lock(mutex_);
        return requests_[name];
    }

  private:
    void Flaky(const std::string& name, httplib::Response& res) {
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            number = ++requests_[name];
        }
        auto body = std::make_shared<std::string>(test::ReadFile(media_.path() + "/" + name));
        if (body->empty()) {
            res.status = 404;
            return;
        }
        if (name == "ts_001.ts" && number == 1) {
            res.status = 503;
            res.set_header("Retry-After", "0");
            return;
        }
        if (name == "ts_003.ts" && number == 1) {
            // Half the body, then the connection is dropped.
            res.set_content_provider(
                body->size(), "video/mp2t",
                [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false;
                    sink.write(body->data(), body->size() / 2);
                    return true;
                });
            return;
        }
        res.set_content(*body,
                        name.ends_with(".ts") ? "video/mp2t" : "application/vnd.apple.mpegurl");
    }

    TempFolder media_{"tarnix-stream-site"};
    bool ok_ = false;
    std::string made_;
    std::mutex mutex_;
    std::map<std::string, int> requests_;
    LocalServer site_; // last: stopped before what its handlers touch
};

class StreamDownloadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!FindProgram("ffmpeg").empty() && !FindProgram("ffprobe").empty() &&
            !FindProgram("openssl").empty())
            site_ = new StreamSite;
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    void SetUp() override {
        if (!site_)
            GTEST_SKIP() << "ffmpeg, ffprobe or openssl is not installed";
        ASSERT_TRUE(site_->ok()) << site_->made();
    }

    StreamDownloadOptions Options() const {
        StreamDownloadOptions options;
        options.workFolder = folder_.path();
        options.limits.stallTimeoutSeconds = 5;
        options.retry = {std::chrono::milliseconds(10), std::chrono::milliseconds(40),
                         std::chrono::milliseconds(1000), 4};
        return options;
    }

    // Downloads and checks the MP4: the only file left, its length, its
    // streams, its picture height and a decode without a word from ffmpeg.
    void ExpectClip(const std::string& path, const StreamDownloadOptions& options,
                    const std::vector<std::string>& streams, int height) {
        const StreamDownloadResult result = DownloadStream(site_->Url(path), options);
        ASSERT_EQ(result.outcome, StreamDownloadOutcome::Done) << path << ": " << result.reason;
        EXPECT_EQ(result.remuxedWhileFetching, options.remuxWhileFetching) << path;
        EXPECT_EQ(result.output, folder_.path() + "/stream.mp4");
        EXPECT_EQ(test::FolderNames(folder_.path()), std::vector<std::string>{"stream.mp4"});
        const Probe probe = ProbeFile(result.output);
        EXPECT_NEAR(probe.seconds, 5.0, 0.3) << path;
        EXPECT_EQ(probe.streams, streams) << path;
        EXPECT_EQ(probe.height, height) << path;
        EXPECT_EQ(DecodeErrors(result.output), "") << path;
    }

    static StreamSite* site_;
    TempFolder folder_{"tarnix-stream-download"};
};

StreamSite* StreamDownloadTest::site_ = nullptr;

const std::vector<std::string> kBoth{"video", "audio"};

TEST_F(StreamDownloadTest, EachKindOfStreamBecomesOneCleanMp4) {
    struct Case {
        const char* path;
        std::vector<std::string> streams;
        int height;
    };
    const std::vector<Case> cases{
        {"/ts.m3u8", kBoth, 240},      // MPEG-TS, remuxed while it arrives
        {"/aes.m3u8", kBoth, 240},     // AES-128, IV from the sequence number
        {"/aesiv.m3u8", kBoth, 240},   // AES-128, IV given
        {"/rotate.m3u8", kBoth, 240},  // two keys
        {"/fmp4.m3u8", kBoth, 240},    // fMP4 with an init section
        {"/single.m3u8", kBoth, 240},  // byte ranges of one file
        {"/group.m3u8", kBoth, 240},   // video and a separate audio playlist merged
        {"/dash.mpd", kBoth, 240},     // DASH, separate tracks, SegmentTemplate
        {"/dashlist.mpd", kBoth, 240}, // DASH, SegmentList with mediaRange
    };
    for (const Case& c : cases) {
        ExpectClip(c.path, Options(), c.streams, c.height);
        fs::remove(folder_.path() + "/stream.mp4");
    }
}

TEST_F(StreamDownloadTest, RemuxedAfterTheFetchTheResultIsTheSame) {
    StreamDownloadOptions options = Options();
    options.remuxWhileFetching = false;
    for (const char* path : {"/ts.m3u8", "/group.m3u8", "/dash.mpd"}) {
        ExpectClip(path, options, kBoth, 240);
        fs::remove(folder_.path() + "/stream.mp4");
    }
}

TEST_F(StreamDownloadTest, TheChosenQualityIsTheOneFetched) {
    const StreamChoiceList list = ListStreamChoices(site_->Url("/master.m3u8"), Options());
    ASSERT_EQ(list.choices.size(), 2u) << list.reason;
    EXPECT_EQ(list.choices[0].label, "240p");
    EXPECT_EQ(list.choices[1].label, "120p");
    EXPECT_EQ(list.choices[1].height, 120);

    struct Case {
        const char* path;
        const char* quality;
        int height;
    };
    for (const Case& c : {Case{"/master.m3u8", "", 240}, Case{"/master.m3u8", "120p", 120},
                          Case{"/master.m3u8", "240", 240}, Case{"/group.m3u8", "120", 120}}) {
        StreamDownloadOptions options = Options();
        options.quality = c.quality;
        ExpectClip(c.path, options, kBoth, c.height);
        fs::remove(folder_.path() + "/stream.mp4");
    }
}

TEST_F(StreamDownloadTest, RefusalsSayWhyAndLeaveNothing) {
    struct Case {
        const char* path;
        const char* quality;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"/live.m3u8", "", "live streams are not supported"},
        {"/drm.m3u8", "", "the stream is encrypted (DRM)"},
        {"/master.m3u8", "1080p", "the stream has no quality \"1080p\" (it has 240p, 120p)"},
        {"/missing.m3u8", "", "the stream manifest could not be fetched"},
        {"/ts_000.ts", "", "not a stream manifest"},
    };
    std::string drm = test::ReadFile(site_->Path("ts.m3u8"));
    drm.insert(drm.find("#EXTINF"), "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key\"\n");
    site_->Put("drm.m3u8", drm);
    for (const Case& c : cases) {
        StreamDownloadOptions options = Options();
        options.quality = c.quality;
        const StreamDownloadResult result = DownloadStream(site_->Url(c.path), options);
        EXPECT_EQ(result.outcome, StreamDownloadOutcome::Failed) << c.path;
        EXPECT_EQ(EnglishReason(result.reason), c.reason) << c.path;
        EXPECT_TRUE(test::FolderNames(folder_.path()).empty()) << c.path;
    }
    EXPECT_EQ(EnglishReason(ListStreamChoices(site_->Url("/live.m3u8")).reason),
              "live streams are not supported");
}

TEST_F(StreamDownloadTest, BusyAndDroppedFragmentsAreFetchedAgainAndTheResultIsWhole) {
    int retries = 0;
    StreamDownloadOptions options = Options();
    options.onRetry = [&](int, int) { ++retries; };
    ExpectClip("/flaky/ts.m3u8", options, kBoth, 240);
    EXPECT_EQ(site_->Requests("ts_001.ts"), 2);
    EXPECT_EQ(site_->Requests("ts_003.ts"), 2);
    EXPECT_EQ(retries, 2);
}

TEST_F(StreamDownloadTest, AFragmentThatNeverComesFailsWithItsReasonAndLeavesNothing) {
    std::string playlist = test::ReadFile(site_->Path("ts.m3u8"));
    playlist.replace(playlist.find("ts_002.ts"), 9, "ts_gone.ts");
    site_->Put("gone.m3u8", playlist);
    const StreamDownloadResult result = DownloadStream(site_->Url("/gone.m3u8"), Options());
    EXPECT_EQ(result.outcome, StreamDownloadOutcome::Failed);
    EXPECT_EQ(EnglishReason(result.reason),
              "fragment 3 of the stream could not be fetched: the server refused it (404)");
    EXPECT_TRUE(test::FolderNames(folder_.path()).empty());
}

TEST_F(StreamDownloadTest, AudioThatFfmpegCannotReadFailsWithItsWordsAndLeavesNothing) {
    // The audio playlist of the group names segments of noise.
    std::string audio = test::ReadFile(site_->Path("gv_2.m3u8"));
    for (std::size_t at; (at = audio.find("gv_2_")) != std::string::npos;)
        audio.replace(at, 5, "noise_");
    for (int i = 0; i < 6; ++i)
        site_->Put("noise_00" + std::to_string(i) + ".ts", std::string(20000, '\x5a'));
    site_->Put("noise.m3u8", audio);
    std::string master = test::ReadFile(site_->Path("group.m3u8"));
    master.replace(master.find("gv_2.m3u8"), 9, "noise.m3u8");
    site_->Put("noisy.m3u8", master);
    for (const bool along : {true, false}) {
        StreamDownloadOptions options = Options();
        options.remuxWhileFetching = along;
        const StreamDownloadResult result = DownloadStream(site_->Url("/noisy.m3u8"), options);
        EXPECT_EQ(result.outcome, StreamDownloadOutcome::Failed);
        EXPECT_TRUE(EnglishReason(result.reason).starts_with("ffmpeg failed (exit "))
            << result.reason;
        EXPECT_TRUE(test::FolderNames(folder_.path()).empty());
    }
}

TEST_F(StreamDownloadTest, ProgressGrowsToTheWholeAndStopEndsCleanly) {
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    StreamDownloadOptions options = Options();
    options.onProgress = [&](std::int64_t bytes, std::int64_t total) {
        seen.emplace_back(bytes, total);
    };
    const StreamDownloadResult done = DownloadStream(site_->Url("/group.m3u8"), options);
    ASSERT_EQ(done.outcome, StreamDownloadOutcome::Done) << done.reason;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().first, 0) << "the announced estimate comes first";
    EXPECT_GT(seen.front().second, 0);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].first, seen[i - 1].first);
        EXPECT_GE(seen[i].second, seen[i - 1].second);
    }
    EXPECT_EQ(seen.back().first, done.bytes);
    fs::remove(done.output);

    for (const char* path : {"/ts.m3u8", "/dash.mpd"}) {
        StopToken stop;
        options.stop = &stop;
        options.onProgress = [&](std::int64_t bytes, std::int64_t) {
            if (bytes > 0)
                stop.Request();
        };
        const StreamDownloadResult stopped = DownloadStream(site_->Url(path), options);
        EXPECT_EQ(stopped.outcome, StreamDownloadOutcome::Stopped) << path;
        EXPECT_TRUE(test::FolderNames(folder_.path()).empty()) << path;
    }
}

TEST(StreamQuality, PickedByLabelOrHeight) {
    std::vector<StreamChoice> choices(4);
    choices[0] = {"720p (2000 kbit/s)", 720, 2000000, false, 0};
    choices[1] = {"720p (1200 kbit/s)", 720, 1200000, false, 1};
    choices[2] = {"360p", 360, 600000, false, 2};
    choices[3] = {"96 kbit/s", 0, 96000, true, 3};
    struct Case {
        const char* quality;
        std::optional<std::size_t> source;
    };
    for (const Case& c : {Case{"", 0}, Case{"best", 0}, Case{" 720P ", 0}, Case{"720", 0},
                          Case{"720p (1200 kbit/s)", 1}, Case{"360", 2}, Case{"360p", 2},
                          Case{"96 KBIT/S", 3}, Case{"480p", std::nullopt}, Case{"p", std::nullopt},
                          Case{"99999999999p", std::nullopt}}) {
        const auto picked = PickStreamChoice(choices, c.quality);
        ASSERT_EQ(picked.has_value(), c.source.has_value()) << c.quality;
        if (picked) {
            EXPECT_EQ(picked->source, *c.source) << c.quality;
        }
    }
    EXPECT_FALSE(PickStreamChoice({}, ""));
}

// A media playlist names the tag whose value it cannot read.
TEST(StreamDownload, AnUnreadableValueOfAPlaylistIsNamed) {
    struct Case {
        std::string lines; // between the header and the end
        std::string reason;
    };
    const Case cases[] = {
        {"#EXTINF:4,\n#EXT-X-BYTERANGE:many@0\na.ts\n", "EXT-X-BYTERANGE"},
        // A range without an offset needs one before it of the same file.
        {"#EXTINF:4,\n#EXT-X-BYTERANGE:100\na.ts\n", "EXT-X-BYTERANGE"},
        {"#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xZZ\n#EXTINF:4,\na.ts\n", "EXT-X-KEY@IV"},
        {"#EXT-X-KEY:METHOD=AES-128\n#EXTINF:4,\na.ts\n", "EXT-X-KEY@URI"},
        {"#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"x\"\n#EXTINF:4,\na.m4s\n", "EXT-X-MAP@BYTERANGE"},
    };
    for (const Case& c : cases) {
        auto answer = std::make_shared<WebAnswer>();
        answer->completed = true;
        answer->status = 200;
        answer->contentType = "application/vnd.apple.mpegurl";
        answer->finalAddress = "http://127.0.0.1:9/m.m3u8";
        answer->body = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + c.lines + "#EXT-X-ENDLIST\n";
        StreamDownloadOptions options;
        options.manifest = answer;
        const StreamChoiceList list = ListStreamChoices(answer->finalAddress, options);
        EXPECT_TRUE(list.choices.empty()) << c.lines;
        EXPECT_EQ(EnglishReason(list.reason),
                  "not a stream manifest (its " + c.reason + " cannot be read)")
            << c.lines;
    }
}

} // namespace
} // namespace tarnix

namespace tarnix {
namespace {

// A manifest the reader already fetched: a value it cannot read is named
// in the reason the list of its qualities gives.
TEST(StreamDownload, AnUnreadableValueOfTheManifestIsNamed) {
    auto answer = std::make_shared<WebAnswer>();
    answer->completed = true;
    answer->status = 200;
    answer->contentType = "application/dash+xml";
    answer->finalAddress = "http://127.0.0.1:9/m.mpd";
    answer->body = "<MPD type=\"static\" mediaPresentationDuration=\"PT4S\"><Period>"
                   "<AdaptationSet contentType=\"video\"><Representation id=\"v\" height=\"720\">"
                   "<SegmentTemplate duration=\"two\" media=\"$Number$.m4s\"/></Representation>"
                   "</AdaptationSet></Period></MPD>";
    StreamDownloadOptions options;
    options.manifest = answer;
    const StreamChoiceList list = ListStreamChoices(answer->finalAddress, options);
    EXPECT_TRUE(list.choices.empty());
    EXPECT_EQ(EnglishReason(list.reason),
              "not a stream manifest (its SegmentTemplate@duration cannot be read)");
    // Written as a decimal, the same value is read.
    answer->body.replace(answer->body.find("\"two\""), 5, "\"2.0\"");
    const StreamChoiceList decimal = ListStreamChoices(answer->finalAddress, options);
    ASSERT_EQ(decimal.choices.size(), 1u) << decimal.reason;
    EXPECT_EQ(decimal.choices[0].height, 720);
}

} // namespace
} // namespace tarnix
