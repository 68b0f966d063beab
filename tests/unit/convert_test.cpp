/*
 * Checks the converter helpers one at a time and then end to end. The helpers covered are
 * command-line splitting, placeholder filling, parsing of the duration and progress lines, and the
 * streaming readers that must find those lines however the output is cut into chunks. RunConverter
 * is then driven against a shell script named ffmpeg that FakeConverter writes into a fresh
 * temporary folder and puts first on PATH. The object restores PATH and deletes the folder when it
 * goes out of scope, so it must outlive every RunConverter call that relies on it. TimeToStop
 * measures how long a stop takes, and kGrace and kSlack bound the expected times.
 */
#include "core/convert/convert.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace tarnix {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, BlanksSeparateQuotesGroup) {
    // Splitting is shell-like grouping only. Blanks and tabs separate words. Double quotes group
    // text and disappear. A quoted part joins the text next to it, so "a\"b c\"d" becomes the
    // single word "ab cd". An empty quoted pair gives one empty word. Shell operators such as ;,
    // $(x), backticks and | stay literal words.
    const std::pair<const char*, Words> cases[] = {
        {"-i $input -y $output", {"-i", "$input", "-y", "$output"}},
        {"  -a   b\t c ", {"-a", "b", "c"}},
        {"-vf \"scale=320:240, fps=25\" x", {"-vf", "scale=320:240, fps=25", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"", {}},
        {"; rm -rf / $(x) `y` | z", {";", "rm", "-rf", "/", "$(x)", "`y`", "|", "z"}},
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(SplitCommandLine(line), words) << line;
}

TEST(ConverterArguments, ReplacesPlaceholdersInsideWords) {
    // Placeholders are replaced after splitting. A substituted path therefore stays a single
    // argument even when it holds blanks or quotes. Text inside a path that looks like a
    // placeholder, such as $output.flv, is not expanded a second time.
    EXPECT_EQ(ConverterArguments("-i $input -y -f avi $output", "temp.flv", "converted.avi"),
              (Words{"-i", "temp.flv", "-y", "-f", "avi", "converted.avi"}));
    // Twice, and inside a longer word.
    EXPECT_EQ(ConverterArguments("-i $input -metadata title=$input $output", "a b.flv", "o.avi"),
              (Words{"-i", "a b.flv", "-metadata", "title=a b.flv", "o.avi"}));
    // A path with blanks, quotes or a placeholder's text stays one word, unchanged.
    EXPECT_EQ(ConverterArguments("-i $input $output", "my \"clip\" $output.flv", "out;x.avi"),
              (Words{"-i", "my \"clip\" $output.flv", "out;x.avi"}));
}

TEST(ParseProbeDuration, ReadsTheDurationLine) {
    // Fractional seconds are dropped, so 01:02:03.50 gives 1*3600 + 2*60 + 3 = 3723. A field out
    // of range (24 hours, 60 minutes or 60 seconds) or a value that is not a time gives -1.
    // Single-digit fields are accepted. Output with no duration line at all gives 0.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"  Duration: 01:02:03.50, start: 0.000000, bitrate: 1 kb/s", 3723},
        {"Duration: 00:03:25.48, start", 205},
        {"Duration: 00:00:05.00,", 5},
        {"Duration: 23:59:59.99,", 86399},
        {"Duration: 24:00:00.00,", -1},
        {"Duration: 00:60:00.00,", -1},
        {"Duration: 00:00:60.00,", -1},
        {"Duration: N/A, start: 0", -1},
        {"Duration: 1:2:3.00,", 3723},
        {"no duration here at all", 0},
        {"", 0},
    };
    for (const auto& [output, seconds] : cases)
        EXPECT_EQ(ParseProbeDuration(output), seconds) << output;
}

