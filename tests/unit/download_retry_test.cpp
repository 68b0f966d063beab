// The worker's transfer step on bad connections: the retry status, answers
// without data, the connections setting.
#include "core/run/download.hpp"

#include "support/files.hpp"
#include "support/local_server.hpp"
#include "support/range_server.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::LocalServer;
using test::RangeReply;
using test::RangeRequest;
using test::RangeServer;
using test::ServeFile;

// Keeps only the status texts, appending them under the mutex. AskSavePath counts its calls and
// returns answer.
class StatusFrontEnd : public DownloadFrontEnd {
  public:
    void SetStatus(const std::string& text) override {
        std::lock_guard lock(mutex_);
        statuses.push_back(text);
    }
    void DrawProgress(int, bool) override {}
    void SetBusy(bool) override {}
    std::string AskSavePath(const std::string&, const std::string&, const std::string&) override {
        ++dialogs;
        return answer;
    }

    std::vector<std::string> statuses;
    int dialogs = 0;
    std::string answer;

  private:
    std::mutex mutex_;
};

class WorkerRetryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The title page and the info reply mimic the clip site. The info reply's flv_addr uses
        // mediaHost_ when the request arrives, so the host that Run sets before each run is the
        // one served.
        site_.server.Get("/play:clip0001", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>Clip / VBOX7</title>", "text/html");
        });
        site_.server.Get("/etc/ext.do", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("&flv_addr=" + mediaHost_ + "/clip.flv&jpg_addr=x", "text/plain");
        });
        site_.Start();
        environment_.hosts.vbox7Service = site_.Host();
        // Retry waits of a few milliseconds keep the tests fast. The last field, 10, is the number
        // the retry status shows after its slash.
        environment_.retry = {std::chrono::milliseconds(1), std::chrono::milliseconds(4),
                              std::chrono::milliseconds(4), 10};
        settings_.subtitleMode = SubtitleMode::None;
        settings_.conversionEnabled = 0;
        settings_.saveMode = SaveMode::IntoFolder;
        settings_.saveFolder = folder_ + "/";
    }
    DownloadOutcome Run(const RangeServer& media) {
        const std::string url = media.Url();
        // Drops the scheme and everything from the first slash, leaving host:port of the media
        // server for the info reply to point at.
        mediaHost_ = url.substr(std::string("http://").size());
        mediaHost_ = mediaHost_.substr(0, mediaHost_.find('/'));
        DownloadWorker worker(shared_, settings_, frontEnd_, environment_);
        return worker.Run("http://" + site_.Host() + "/play:clip0001",
                          RecipeReader(SiteKind::Vbox7));
    }

    static std::string Read(const std::string& path) { return test::ReadFile(path); }

    test::TempFolder temp_{"tarnix-retry"};
    const std::string folder_ = temp_.path();
    std::string mediaHost_;
    LocalServer site_;
    SharedState shared_;
    Settings settings_;
    StatusFrontEnd frontEnd_;
    DownloadEnvironment environment_;
};

TEST_F(WorkerRetryTest, TheStatusLineShowsTheRetry) {
    const std::string media(300 * 1024, 'r');
    // Request 1 is cut after 1000 bytes and request 2 after none. The second retry therefore
    // follows a try that wrote nothing, yet both retry statuses must appear in order, the whole
    // file must arrive, and the run must end idle.
    RangeServer server([&media](const RangeRequest& request, int number) {
        RangeReply reply = ServeFile(media, request, "\"1\"");
        if (number <= 2)
            reply.cut = number == 1 ? 1000 : 0; // the second try brings no new byte
        return reply;
    });
    const DownloadOutcome outcome = Run(server);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Describe();
    EXPECT_TRUE(Read(outcome.savedPath) == media);
    const auto& statuses = frontEnd_.statuses;
    const auto first = std::find(statuses.begin(), statuses.end(), "Статус: Нов опит (1/10)");
    ASSERT_NE(first, statuses.end());
    EXPECT_NE(std::find(first, statuses.end(), "Статус: Нов опит (2/10)"), statuses.end());
    EXPECT_EQ(statuses.back(), "Статус: Свободен");
}

TEST_F(WorkerRetryTest, TheRetryFollowsTheBytesWrittenNotTheFirstOfThem) {
    // 600000 bytes in a burst, faster than the status line is redrawn, then
    // the hang-up: the retry's status comes right after them.
    const std::string media(1024 * 1024, 'b');
    RangeServer server([&media](const RangeRequest& request, int number) {
        RangeReply reply = ServeFile(media, request, "\"1\"");
        if (number == 1)
            reply.cut = 600000;
        return reply;
    });
    const DownloadOutcome outcome = Run(server);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Describe();
    const auto& statuses = frontEnd_.statuses;
    const auto retry = std::find(statuses.begin(), statuses.end(), "Статус: Нов опит (1/10)");
    ASSERT_NE(retry, statuses.end());
    ASSERT_NE(retry, statuses.begin());
    // The status just before the first retry must count all 600000 bytes that the cut request
    // delivered against the full size, rather than a smaller count from an earlier redraw.
    EXPECT_EQ(*(retry - 1), DownloadingStatus(600000, static_cast<std::int64_t>(media.size())))
        << ::testing::PrintToString(statuses);
}

TEST_F(WorkerRetryTest, AnAnswerWithoutDataFails) {
    settings_.saveMode = SaveMode::Ask; // no dialog opens for an answer without data
    frontEnd_.answer = folder_ + "/chosen";
    // The reply is a 204 without a Content-Length. The run ends as NoData with the failure text,
    // writes nothing, and AskSavePath is never called.
    RangeServer server([](const RangeRequest&, int) {
        RangeReply reply;
        reply.status = 204;
        reply.sendLength = false;
        return reply;
    });
    const DownloadOutcome outcome = Run(server);
    EXPECT_EQ(outcome.failure, DownloadFailure::NoData);
    EXPECT_EQ(outcome.Describe(), "the server sent no data");
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Грешка при свалянето");
    EXPECT_EQ(frontEnd_.dialogs, 0);
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(WorkerRetryTest, TheConnectionsSettingLimitsTheConnections) {
    const std::string media(5 * 1024 * 1024, 'c');
    for (const int connections : {1, 4}) {
        RangeServer server([&media](const RangeRequest& request, int) {
            RangeReply reply = ServeFile(media, request, "\"1\"");
            // Pacing each reply keeps the 5 MiB transfer long enough for requests to overlap. With
            // one connection exactly one request may be made; with four, at least three must be
            // open at the same time.
            reply.pace = 128 * 1024;
            return reply;
        });
        settings_.connections = connections;
        const DownloadOutcome outcome = Run(server);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.Describe();
        EXPECT_TRUE(Read(outcome.savedPath) == media);
        if (connections == 1) {
            EXPECT_EQ(server.Requests().size(), 1u);
        } else {
            EXPECT_GE(server.MostAtOnce(), 3);
        }
        // The file is removed so the second pass saves under the same plain name.
        fs::remove(outcome.savedPath);
    }
}

} // namespace
} // namespace tarnix
