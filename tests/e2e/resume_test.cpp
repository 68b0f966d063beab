// tarnixget on bad connections: dropped answers resumed or started over, a
// file that changed between tries, several connections, answers without data.
#include "clip_fixtures.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace tarnix::test {
namespace {

using namespace std::chrono_literals;

// Sizes are counted in binary units, so 3 * kMiB + 1000 is 3146728 bytes, whose last byte index
// 3146727 closes each range expected below.
constexpr std::size_t kMiB = 1024 * 1024;

// settings.ini of the run's folder: no subtitles, no conversion, saved into
// the run's folder without a dialog.
const std::string kSettings = "[tarnix]\r\nsubs = 2\r\nsave = 0\r\nsaveto = \r\nbuffer = 64\r\n"
                              "output = Xvid\r\nconversion = 0\r\nlang = default\r\nskin = 0\r\n";

// Rewrites settings.ini on every call, so each run starts from kSettings whatever an earlier run
// left; the program runs in `dir` with no input and at most 60 seconds.
RunResult Get(const TempDir& dir, const std::string& link) {
    WriteFile(dir / "settings.ini", kSettings);
    return RunProgram("tarnixget", {link}, {dir.path(), ChildInput::DevNull, true},
                      std::chrono::seconds(60));
}

// The Range headers the media server saw for one clip, in order.
int MediaRequests(const std::string& id) {
    // Counts every log line for the clip's media path, whatever range it asked for; the log holds
    // all clips of the run, so each test uses its own id.
    std::istringstream log(Sites().RequestLog());
    int count = 0;
    std::string line;
    while (std::getline(log, line))
        count += line == "media.vbox7.com /" + id + ".flv" ? 1 : 0;
    return count;
}

// One clip served under a bad connection and the bytes the run must end with; `second` is served
// at the clip's path with ".v2" appended.
struct SavedCase {
    const char* name;
    std::string id;
    std::string media; // what the first answer serves
    std::string meta;
    std::string saved;  // what must be saved
    std::string second; // the NAME.v2 body, if any
};

TEST(Resume, DroppedConnectionsEndWithTheWholeFile) {
    // Each case gets its own pattern seed, so a file stitched from the wrong answers cannot match
    // the expected bytes.
    const std::string three = PatternBytes(3 * kMiB + 1000, 1);
    const std::string two = PatternBytes(2 * kMiB, 2);
    const std::string old = PatternBytes(2 * kMiB, 3);
    const std::string fresh = PatternBytes(2 * kMiB + 4096, 4);
    // In the third case the first answer is cut after 1 MiB of the old file; the whole fresh file
    // must be saved, with none of the old bytes kept at its start.
    const SavedCase cases[] = {
        {"cut after every MiB, ranges served", "resume01", three,
         "ranges\netag \"r1\"\ndropevery 1048576", three, ""},
        {"first answers cut, ranges ignored", "resume02", two, "dropfirst 2 500000", two, ""},
        {"changed between tries", "resume03", old,
         "ranges\netag \"old\"\ndropfirst 1 1048576\nversion2 \"new\"", fresh, fresh},
    };
    for (const SavedCase& c : cases) {
        const std::string link = PutVbox7Clip(c.id, "Clip " + c.id, c.media, c.meta);
        // Only the changed-file case has a second version to serve.
        if (!c.second.empty())
            Sites().Put("media.vbox7.com", "/" + c.id + ".flv.v2", c.second);
        TempDir dir;
        const RunResult run = Get(dir, link);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
        const std::string file = dir / ("Clip " + c.id + ".flv");
        EXPECT_TRUE(ReadFileBytes(file) == c.saved) << c.name;
        // No ".part" or other leftover sits beside the finished clip.
        EXPECT_EQ(ListFolder(dir.path()).size(), 2u) << c.name; // settings.ini and the clip
        // Every case is cut at least once, so the first of the ten tries is always announced.
        EXPECT_NE(run.output.find("Статус: Нов опит (1/10)\n"), std::string::npos) << c.name << "\n"
                                                                                   << run.output;
        EXPECT_TRUE(run.output.ends_with("Статус: Свободен\nClip " + c.id + ".flv\n"))
            << c.name << "\n"
            << run.output;
    }
    // Every retry of the first case asked for the rest, guarded by the ETag.
    EXPECT_EQ(RangesAsked("resume01"),
              (std::vector<std::string>{"bytes=1048576-3146727", "bytes=2097152-3146727",
                                        "bytes=3145728-3146727"}));
    // The server without ranges was asked for them, and started over.
    EXPECT_EQ(MediaRequests("resume02"), 3);
}

TEST(Resume, ARefusalIsNotTriedAgain) {
    // The media path answers 404 instead of serving "gone".
    const std::string link = PutVbox7Clip("resume04", "Clip resume04", "gone", "status 404");
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = Get(dir, link);
    // Well under any retry wait: a refusal ends the run at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.ends_with("tarnixget: server refused: 404\n")) << run.output;
    EXPECT_EQ(run.output.find("Нов опит"), std::string::npos) << run.output;
    EXPECT_EQ(MediaRequests("resume04"), 1);
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
}

// The fourth argument of the clip's meta makes the server busy after the first cut, so the second
// retry begins a 30-second wait.
TEST(Resume, CtrlCDuringTheWaitEndsAtOnceAndLeavesNothing) {
    // 100 000 bytes, a cut, then a busy server that asks for 30 s.
    const std::string link = PutVbox7Clip("resume05", "Clip resume05", PatternBytes(kMiB, 5),
                                          "ranges\netag \"w\"\ndropevery 100000\nbusyafter 1 30");
    TempDir dir;
    WriteFile(dir / "settings.ini", kSettings);
    auto child = ChildProcess::Start({ProgramPath("tarnixget"), link},
                                     {dir.path(), ChildInput::DevNull, true});
    ASSERT_TRUE(child);
    std::string output;
    const std::string marker = "Статус: Нов опит (2/10)\n";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Reads until the second retry's status appears, the deadline passes, or ReadSome reports
    // nothing more.
    while (output.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (!child->ReadSome(output, 100))
            break;
    ASSERT_NE(output.find(marker), std::string::npos) << output;
    // Checked before the signal, so the empty folder at the end shows the clean-up removed the
    // partial file.
    EXPECT_TRUE(FileExists(dir / "Clip resume05.flv.part")) << "the wait keeps the bytes so far";
    // Lets the signal land inside the wait rather than right at its status line.
    std::this_thread::sleep_for(300ms);
    const auto interrupted = std::chrono::steady_clock::now();
    ::kill(child->pid(), SIGINT);
    output += child->ReadAll();
    const int status = child->Wait();
    // Far below the 30 seconds asked for: the wait ends on the signal.
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 1s);
    // 130 is 128 plus SIGINT's number 2, the shell's code for an interrupted program.
    EXPECT_EQ(status, 130) << output;
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
}

TEST(Resume, TwoQuickSignalsStillLeaveNothing) {
    // A second signal right after the first must not cut the clean-up short.
    // Two different signals sent at once are both delivered, one after the
    // other, before the program gets to do anything else.
    const std::string link = PutVbox7Clip("resume10", "Clip resume10", PatternBytes(16 * kMiB, 10),
                                          "ranges\nrate 4000000");
    struct Case {
        int first, second;
        std::chrono::microseconds gap;
    };
    // Both orders of two different signals, and repeats with a 300-microsecond gap between them.
    const Case cases[] = {{SIGTERM, SIGINT, 0us},
                          {SIGINT, SIGTERM, 0us},
                          {SIGTERM, SIGTERM, 300us},
                          {SIGTERM, SIGINT, 300us}};
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "settings.ini", kSettings);
        auto child = ChildProcess::Start({ProgramPath("tarnixget"), link},
                                         {dir.path(), ChildInput::DevNull, true});
        ASSERT_TRUE(child);
        std::string output;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // At 4000000 bytes a second the 16 MiB take about four seconds, so once the ".part" file
        // exists the transfer is still running when the signals arrive.
        while (!FileExists(dir / "Clip resume10.flv.part") &&
               std::chrono::steady_clock::now() < deadline)
            child->ReadSome(output, 20);
        ASSERT_TRUE(FileExists(dir / "Clip resume10.flv.part")) << output;
        std::this_thread::sleep_for(200ms);
        ::kill(child->pid(), c.first);
        if (c.gap > 0us)
            std::this_thread::sleep_for(c.gap);
        ::kill(child->pid(), c.second);
        output += child->ReadAll();
        // Names the case in failure messages, e.g. "15+2 0 us" on Linux for SIGTERM then SIGINT
        // with no gap.
        const std::string name = std::to_string(c.first) + "+" + std::to_string(c.second) + " " +
                                 std::to_string(c.gap.count()) + " us";
        // The status is 130 even when SIGTERM comes first.
        EXPECT_EQ(child->Wait(), 130) << name << "\n" << output;
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"}) << name;
    }
}

