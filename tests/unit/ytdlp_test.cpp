/*
 * Exercises the yt-dlp side. ReadYtDlpJson turns a -J answer into ordered media choices or a
 * failure reason. Small helpers judge the version, progress lines and error output and build
 * argument lists. ReadWithYtDlp and DownloadWithYtDlp run the program. The running tests use
 * FakeYtDlp, a shell script in a temp folder that answers --version, records its other arguments
 * and then runs a given body, so they need /bin/sh. When no program is set, it is found through
 * PATH.
 */
#include "core/extract/ytdlp_runner.hpp"
#include "core/media/reason.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace tarnix {
namespace {

// Reads a saved yt-dlp answer from tests/fixtures/ytdlp in the source tree.
std::string Sample(const std::string& name) {
    return test::ReadFile(std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/ytdlp/" + name);
}

// Choices are expected best first by height, with audio last. Tool choices are the ones yt-dlp
// must fetch itself.
TEST(YtDlpJson, YoutubeFormatsBecomeChoicesBestFirst) {
    const LinkReading reading = ReadYtDlpJson(Sample("youtube.json"));
    EXPECT_EQ(reading.info.title, "Never Gonna Give You Up");
    EXPECT_EQ(reading.info.pageAddress, "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    const struct {
        MediaKind kind;
        std::string label;
        std::string formatId;
        std::string extension;
    } expected[] = {
        // An rtmp format is left to yt-dlp; the file:// one never appears.
        {MediaKind::Tool, "2160p", "rtmp-2160", "flv"},
        // HLS with sound beats a silent file that would need joining.
        {MediaKind::Hls, "1080p", "96", "mp4"},
        {MediaKind::Tool, "720p", "136+bestaudio", "mp4"},
        // Of two silent 480p formats the MP4.
        {MediaKind::Tool, "480p", "397+bestaudio", "mp4"},
        {MediaKind::File, "360p", "18", "mp4"},
        // Of two audio formats the higher bit rate; the storyboard is gone.
        {MediaKind::File, "Audio (M4A)", "140", "m4a"},
    };
    ASSERT_EQ(reading.info.choices.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const MediaChoice& choice = reading.info.choices[i];
        SCOPED_TRACE(choice.formatId);
        EXPECT_EQ(choice.kind, expected[i].kind);
        EXPECT_EQ(choice.label, expected[i].label);
        EXPECT_EQ(choice.formatId, expected[i].formatId);
        EXPECT_EQ(choice.extension, expected[i].extension);
        // A choice has an address exactly when it is not a Tool choice, and every such address
        // must be https.
        EXPECT_EQ(choice.address.empty(), choice.kind == MediaKind::Tool);
        if (!choice.address.empty()) {
            EXPECT_TRUE(choice.address.starts_with("https://"));
        }
    }
    // The 360p direct file keeps the referer, cookie line and headers that came with its format in
    // the answer.
    const MediaChoice& file = reading.info.choices[4];
    EXPECT_EQ(file.address,
              "https://rr1---sn.googlevideo.com/videoplayback?itag=18&mime=video%2Fmp4");
    EXPECT_EQ(file.referer, "https://www.youtube.com/");
    EXPECT_EQ(file.cookies, "CONSENT=YES+1; Domain=.youtube.com; Path=/");
    EXPECT_EQ(file.headers, (std::vector<std::string>{
                                "Accept: */*",
                                "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36"}));
}

TEST(YtDlpJson, ProtocolsDrmAndOtherShapes) {
    // Mixed protocols give three choices: HLS at 1080p, the DASH manifest without DRM, and an f4m
    // format left to yt-dlp as a Tool choice.
    const LinkReading mixed = ReadYtDlpJson(Sample("mixed.json"));
    ASSERT_EQ(mixed.info.choices.size(), 3u);
    EXPECT_EQ(mixed.info.choices[0].kind, MediaKind::Hls);
    EXPECT_EQ(mixed.info.choices[0].label, "1080p");
    // The DRM-protected 720p DASH is dropped, the clear one stays.
    EXPECT_EQ(mixed.info.choices[1].kind, MediaKind::Dash);
    EXPECT_EQ(mixed.info.choices[1].address, "https://skyfire.vimeocdn.example/1/master.mpd");
    EXPECT_EQ(mixed.info.choices[2].kind, MediaKind::Tool);
    EXPECT_EQ(mixed.info.choices[2].formatId, "f4m-540");

    // One format described at the top; a header with a line break is dropped.
    const LinkReading single = ReadYtDlpJson(Sample("single.json"));
    ASSERT_EQ(single.info.choices.size(), 1u);
    EXPECT_EQ(single.info.choices[0].kind, MediaKind::File);
    EXPECT_EQ(single.info.choices[0].label, "WebM");
    EXPECT_EQ(single.info.choices[0].headers, (std::vector<std::string>{"User-Agent: yt-dlp"}));

    // An address libcurl reads leniently is handed on in its proper spelling.
    const LinkReading lenient = ReadYtDlpJson(
        R"({"formats":[{"format_id":"1","protocol":"https","url":"https:/cdn.example/a.mp4"}]})");
    ASSERT_EQ(lenient.info.choices.size(), 1u);
    EXPECT_EQ(lenient.info.choices[0].address, "https://cdn.example/a.mp4");

    // A playlist answer is read for its first entry only, taking that entry's title and formats.
    const LinkReading playlist = ReadYtDlpJson(Sample("playlist.json"));
    EXPECT_EQ(playlist.info.title, "First of the list");
    ASSERT_EQ(playlist.info.choices.size(), 1u);
    EXPECT_EQ(playlist.info.choices[0].label, "240p");

    // Each answer must give no choices and the reason shown. The cases are a live, DRM-only or
    // upcoming stream, a format with neither video nor audio codec, a non-http address, and text
    // that is not JSON.
    const struct {
        std::string json;
        std::string failure;
    } failures[] = {
        {Sample("live.json"), "live streams are not supported"},
        {Sample("drm.json"), "the video is protected (DRM)"},
        {R"({"title":"t","live_status":"is_upcoming"})", "the stream has not started yet"},
        {R"({"title":"t","formats":[{"format_id":"sb","vcodec":"none","acodec":"none",
             "protocol":"https","url":"https://a/b.jpg"}]})",
         "yt-dlp found no video"},
        {R"j({"formats":[{"protocol":"https","url":"javascript:alert(1)"}]})j",
         "yt-dlp found no video"},
        {"not json", "yt-dlp gave an unreadable answer"},
        {"", "yt-dlp gave an unreadable answer"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.json);
        const LinkReading reading = ReadYtDlpJson(c.json);
        EXPECT_FALSE(reading.Found());
        EXPECT_EQ(EnglishReason(reading.failure), c.failure);
    }
}

