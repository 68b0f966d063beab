#include "core/run/download.hpp"

#include "core/config/lang.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::LocalServer;

TEST(PathRules, ExtensionsOfTheFileNamePartOnly) {
    const std::pair<const char*, const char*> extensions[] = {
        {"clip.flv", "flv"},   {"/a/b.c/clip", ""}, {"/a/my.flv.clips/x.FLV", "FLV"},
        {"clip.tar.gz", "gz"}, {"noext", ""},       {".hidden", "hidden"},
    };
    for (const auto& [path, ext] : extensions)
        EXPECT_EQ(FileExtension(path), ext) << path;

    const std::pair<const char*, const char*> subtitles[] = {
        {"/v/title.flv", "/v/title.srt"},
        {"/v/my.flv.clips/title.flv", "/v/my.flv.clips/title.srt"},
        {"/v/title.flv.flv", "/v/title.flv.srt"},
        {"/v.d/title", "/v.d/title.srt"},
        {"title.avi", "title.srt"},
    };
    for (const auto& [video, srt] : subtitles)
        EXPECT_EQ(SubtitlePathFor(video), srt) << video;
}

TEST(PathRules, ADialogNameGetsTheMediaExtensionUnlessItHasIt) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/home/u/clip", "flv", "/home/u/clip.flv"},
        {"/home/u/clip.flv", "flv", "/home/u/clip.flv"},
        // Compared case-sensitively: after a run the extension is "FLV".
        {"/home/u/clip.flv", "FLV", "/home/u/clip.flv.FLV"},
        {"/home/u/clip.mp4", "flv", "/home/u/clip.mp4.flv"},
        {"/home/u.v/clip", "mp4", "/home/u.v/clip.mp4"},
        {"", "flv", ""},
    };
    for (const auto& [chosen, ext, expected] : cases)
        EXPECT_EQ(WithExtension(chosen, ext), expected) << chosen << " " << ext;
    EXPECT_EQ(MediaFilter("flv"), "FLV Видео (*.flv)|*.flv");
    EXPECT_EQ(MediaFilter("FLV"), "FLV Видео (*.FLV)|*.FLV");
}

TEST(DownloadingStatus, ShowsBothSizesOrOnlyTheWrittenOne) {
    EXPECT_EQ(DownloadingStatus(1536, 3 * 1024 * 1024), "Статус: Сваляне (1.50 KB / 3.00 MB)");
    EXPECT_EQ(DownloadingStatus(1536, 0), "Статус: Сваляне (1.50 KB)");
}

// Records everything the worker tells its front end.
class RecordingFrontEnd : public DownloadFrontEnd {
  public:
    void SetStatus(const std::string& text) override {
        std::lock_guard lock(mutex_);
        statuses.push_back(text);
    }
    void DrawProgress(int percent, bool hideText) override {
        std::lock_guard lock(mutex_);
        progress.emplace_back(percent, hideText);
        ++progressCalls;
    }
    void SetBusy(bool busy) override {
        std::lock_guard lock(mutex_);
        busyCalls.push_back(busy);
    }
    std::string AskSavePath(const std::string& caption, const std::string& suggestedName,
                            const std::string& filter) override {
        std::lock_guard lock(mutex_);
        dialogs.push_back(caption + "|" + suggestedName + "|" + filter);
        return answer;
    }

    std::vector<std::string> statuses;
    std::vector<std::pair<int, bool>> progress;
    std::vector<bool> busyCalls;
    std::vector<std::string> dialogs;
    std::string answer;
    std::atomic<int> progressCalls{0};

  private:
    std::mutex mutex_;
};

class WorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        media_ = std::string(200 * 1024, 'm');
        site_.server.Get("/play:clip0001", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>Клип: \"едно\" / VBOX7</title>", "text/html");
        });
        site_.server.Get(
            "/etc/ext.do", [this](const httplib::Request& req, httplib::Response& res) {
                const std::string key = req.get_param_value("key");
                res.set_content("&flv_addr=" + site_.Host() + "/media/" + key + "&jpg_addr=x",
                                "text/plain");
            });
        site_.server.Get("/media/clip0001",
                         [this](const httplib::Request&, httplib::Response& res) {
                             res.set_content(media_, "video/x-flv");
                         });
        site_.Start();
        environment_.hosts.vbox7Service = site_.Host();
        settings_.subtitleMode = SubtitleMode::None;
        settings_.conversionEnabled = 0;
        settings_.saveMode = SaveMode::IntoFolder;
        settings_.saveFolder = folder_ + "/";
    }
    DownloadOutcome Run(const std::string& id = "clip0001") {
        DownloadWorker worker(shared_, settings_, frontEnd_, environment_);
        return worker.Run("http://" + site_.Host() + "/play:" + id, RecipeReader(SiteKind::Vbox7));
    }

    static std::string Read(const std::string& path) { return test::ReadFile(path); }

    test::TempFolder temp_{"tarnix-worker"};
    const std::string folder_ = temp_.path();
    std::string media_;
    LocalServer site_;
    SharedState shared_;
    Settings settings_;
    RecordingFrontEnd frontEnd_;
    DownloadEnvironment environment_;
};

TEST_F(WorkerTest, SavesIntoTheFolderAndEndsIdle) {
    const DownloadOutcome outcome = Run();
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Describe();
    const std::string saved = folder_ + "/Клип 'едно'.flv";
    EXPECT_EQ(outcome.savedPath, saved);
    EXPECT_EQ(Read(saved), media_);
    ASSERT_GE(frontEnd_.statuses.size(), 4u);
    EXPECT_EQ(frontEnd_.statuses.front(), "Статус: Подготовка");
    EXPECT_EQ(frontEnd_.statuses[1], "Статус: Сваляне");
    EXPECT_EQ(frontEnd_.statuses[frontEnd_.statuses.size() - 2],
              "Статус: Сваляне (200.00 KB / 200.00 KB)");
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Свободен");
    EXPECT_EQ(frontEnd_.progress[frontEnd_.progress.size() - 2], std::make_pair(100, false));
    EXPECT_EQ(frontEnd_.progress.back(), std::make_pair(0, true));
    EXPECT_EQ(frontEnd_.busyCalls, std::vector<bool>{false});
    EXPECT_TRUE(frontEnd_.dialogs.empty());
    // The shared values are back at their end-of-run values.
    EXPECT_EQ(shared_.mediaExtension, "FLV");
    EXPECT_FALSE(shared_.directMode);
    EXPECT_EQ(shared_.stop.Requested(), false);
}

TEST_F(WorkerTest, AsksWithTheDialogOfTheMediaType) {
    settings_.saveMode = SaveMode::Ask;
    frontEnd_.answer = folder_ + "/chosen";
    const DownloadOutcome outcome = Run();
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Describe();
    ASSERT_EQ(frontEnd_.dialogs.size(), 1u);
    EXPECT_EQ(frontEnd_.dialogs[0], "Запази|Клип 'едно'|FLV Видео (*.flv)|*.flv");
    EXPECT_EQ(Read(folder_ + "/chosen.flv"), media_);

    // The next run of the same worker state saves with the upper-case extension.
    frontEnd_.dialogs.clear();
    EXPECT_TRUE(Run().Succeeded());
    EXPECT_EQ(frontEnd_.dialogs.at(0), "Запази|Клип 'едно'|FLV Видео (*.FLV)|*.FLV");
    EXPECT_EQ(Read(folder_ + "/chosen.FLV"), media_);
}