TEST(Resume, ALargeFileComesOverSeveralConnections) {
    // 4 MB/s on each connection, so that they overlap.
    const std::string media = PatternBytes(12 * kMiB, 6);
    const std::string link =
        PutVbox7Clip("resume06", "Clip resume06", media, "ranges\netag \"m\"\nrate 4000000");
    TempDir dir;
    const RunResult run = Get(dir, link);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(dir / "Clip resume06.flv") == media);
    const std::vector<std::string> ranges = RangesAsked("resume06");
    // At least three ranges; the one extra media request is the first, whose Range is not among
    // those listed.
    EXPECT_GE(ranges.size(), 3u);
    EXPECT_EQ(MediaRequests("resume06"), static_cast<int>(ranges.size()) + 1);
    // The status counts 1048576 bytes as one MB, so 12 MiB shows as "12.00 MB".
    EXPECT_NE(run.output.find("Статус: Сваляне (12.00 MB / 12.00 MB)\n"), std::string::npos)
        << run.output;
}

TEST(Resume, AnswersWithoutDataSaveNothing) {
    // A 204 answer, an empty body, and an answer marked "nosize": none gives bytes to save.
    const std::pair<const char*, std::string> cases[] = {
        {"resume07", "status 204"}, {"resume08", ""}, {"resume09", "nosize"}};
    for (const auto& [id, meta] : cases) {
        const std::string link = PutVbox7Clip(id, std::string("Clip ") + id, "", meta);
        TempDir dir;
        const RunResult run = Get(dir, link);
        EXPECT_EQ(run.status, 1) << id << "\n" << run.output;
        // The status line and the reason come last, in that order, for all three answers.
        EXPECT_TRUE(run.output.ends_with(
            "Статус: Грешка при свалянето\ntarnixget: the server sent no data\n"))
            << id << "\n"
            << run.output;
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"}) << id;
    }
}

} // namespace
} // namespace tarnix::test