// Versions are accepted from 2023.03.04 on, with or without leading zeros and with an extra build
// part. A missing day, text that is not a date, or a five-digit year is refused.
TEST(YtDlpVersion, AcceptsTheDateOfDebianTwelveOrNewer) {
    const struct {
        const char* output;
        bool accepted;
    } cases[] = {
        {"2023.03.04\n", true},
        {"2023.3.4", true},
        {"2024.12.23.232653\n", true},
        {"2023.03.03\n", false},
        {"2022.11.11", false},
        {"2021.12.27", false},
        {"", false},
        {"yt-dlp", false},
        {"2023.03", false},
        {"10000.1.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YtDlpVersionAccepted(c.output), c.accepted) << c.output;
}

// A line counts only when it starts with [download] and has a number followed by %. A value above
// 100 is clamped to 100, and a number with no % gives no value.
TEST(YtDlpProgress, ReadsThePercentageOfDownloadLines) {
    const struct {
        const char* line;
        double percent; // negative: none
    } cases[] = {
        {"[download]  12.3% of   10.00MiB at    1.00MiB/s ETA 00:09", 12.3},
        {"[download] 100% of 10.00MiB in 00:00:10", 100.0},
        {"[download]   0.0% of ~ 100.00MiB at 1.00KiB/s ETA Unknown (frag 0/30)", 0.0},
        {"[download] Destination: clip.mp4", -1},
        {"[youtube] dQw4w9WgXcQ: Downloading webpage", -1},
        {"[download] 12.3 of", -1},
        {"[download] 9999999999999%", 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto percent = YtDlpProgressOfLine(c.line);
        if (c.percent < 0)
            EXPECT_FALSE(percent.has_value());
        else
            EXPECT_DOUBLE_EQ(percent.value_or(-1), c.percent);
    }
}

// "Unsupported URL" is yt-dlp finding nothing, which tells no more than a
// page without a video; its other errors are its own words.
TEST(YtDlpFailure, UnsupportedLinksAreNothingFoundOtherErrorsAreYtDlpsWords) {
    // Only an ERROR line whose text after ERROR: and an optional [tag] begins with Unsupported URL
    // means nothing found. A WARNING line with it is passed over for the later ERROR, whose text
    // after ERROR: becomes the reason. Output with no ERROR line gives the bare reason.
    const struct {
        const char* output;
        const char* said;
    } cases[] = {
        {"ERROR: [generic] Unsupported URL: https://a.example/v\n", "yt-dlp found no video"},
        {"ERROR: Unsupported URL: https://a.example/v", "yt-dlp found no video"},
        {"WARNING: [generic] Unsupported URL: x\nERROR: [vimeo] 12: Private video\n",
         "yt-dlp failed: [vimeo] 12: Private video"},
        {"ERROR: [generic] a page about Unsupported URL: handling",
         "yt-dlp failed: [generic] a page about Unsupported URL: handling"},
        {"Traceback (most recent call last):\n", "yt-dlp failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(EnglishReason(YtDlpFailureOfOutput(c.output)), c.said);
    }
}

TEST(YtDlpArguments, KeepLinksAndPathsFromBeingReadAsOptions) {
    EXPECT_EQ(YtDlpDescribeArguments("/usr/bin/yt-dlp", "https://a/--exec"),
              (std::vector<std::string>{"/usr/bin/yt-dlp", "-J", "--no-playlist", "--no-warnings",
                                        "--", "https://a/--exec"}));
    EXPECT_EQ(
        YtDlpDownloadArguments("yt-dlp", "https://a/b", "137+bestaudio", "/tmp/100%(title)s.MP4"),
        (std::vector<std::string>{"yt-dlp", "--newline", "--no-playlist", "--no-warnings", "-f",
                                  "137+bestaudio", "-o", "/tmp/100%%(title)s.MP4",
                                  "--merge-output-format", "mp4", "--", "https://a/b"}));
    EXPECT_EQ(YtDlpDownloadArguments("yt-dlp", "https://a/b", "22", "/tmp/x.mkv").size(), 10u);
}

// A stand-in yt-dlp: prints `version` for --version, records its arguments
// and runs `body` for everything else.
class FakeYtDlp {
  public:
    // Writes the script into its own temp folder and makes it executable. The version is placed
    // inside single quotes in the script, so it must not contain one.
    FakeYtDlp(const std::string& version, const std::string& body) {
        program_ = folder_.path() + "/yt-dlp";
        std::ofstream script(program_);
        script << "#!/bin/sh\n"
               << "if [ \"$1\" = --version ]; then echo '" << version << "'; exit 0; fi\n"
               << "printf '%s\\n' \"$@\" > '" << folder_.path() << "/args'\n"
               << body << "\n";
        script.close();
        ::chmod(program_.c_str(), 0755);
    }

    const std::string& program() const { return program_; }
    const std::string& folder() const { return folder_.path(); }
    // The recorded arguments, one per line as printf wrote them; the file exists only after a run
    // other than --version.
    std::string Arguments() const { return test::ReadFile(folder_.path() + "/args"); }

  private:
    // Temp folder that holds the script and the args file it writes.
    test::TempFolder folder_{"tarnix-ytdlp"};
    std::string program_;
};

// The fake writes a log line to stderr and the saved JSON to stdout. The answer must still be
// read, and the recorded arguments must be the -J list that YtDlpDescribeArguments builds.
TEST(YtDlpRunner, DescribesALinkFoundOnThePath) {
    const std::string sample =
        std::string(TARNIX_SOURCE_DIR) + "/tests/fixtures/ytdlp/youtube.json";
    FakeYtDlp fake("2023.03.04", "echo '[youtube] Extracting URL' >&2\ncat '" + sample + "'");
    // PATH is saved and the fake's folder put in front so yt-dlp is found there first, then
    // restored after the call. A PATH that was unset comes back as an empty string.
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (fake.folder() + ":" + savedPath).c_str(), 1);
    const LinkReading reading = ReadWithYtDlp("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    ::setenv("PATH", savedPath.c_str(), 1);

    ASSERT_TRUE(reading.Found()) << reading.failure;
    EXPECT_EQ(reading.info.title, "Never Gonna Give You Up");
    EXPECT_EQ(
        fake.Arguments(),
        "-J\n--no-playlist\n--no-warnings\n--\nhttps://www.youtube.com/watch?v=dQw4w9WgXcQ\n");
}

TEST(YtDlpRunner, FailuresSayWhy) {
    YtDlpRunOptions options;
    options.program = "/nonexistent/yt-dlp";
    EXPECT_EQ(EnglishReason(ReadWithYtDlp("https://a.example/v", options).failure),
              "yt-dlp cannot be started");

    FakeYtDlp old("2021.12.27", "exit 0");
    options.program = old.program();
    EXPECT_EQ(EnglishReason(ReadWithYtDlp("https://a.example/v", options).failure),
              "yt-dlp 2021.12.27 is too old (2023.03.04 or newer is needed)");

    FakeYtDlp failing("2024.04.09", "echo 'ERROR: [vimeo] 12: Private video' >&2; exit 1");
    options.program = failing.program();
    EXPECT_EQ(EnglishReason(ReadWithYtDlp("https://a.example/v", options).failure),
              "yt-dlp failed: [vimeo] 12: Private video");
    FakeYtDlp unsupported(
        "2024.04.09", "echo 'ERROR: [generic] Unsupported URL: https://a.example/v' >&2; exit 1");
    options.program = unsupported.program();
    EXPECT_EQ(EnglishReason(ReadWithYtDlp("https://a.example/v", options).failure),
              "yt-dlp found no video");
    // A link beginning with -- is refused as not being a web address.
    EXPECT_EQ(EnglishReason(ReadWithYtDlp("--exec=rm", options).failure),
              "yt-dlp reads only web addresses");

    FakeYtDlp slow("2024.04.09", "sleep 20");
    options.program = slow.program();
    // A one-second limit against the script's 20-second sleep.
    options.timeLimitSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EnglishReason(ReadWithYtDlp("https://a.example/v", options).failure),
              "yt-dlp took too long");
    // The call must return well before the sleep would end, so the limit must end the process
    // rather than wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Another thread raises the atomic stop flag after 300 ms. ReadWithYtDlp must then end the
// 20-second script and report stopped within 3 seconds.
TEST(YtDlpRunner, StopEndsARunAtOnce) {
    FakeYtDlp slow("2024.04.09", "sleep 20");
    std::atomic<int> stop{0};
    YtDlpRunOptions options;
    options.program = slow.program();
    options.stopFlag = &stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = 1;
    });
    const auto start = std::chrono::steady_clock::now();
    const LinkReading reading = ReadWithYtDlp("https://a.example/v", options);
    // Joined before any check, so the thread never outlives the stop flag it writes.
    stopper.join();
    EXPECT_EQ(EnglishReason(reading.failure), "stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// The stand-in's download: progress lines, then the file at -o's path.
constexpr const char* kFakeDownload = R"(out=""; while [ $# -gt 0 ]; do
  case "$1" in -o) out="$2"; shift;; --) break;; esac; shift; done
printf '[download] Destination: %s\n' "$out"
printf '[download]  10.0%% of 2.00MiB at 1.00MiB/s ETA 00:01\r[download]  55.5%% of 2.00MiB\n'
printf '[download] 100%% of 2.00MiB in 00:00:01\n'
printf 'video' > "$out")";

// The fake reads -o's value, prints progress lines with the first two joined by a carriage return,
// then writes the file. Every percentage must reach the callback once and in order, so lines are
// split at \r as well as \n. The outcome must be Saved.
TEST(YtDlpRunner, DownloadsAToolChoiceReportingProgress) {
    FakeYtDlp fake("2024.04.09", kFakeDownload);
    test::TempFolder target("tarnix-ytdlp-out");
    YtDlpRunOptions options;
    options.program = fake.program();
    std::vector<double> percents;
    const std::string path = target.path() + "/clip.mp4";
    const ToolResult result = DownloadWithYtDlp("https://a.example/v", "rtmp-2160", path, options,
                                                [&](double p) { percents.push_back(p); });
    EXPECT_EQ(result.outcome, ToolOutcome::Saved) << result.failure;
    EXPECT_EQ(test::ReadFile(path), "video");
    EXPECT_EQ(percents, (std::vector<double>{10.0, 55.5, 100.0}));
}

// The script leaves a .part and a .ytdl file beside the target, then fails with an ERROR line. The
// reason drops the ERROR: prefix.
TEST(YtDlpRunner, AFailedDownloadLeavesNoWorkFiles) {
    FakeYtDlp fake("2024.04.09", R"(out=""; while [ $# -gt 0 ]; do
  case "$1" in -o) out="$2"; shift;; --) break;; esac; shift; done
printf 'half' > "$out.part"; printf '{}' > "$out.ytdl"
echo 'ERROR: unable to download video data: HTTP Error 403: Forbidden' >&2; exit 1)");
    test::TempFolder target("tarnix-ytdlp-out");
    YtDlpRunOptions options;
    options.program = fake.program();
    const ToolResult result =
        DownloadWithYtDlp("https://a.example/v", "18", target.path() + "/clip.mp4", options);
    EXPECT_EQ(result.outcome, ToolOutcome::Failed);
    EXPECT_EQ(EnglishReason(result.failure),
              "yt-dlp failed: unable to download video data: HTTP Error 403: Forbidden");
    // Neither work file nor any target may remain after the failure.
    EXPECT_TRUE(test::FolderNames(target.path()).empty());
}

} // namespace
} // namespace tarnix