TEST(DurationReader, TakesTheFirstWholeDurationLineFromTheStream) {
    // A null expected means Feed must return nothing for these pieces. The "split inside the line"
    // case shows that the time counts once the comma after it has arrived, even with no newline.
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::optional<std::int32_t> expected;
    } const cases[] = {
        {"one piece", {"Input #0\n  Duration: 00:01:40.00, start: 0\n"}, 100},
        {"split inside the line", {"  Durat", "ion: 00:0", "0:09.50", ", start"}, 9},
        {"the first input counts", {"Duration: 00:00:07.00, a\nDuration: 00:00:09.00, b"}, 7},
        {"not a time", {"Duration: N/A, start: 0"}, -1},
        {"line never ends", {"Duration: 00:00:07.00"}, std::nullopt},
        {"no line", {"frame=1 time=00:00:01.00\r"}, std::nullopt},
    };
    for (const Case& c : cases) {
        DurationReader reader;
        std::optional<std::int32_t> found;
        // A second value from Feed in the same case fails the test, because the reader must report
        // the duration only once.
        for (const std::string& piece : c.pieces)
            if (const auto seconds = reader.Feed(piece)) {
                EXPECT_FALSE(found) << c.name << ": given twice";
                found = seconds;
            }
        EXPECT_EQ(found, c.expected) << c.name;
        if (c.expected) { // once read, the line is never read again
            EXPECT_EQ(reader.Feed("Duration: 00:00:01.00, x"), std::nullopt) << c.name;
        }
    }
}

TEST(DurationReader, GivesUpAfterALongHeadWithoutTheLine) {
    DurationReader reader;
    // After about 300 KiB of output with no duration line, the reader answers 0 once and then
    // stops looking. A duration line that arrives later is ignored.
    EXPECT_EQ(reader.Feed(std::string(300 * 1024, 'x')), 0);
    EXPECT_EQ(reader.Feed("Duration: 00:00:05.00, x"), std::nullopt);
}

TEST(ParseProgressTime, ReadsBothForms) {
    // Two forms are accepted: plain seconds ("7", "12.34") and h:m:s. N/A, an empty value, a
    // non-numeric field and the two-field "12:30" give no value. A negative time such as
    // -00:00:00.02 reads as 0.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12.34", 12.34},        {"00:00:05.12", 5.12},   {"01:02:03.50", 3723.5},
        {"N/A", std::nullopt},   {"", std::nullopt},      {"-00:00:00.02", 0.0},
        {"1:x:3", std::nullopt}, {"12:30", std::nullopt}, {"7", 7.0},
    };
    for (const auto& [value, seconds] : cases) {
        const auto parsed = ParseProgressTime(value);
        ASSERT_EQ(parsed.has_value(), seconds.has_value()) << value;
        if (seconds) {
            EXPECT_NEAR(*parsed, *seconds, 1e-9) << value;
        }
    }
}

TEST(ProgressReader, FollowsStreamedOutputSplitAnywhere) {
    const std::string output = "size=  10kB time=00:00:01.00 bitrate=1\r"
                               "size=  20kB time=N/A bitrate=1\r"
                               "size=  30kB time=00:00:03.50 bitrate=1\r"
                               "size=  40kB time=4.25 bitrate=1\r";
    // The same stream cut into pieces of every size gives the same figures.
    for (std::size_t piece = 1; piece <= output.size(); ++piece) {
        ProgressReader reader;
        std::vector<double> seen;
        for (std::size_t at = 0; at < output.size(); at += piece) {
            if (const auto t = reader.Feed(output.substr(at, piece)))
                seen.push_back(*t);
        }
        // Every piece size from one byte to the whole stream must yield at least one value. The
        // last value is always 4.25 from the final line, the N/A line adds nothing, and the series
        // never goes down wherever the cuts fall.
        ASSERT_FALSE(seen.empty()) << piece;
        EXPECT_DOUBLE_EQ(seen.back(), 4.25) << piece;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << piece;
    }
}

// A stand-in converter on PATH: a shell script named like the real one.
class FakeConverter {
  public:
    // mkdtemp fills in the XXXXXX of the pattern and returns the new folder's path. The script in
    // it is named ffmpeg, gets a #!/bin/sh line and mode 0755, and the folder is put before the
    // old PATH so it is found first.
    explicit FakeConverter(const std::string& script) {
        char pattern[] = "/tmp/tarnix-converter-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        const std::string path = folder_ + "/ffmpeg";
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        ::chmod(path.c_str(), 0755);
        const char* old = std::getenv("PATH");
        // An unset PATH is kept as an empty string, and that empty value is what the destructor
        // restores.
        oldPath_ = old ? old : "";
        ::setenv("PATH", (folder_ + ":" + oldPath_).c_str(), 1);
    }
    ~FakeConverter() {
        ::setenv("PATH", oldPath_.c_str(), 1);
        // PATH is restored first, then the folder and the script are deleted.
        std::filesystem::remove_all(folder_);
    }

  private:
    std::string folder_;
    std::string oldPath_;
};