TEST_F(WorkerTest, ACancelledDialogEndsQuietly) {
    settings_.saveMode = SaveMode::Ask;
    frontEnd_.answer = "";
    const DownloadOutcome outcome = Run();
    EXPECT_EQ(outcome.failure, DownloadFailure::Cancelled);
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Свободен");
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(WorkerTest, FailuresEndOnTheFailedText) {
    // The media answers 404.
    const DownloadOutcome outcome = Run("missing1");
    EXPECT_EQ(outcome.failure, DownloadFailure::Refused);
    EXPECT_EQ(outcome.httpStatus, 404);
    EXPECT_EQ(outcome.Describe(), "server refused: 404");
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Грешка при свалянето");
    EXPECT_TRUE(fs::is_empty(folder_));
    // A language file replaces the failure text like any other.
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    fs::create_directory("languages");
    std::ofstream("languages/en.ini") << "[Main]\nFailed = Status: download failed\n";
    SetLanguageFile("en.ini");
    frontEnd_.statuses.clear();
    Run("missing2");
    SetLanguageFile("default");
    fs::current_path(previous);
    EXPECT_EQ(frontEnd_.statuses.back(), "Status: download failed");
}

TEST_F(WorkerTest, StopDuringTheTransferLeavesNothingAndResetsTheFlag) {
    site_.server.Get("/media/slow0001", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1 << 30, "video/x-flv",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     static const std::string block(16384, 's');
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     return sink.write(block.data(), block.size());
                                 });
    });
    std::thread stopper([this] {
        while (frontEnd_.progressCalls == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        shared_.stop.Request();
    });
    const DownloadOutcome outcome = Run("slow0001");
    stopper.join();
    EXPECT_EQ(outcome.failure, DownloadFailure::Stopped);
    EXPECT_EQ(shared_.stop.Requested(), false);
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Свободен");
    EXPECT_TRUE(fs::is_empty(folder_));
}

// A converter on PATH that claims success but writes nothing.
class SilentConverter {
  public:
    explicit SilentConverter(const std::string& folder) : folder_(folder + "/bin") {
        fs::create_directory(folder_);
        std::ofstream(folder_ + "/ffmpeg") << "#!/bin/sh\nexit 0\n";
        fs::permissions(folder_ + "/ffmpeg", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        ::setenv("PATH", (folder_ + ":" + saved_).c_str(), 1);
    }
    ~SilentConverter() { ::setenv("PATH", saved_.c_str(), 1); }

  private:
    std::string folder_;
    std::string saved_;
};

TEST_F(WorkerTest, AConverterThatWritesNothingKeepsTheDownload) {
    const fs::path previous = fs::current_path();
    const std::string work = folder_ + "/work";
    fs::create_directory(work);
    fs::current_path(work);
    // A file named like an old work file must not pass for this run's
    // result, and is none of this run's business.
    std::ofstream("converted.avi") << "stale";
    DownloadOutcome outcome;
    {
        SilentConverter converter(folder_);
        settings_.conversionEnabled = 1;
        outcome = Run();
    }
    fs::current_path(previous);
    EXPECT_EQ(outcome.failure, DownloadFailure::ConversionFailed);
    const std::string kept = folder_ + "/Клип 'едно'.flv";
    EXPECT_EQ(outcome.savedPath, kept);
    EXPECT_EQ(outcome.Describe(), "conversion failed, kept the download as " + kept);
    EXPECT_EQ(Read(kept), media_);
    EXPECT_EQ(Read(work + "/converted.avi"), "stale");
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1)
        << "work files left behind";
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Грешка при свалянето");
}

} // namespace
} // namespace tarnix

namespace tarnix {
namespace {

TEST_F(WorkerTest, StopWhileTheTitleIsReadOpensNoDialog) {
    // A title page that sends a byte every 200 ms for six seconds.
    site_.server.Get("/play:slowtitl", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 30) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return sink.write("x", 1);
        });
    });
    site_.server.Get("/media/slowtitl", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(media_, "video/x-flv");
    });
    settings_.saveMode = SaveMode::Ask;
    frontEnd_.answer = folder_ + "/chosen.flv";
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        stoppedAt = std::chrono::steady_clock::now();
        shared_.stop.Request();
    });
    const DownloadOutcome outcome = Run("slowtitl");
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_EQ(outcome.failure, DownloadFailure::Stopped);
    EXPECT_TRUE(frontEnd_.dialogs.empty());
    EXPECT_LT(ended - stoppedAt, std::chrono::milliseconds(500));
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Свободен");
}

TEST_F(WorkerTest, APathWithANulNamesNoFile) {
    using namespace std::string_literals;
    settings_.saveMode = SaveMode::Ask;
    frontEnd_.answer = folder_ + "/chosen\0.bashrc"s;
    const DownloadOutcome outcome = Run();
    EXPECT_EQ(outcome.failure, DownloadFailure::Cancelled);
    EXPECT_TRUE(fs::is_empty(folder_));

    // The same from a folder setting that holds one.
    settings_.saveMode = SaveMode::IntoFolder;
    settings_.saveFolder = folder_ + "/x\0/"s;
    EXPECT_EQ(Run().failure, DownloadFailure::Cancelled);
    EXPECT_TRUE(fs::is_empty(folder_));
}

