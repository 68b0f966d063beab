// A media server that goes silent in the middle of the file, met by the
// download worker itself (the engine of both front ends) with its limits
// shortened: the program's own are half a minute for a stall and two minutes
// of silence. The run notices the silence, shows the bytes really written,
// resumes from there with a range, and gives the file up when the server
// stays silent.
#include "clip_fixtures.hpp"
#include "harness.hpp"

#include "core/extract/registry.hpp"
#include "core/run/download.hpp"
#include "core/run/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tarnix::test {
namespace {

using namespace std::chrono_literals;

// The status lines of a run, in order.
class StatusRecorder : public DownloadFrontEnd {
  public:
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void DrawProgress(int, bool) override {}
    void SetBusy(bool) override {}
    std::string AskSavePath(const std::string&, const std::string&, const std::string&) override {
        return {}; // saved into the folder: no dialog is asked for
    }

    std::vector<std::string> statuses;
};

std::string Bytes(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) % 251);
    return data;
}

struct WorkerRun {
    DownloadOutcome outcome;
    std::vector<std::string> statuses;
    std::chrono::steady_clock::duration took{};
};

// One run of the worker on `link`, saved into `folder`, with a stall limit
// of two seconds and four seconds of silence.
WorkerRun Download(const std::string& link, const TempDir& folder) {
    Settings settings;
    settings.subtitleMode = SubtitleMode::None;
    settings.conversionEnabled = 0;
    settings.saveMode = SaveMode::IntoFolder;
    settings.saveFolder = folder.path() + "/";
    DownloadEnvironment environment;
    environment.limits.stallTimeoutSeconds = 2;
    environment.retry.longestSilence = 4s;
    SharedState shared;
    StatusRecorder recorder;
    DownloadWorker worker(shared, settings, recorder, environment);
    const auto started = std::chrono::steady_clock::now();
    WorkerRun run;
    run.outcome = worker.Run(link, RecipeReader(SiteKind::Vbox7));
    run.took = std::chrono::steady_clock::now() - started;
    run.statuses = recorder.statuses;
    return run;
}

std::string Retrying(int tryNumber) {
    RunProgress retrying{RunStage::Retrying};
    retrying.tryNumber = tryNumber;
    retrying.tries = RetryTimings{}.fruitlessTries;
    return ProgressStatus(retrying);
}

// The status line right before the first retry's.
std::string BeforeTheRetry(const std::vector<std::string>& statuses) {
    const auto retry = std::find(statuses.begin(), statuses.end(), Retrying(1));
    return retry == statuses.begin() || retry == statuses.end() ? std::string() : *(retry - 1);
}

TEST(Stall, ASilentServerIsNoticedShownAsItIsAndResumed) {
    const std::string media = Bytes(1200000);
    const std::string link =
        PutVbox7Clip("stall01", "Clip stall01", media, "ranges\netag \"s1\"\nstallfirst 1 300000");
    TempDir folder;
    const WorkerRun run = Download(link, folder);
    ASSERT_TRUE(run.outcome.Succeeded()) << run.outcome.Describe();
    EXPECT_TRUE(ReadFileBytes(run.outcome.savedPath) == media) << run.outcome.savedPath;
    EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"Clip stall01.flv"});
    // What the status line showed while the server said nothing: the bytes
    // written, not the first of them.
    EXPECT_EQ(BeforeTheRetry(run.statuses), DownloadingStatus(300000, 1200000))
        << ::testing::PrintToString(run.statuses);
    EXPECT_EQ(RangesAsked("stall01"), std::vector<std::string>{"bytes=300000-1199999"});
}

TEST(Stall, AServerThatStaysSilentFailsTheFileAfterTheLongestSilence) {
    const std::string link = PutVbox7Clip("stall02", "Clip stall02", Bytes(1200000),
                                          "ranges\netag \"s2\"\nstallfirst 100 300000");
    TempDir folder;
    const WorkerRun run = Download(link, folder);
    EXPECT_EQ(run.outcome.failure, DownloadFailure::Incomplete);
    EXPECT_EQ(BeforeTheRetry(run.statuses), DownloadingStatus(300000, 1200000))
        << ::testing::PrintToString(run.statuses);
    // Silent from the fourth second of the run on; ten tries of two seconds
    // each would take twenty.
    EXPECT_GE(run.took, 4s);
    EXPECT_LT(run.took, 10s);
    EXPECT_TRUE(ListFolder(folder.path()).empty());
    // Every try after the first asked for the rest.
    const std::vector<std::string> ranges = RangesAsked("stall02");
    EXPECT_FALSE(ranges.empty());
    for (const std::string& range : ranges)
        EXPECT_EQ(range, "bytes=300000-1199999");
}

} // namespace
} // namespace tarnix::test