TEST(RunConverter, ReportsProgressAndTheOutcome) {
    FakeConverter converter("[ \"$1\" = unknown ] || printf 'Duration: 00:00:10.00, start\\n'\n"
                            "printf 'frame=1 time=00:00:02.50 bitrate=1\\r'; sleep 0.3\n"
                            "printf 'frame=2 time=N/A bitrate=1\\r'; sleep 0.3\n"
                            "printf 'frame=3 time=7.5 bitrate=1\\r'\n"
                            "[ \"$1\" = fail ] && exit 1\n"
                            "exit 0");
    std::atomic<int> stop{0};
    // RunConverter may store the converter's process id here while it runs. Each test expects the
    // value back at 0 once RunConverter has returned.
    std::atomic<pid_t> process{0};
    std::vector<int> percents;
    ConverterRun run;
    run.arguments = {"ok"};
    std::int32_t duration = 0;
    run.onDuration = [&duration](std::int32_t seconds) { duration = seconds; };
    run.stopFlag = &stop;
    run.converterProcess = &process;
    run.onPercent = [&percents](int percent) { percents.push_back(percent); };
    EXPECT_EQ(RunConverter(run), ConverterResult::Finished);
    EXPECT_EQ(duration, 10);
    EXPECT_EQ(percents, (std::vector<int>{25, 75}));
    EXPECT_EQ(process.load(), 0);

    run.arguments = {"fail"};
    EXPECT_EQ(RunConverter(run), ConverterResult::Failed);

    // Without a duration line nothing is drawn and nothing divides by zero.
    percents.clear();
    run.arguments = {"unknown"};
    EXPECT_EQ(RunConverter(run), ConverterResult::Finished);
    EXPECT_TRUE(percents.empty());
}

// A converter's head: the duration line that makes its progress a percentage.
constexpr std::string_view kDurationHead = "printf '  Duration: 00:00:10.00, start: 0\\n'\n";

// How long Stop takes with a converter that reports progress and then
// waits forever: from the moment the stop flag is set until RunConverter returns.
std::chrono::duration<double> TimeToStop(const std::string& script) {
    // The duration head comes first so that progress lines turn into percentages. That makes
    // onPercent fire, and onPercent is what the stopper thread waits for.
    FakeConverter converter(std::string(kDurationHead) + script);
    std::atomic<int> stop{0};
    std::atomic<pid_t> process{0};
    std::atomic<bool> running{false};
    std::chrono::steady_clock::time_point stoppedAt;
    ConverterRun run;
    run.stopFlag = &stop;
    run.converterProcess = &process;
    // The first figure comes after the script has set its signal handling.
    run.onPercent = [&running](int) { running = true; };
    // The stopper polls every 10 ms until the first percentage arrives, then records the time and
    // sets the flag. The returned span runs from that moment until RunConverter returns.
    std::thread stopper([&] {
        while (!running.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stoppedAt = std::chrono::steady_clock::now();
        stop = 1;
    });
    EXPECT_EQ(RunConverter(run), ConverterResult::Stopped);
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_EQ(process.load(), 0);
    return returned - stoppedAt;
}

// The grace period of RunConverter before a converter is killed.
constexpr std::chrono::duration<double> kGrace = std::chrono::seconds(2);
// Room for a loaded machine above the expected time.
constexpr std::chrono::duration<double> kSlack = std::chrono::milliseconds(1500);

TEST(RunConverter, StopEndsTheConverterAndWaitsForIt) {
    // It ignores the polite request, so it is killed after the grace period.
    const auto ignoring =
        TimeToStop("trap '' TERM\nprintf 'time=1.0 \\r'\nwhile :; do sleep 0.1; done");
    // A script that traps TERM must survive at least the full grace period and still be gone
    // within kSlack after it.
    EXPECT_GE(ignoring, kGrace);
    EXPECT_LT(ignoring, kGrace + kSlack);
}

TEST(RunConverter, AConverterThatObeysStopEndsAtOnce) {
    const auto obeying = TimeToStop("printf 'time=1.0 \\r'\nwhile :; do sleep 0.1; done");
    // A script that exits on the polite request must be gone well before half the grace period.
    EXPECT_LT(obeying, kGrace / 2);
}

TEST(RunConverter, AMissingConverterFails) {
    // With PATH pointing only at a folder that does not exist, the converter cannot be found and
    // the run must end as Failed. PATH is put back before the expectation is checked.
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", "/nonexistent", 1);
    ConverterRun run;
    run.arguments = {"-i", "x"};
    const ConverterResult result = RunConverter(run);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(result, ConverterResult::Failed);
}

} // namespace
} // namespace tarnix