// A converter on PATH that copies its input to its output and notes the
// paths it was given.
class CopyingConverter {
  public:
    explicit CopyingConverter(const std::string& folder) : folder_(folder + "/bin") {
        fs::create_directory(folder_);
        std::ofstream(folder_ + "/ffmpeg")
            << "#!/bin/sh\nfor a in \"$@\"; do out=\"$a\"; done\n"
            << "echo \"$2 $out\" > '" << folder_ << "/paths'\ncp \"$2\" \"$out\"\n";
        fs::permissions(folder_ + "/ffmpeg", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        ::setenv("PATH", (folder_ + ":" + saved_).c_str(), 1);
    }
    ~CopyingConverter() { ::setenv("PATH", saved_.c_str(), 1); }
    std::string Paths() const {
        std::ifstream in(folder_ + "/paths");
        std::string line;
        std::getline(in, line);
        return line;
    }

  private:
    std::string folder_;
    std::string saved_;
};

TEST_F(WorkerTest, ConversionWorksInAHiddenFolderOfItsOwnInTheWorkFolder) {
    const std::string work = folder_ + "/work";
    fs::create_directory(work);
    environment_.workFolder = work;
    settings_.conversionEnabled = 1;
    settings_.templateArgs = "-i $input -y $output";
    settings_.templateExt = "flv";
    DownloadOutcome outcome;
    std::string paths;
    {
        CopyingConverter converter(folder_);
        outcome = Run();
        paths = converter.Paths();
    }
    ASSERT_EQ(outcome.failure, DownloadFailure::None) << outcome.Describe();
    EXPECT_EQ(Read(folder_ + "/Клип 'едно'.flv"), media_);
    // Both work files lay in one hidden folder of the work folder.
    const std::string input = paths.substr(0, paths.find(' '));
    const std::string output = paths.substr(paths.find(' ') + 1);
    EXPECT_EQ(fs::path(input).parent_path(), fs::path(output).parent_path()) << paths;
    EXPECT_EQ(fs::path(input).parent_path().parent_path(), fs::path(work)) << paths;
    EXPECT_TRUE(fs::path(input).parent_path().filename().string().starts_with(".tarnix-")) << paths;
    EXPECT_NE(input, output);
    EXPECT_TRUE(fs::is_empty(work)) << "work files left behind";
}

// A reader whose choice is a stream: the worker hands it to the stream seam,
// which ends the run with its own reason until a stream engine is in.
class StreamReader final : public LinkReader {
  public:
    explicit StreamReader(MediaKind kind) : kind_(kind) {}
    std::string_view Name() const override { return "stream"; }
    bool Claims(std::string_view, const SiteHosts&) const override { return true; }
    ReadTime When() const override { return ReadTime::InRun; }
    LinkReading Read(std::string_view, const ReadContext&) const override {
        LinkReading reading;
        MediaChoice choice;
        choice.kind = kind_;
        choice.address = kind_ == MediaKind::Tool ? "" : "http://127.0.0.1:1/master.m3u8";
        reading.info.choices.push_back(choice);
        return reading;
    }
    std::string Title(std::string_view, const ReadContext&) const override { return "Stream"; }

  private:
    MediaKind kind_;
};

TEST_F(WorkerTest, StreamChoicesEndOnTheirOwnReason) {
    for (const MediaKind kind : {MediaKind::Hls, MediaKind::Dash, MediaKind::Tool}) {
        SCOPED_TRACE(static_cast<int>(kind));
        frontEnd_.statuses.clear();
        const StreamReader reader(kind);
        DownloadWorker worker(shared_, settings_, frontEnd_, environment_);
        const DownloadOutcome outcome = worker.Run("http://example.org/clip", reader);
        EXPECT_EQ(outcome.failure, DownloadFailure::StreamUnsupported);
        EXPECT_EQ(outcome.Describe(), "streams are not supported yet");
        EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Грешка при свалянето");
        EXPECT_TRUE(fs::is_empty(folder_));
    }
}

} // namespace
} // namespace tarnix
