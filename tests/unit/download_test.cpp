/*
 * Tests the download worker end to end against a local HTTP server that plays a clip site. The
 * server provides a title page, an info reply at /etc/ext.do that names the media address built
 * from the key parameter, and the media itself. Pure path, status and progress helpers are checked
 * first. WorkerTest then runs DownloadWorker with shared state, settings, a RecordingFrontEnd and
 * an environment aimed at that server, and inspects the saved files, the outcome and every
 * front-end call. Small classes put converter scripts named ffmpeg first on PATH and restore PATH
 * in their destructors, and several tests stop a run from a second thread through shared_.stop.
 */
#include "core/media/reason.hpp"
#include "core/run/download.hpp"

#include "core/config/lang.hpp"
#include "core/platform/process.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Only the last path component is looked at, and its case is kept. A leading dot counts as a
    // separator, so ".hidden" gives "hidden", while a dot in a folder name never does.
    const std::pair<const char*, const char*> extensions[] = {
        {"clip.flv", "flv"},   {"/a/b.c/clip", ""}, {"/a/my.flv.clips/x.FLV", "FLV"},
        {"clip.tar.gz", "gz"}, {"noext", ""},       {".hidden", "hidden"},
    };
    for (const auto& [path, ext] : extensions)
        EXPECT_EQ(FileExtension(path), ext) << path;

    // Only the file name's last extension is swapped for .srt, or .srt is appended when the name
    // has none. Dots in folder names are ignored.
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
    // An extension that matches exactly is kept. Otherwise the media extension is appended, even
    // after a different extension. An empty choice, meaning a cancelled dialog, stays empty.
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
    // The label shows the extension upper-cased, while the pattern uses it exactly as given.
    EXPECT_EQ(MediaFilter("flv"), "FLV Видео (*.flv)|*.flv");
    EXPECT_EQ(MediaFilter("FLV"), "FLV Видео (*.FLV)|*.FLV");
}

TEST(PathRules, AnExactPathsExtensionDecidesTheConversion) {
    // The check ignores case and looks at the last extension only. The converted extension or no
    // extension means Convert. The media extension means KeepMedia. Anything else means Refuse, so
    // film.avi.mkv is refused.
    const struct {
        const char* path;
        const char* media;
        const char* converted;
        PathConversion conversion;
    } cases[] = {
        {"out/film.avi", "flv", "avi", PathConversion::Convert},
        {"out/film.AVI", "flv", "avi", PathConversion::Convert},
        {"film", "flv", "avi", PathConversion::Convert},
        {"a.b/film", "flv", "avi", PathConversion::Convert},
        {"film.flv", "flv", "avi", PathConversion::KeepMedia},
        {"film.MP4", "mp4", "webm", PathConversion::KeepMedia},
        {"film.mp4", "flv", "avi", PathConversion::Refuse},
        {"film.avi.mkv", "flv", "avi", PathConversion::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversionForPath(c.path, c.media, c.converted), c.conversion) << c.path;

    // The file name's last extension is replaced by the given one. An extension that already
    // matches in any case is left alone, and a name without an extension is returned unchanged.
    const std::tuple<const char*, const char*, const char*> swapped[] = {
        {"out/film.avi", "flv", "out/film.flv"},
        {"out/film.FLV", "flv", "out/film.FLV"},
        {"a.b/film", "flv", "a.b/film"},
    };
    for (const auto& [path, ext, expected] : swapped)
        EXPECT_EQ(WithOtherExtension(path, ext), expected) << path;
}

TEST(DownloadingStatus, ShowsBothSizesOrOnlyTheWrittenOne) {
    // Sizes divide by 1024: 1536 bytes are 1.50 KB and 3*1024*1024 bytes are 3.00 MB. A total of 0
    // stands for an unknown size and shows only the written amount.
    EXPECT_EQ(DownloadingStatus(1536, 3 * 1024 * 1024), "Статус: Сваляне (1.50 KB / 3.00 MB)");
    EXPECT_EQ(DownloadingStatus(1536, 0), "Статус: Сваляне (1.50 KB)");
}

// Each event of a run has its words on the status line and its share on the
// progress bar.
TEST(ProgressStatus, EveryStageHasItsWordsAndItsShare) {
    // Every event carries try, tries and failure values, so each case shows which of them its
    // stage actually uses. A percent of -1 means none was given.
    const auto event = [](RunStage stage, std::int64_t done = 0, std::int64_t total = 0,
                          int percent = -1) {
        RunProgress progress{stage, done, total, percent};
        progress.tryNumber = 2;
        progress.tries = 10;
        progress.failure = DownloadFailure::Refused;
        return progress;
    };
    // The bar's share is done/total when a total is known, capped at 100: 3 of 4 gives 75 and 5 of
    // 4 gives 100. Without a total the given percent is used, and failing both the share is 0. A
    // converting event with a percent has an empty status text.
    const struct {
        RunProgress progress;
        std::string status;
        int percent;
    } cases[] = {
        {event(RunStage::Preparing), "Статус: Подготовка", 0},
        {event(RunStage::Starting), "Статус: Сваляне", 0},
        {event(RunStage::Downloading, 1536, 3 * 1024 * 1024), "Статус: Сваляне (1.50 KB / 3.00 MB)",
         0},
        {event(RunStage::Downloading, 3, 4), "Статус: Сваляне (3 B / 4 B)", 75},
        {event(RunStage::Downloading, 5, 4), "Статус: Сваляне (5 B / 4 B)", 100},
        {event(RunStage::Downloading, 0, 0, 40), "Статус: Сваляне (40%)", 40},
        {event(RunStage::Retrying), "Статус: Нов опит (2/10)", 0},
        {event(RunStage::Converting), "Статус: Конвертиране", 0},
        {event(RunStage::Converting, 0, 0, 55), "", 55},
        {event(RunStage::KeptUnconverted), "Конвертирането не успя.", 0},
        {event(RunStage::Subtitles), "Статус: Записване на субтитри", 0},
        {event(RunStage::Ended), "Статус: Грешка при свалянето", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressStatus(c.progress), c.status) << c.status;
        EXPECT_EQ(ProgressPercent(c.progress), c.percent) << c.status;
    }
    // An Ended event without a failure reads as idle, while the Ended case above, which carries
    // Refused, reads as the failure text.
    RunProgress saved{RunStage::Ended};
    EXPECT_EQ(ProgressStatus(saved), "Статус: Свободен");
}

// Records everything the worker tells its front end.
class RecordingFrontEnd : public DownloadFrontEnd {
  public:
    void SetStatus(const std::string& text) override {
        std::lock_guard lock(mutex_);
        statuses.push_back(text);
    }
    // Each draw is stored with its hideText flag and also counted. progressCalls is atomic, so a
    // stopper thread can poll it without taking the mutex.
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

    // Each call replaces offered with the names of its own choices, so only the latest offer is
    // kept. chooseAnswer is returned as the index of the pick, and the tests use -1 for no pick.
    int ChooseMedia(const std::vector<MediaChoice>& choices) override {
        std::lock_guard lock(mutex_);
        offered.clear();
        for (const MediaChoice& choice : choices)
            offered.push_back(ChoiceName(choice));
        return chooseAnswer;
    }

    std::vector<std::string> offered; // the names ChooseMedia was shown
    int chooseAnswer = 0;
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
        // The title holds a colon and double quotes, and the expected saved name "Клип 'едно'"
        // shows both handled. The info reply builds the media address from the key, so /play:<id>
        // leads to /media/<id>, and an id with no route answers 404.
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
    // Each call builds a new worker over the same shared state, settings and front end. State that
    // one run leaves in shared_, such as the upper-case extension, is therefore seen by the next
    // run.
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
    // The first two statuses are preparing and starting, and the last two are the full 200.00 KB
    // of 200.00 KB and then idle. The bar reaches 100 and is then reset to 0 with its text hidden.
    // SetBusy is called exactly once, with false.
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

TEST_F(WorkerTest, AFolderSettingIsAFolderWithOrWithoutItsSlash) {
    std::ofstream(folder_ + "/plain") << "a file, not a folder";
    // A missing folder is created together with its parents, with or without a trailing slash. A
    // second save into the same folder gets " (2)" before the extension. A folder setting that
    // names a plain file fails with CannotCreate and leaves that file untouched.
    const struct {
        const char* folder; // under the test's folder
        const char* saved;  // empty: nothing saved
    } cases[] = {
        {"/new", "/new/Клип 'едно'.flv"},
        {"/new", "/new/Клип 'едно' (2).flv"},
        {"/a/b/", "/a/b/Клип 'едно'.flv"},
        {"/a/b", "/a/b/Клип 'едно' (2).flv"},
        {"/plain", ""},
    };
    for (const auto& c : cases) {
        settings_.saveFolder = folder_ + c.folder;
        shared_.mediaExtension = "flv"; // not the upper case a run leaves
        const DownloadOutcome outcome = Run();
        if (*c.saved == '\0') {
            EXPECT_EQ(outcome.failure, DownloadFailure::CannotCreate) << c.folder;
            EXPECT_EQ(Read(folder_ + "/plain"), "a file, not a folder");
            continue;
        }
        EXPECT_EQ(outcome.savedPath, folder_ + c.saved) << c.folder;
        EXPECT_TRUE(Read(folder_ + c.saved) == media_) << c.folder;
    }
    // Nothing beside the folders.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "new", "plain"}));
}

TEST_F(WorkerTest, AsksWithTheDialogOfTheMediaType) {
    // In ask mode the dialog suggests the title without an extension and filters by the media
    // type. The answer "chosen" then gets .flv appended.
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
    // The first run left FLV in shared_.mediaExtension, so the filter and the saved name now use
    // upper case.
    EXPECT_EQ(frontEnd_.dialogs.at(0), "Запази|Клип 'едно'|FLV Видео (*.FLV)|*.FLV");
    EXPECT_EQ(Read(folder_ + "/chosen.FLV"), media_);
}

TEST_F(WorkerTest, ACancelledDialogEndsQuietly) {
    settings_.saveMode = SaveMode::Ask;
    // An empty answer counts as a cancel. The outcome is Cancelled, the status goes back to idle
    // instead of the failure text, and nothing is written.
    frontEnd_.answer = "";
    const DownloadOutcome outcome = Run();
    EXPECT_EQ(outcome.failure, DownloadFailure::Cancelled);
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Свободен");
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(WorkerTest, FailuresEndOnTheFailedText) {
    // The media answers 404.
    const DownloadOutcome outcome = Run("missing1");
    // A 404 from the media is reported as Refused, with the HTTP status kept for Describe.
    EXPECT_EQ(outcome.failure, DownloadFailure::Refused);
    EXPECT_EQ(outcome.httpStatus, 404);
    EXPECT_EQ(outcome.Describe(), "server refused: 404");
    EXPECT_EQ(frontEnd_.statuses.back(), "Статус: Грешка при свалянето");
    EXPECT_TRUE(fs::is_empty(folder_));
    // A language file replaces the failure text like any other.
    const fs::path previous = fs::current_path();
    // The language file is written to a languages folder under the current directory, which is
    // switched to the test's folder. The language and the directory are both put back before the
    // check.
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
    // The route claims 1 GiB and sends 16 KiB every 5 ms, so the transfer is still running when
    // the stopper, which waits for the first progress call, asks for a stop.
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
    // A stop ends as Stopped, clears the flag for the next run, shows idle, and leaves no partial
    // file behind.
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
        // The script exits 0 without ever writing its output file. owner_all gives the owner read,
        // write and execute.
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
    // The run's current directory is a fresh work folder that already holds a converted.avi.
    fs::current_path(work);
    // A file named like an old work file must not pass for this run's
    // result, and is none of this run's business.
    std::ofstream("converted.avi") << "stale";
    DownloadOutcome outcome;
    {
        // The converter lives only as long as the run, so PATH is restored before any expectation
        // is checked.
        SilentConverter converter(folder_);
        settings_.conversionEnabled = 1;
        outcome = Run();
    }
    fs::current_path(previous);
    // An empty conversion result ends as ConversionFailed, yet the outcome still names the kept
    // .flv download. The old file is the only thing left in the work folder.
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
    // The stop comes about 0.8 s into a title read that takes about six seconds. The run must
    // return within 500 ms of it, without opening a dialog and without writing anything.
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
    // The s suffix keeps the NUL byte inside the string. A dialog answer holding a NUL ends as
    // Cancelled, and no file is created, whether truncated at the NUL or not.
    frontEnd_.answer = folder_ + "/chosen\0.bashrc"s;
    const DownloadOutcome outcome = Run();
    EXPECT_EQ(outcome.failure, DownloadFailure::Cancelled);
    EXPECT_TRUE(fs::is_empty(folder_));

    // The same from a folder setting that holds one.
    settings_.saveMode = SaveMode::IntoFolder;
    // A folder setting with a NUL inside is refused the same way.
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
        // The loop leaves the last argument in out. With the template "-i $input -y $output", $2
        // is the input path, so the script records input and output paths on one line of a paths
        // file and then copies the input to the output.
        std::ofstream(folder_ + "/ffmpeg")
            << "#!/bin/sh\nfor a in \"$@\"; do out=\"$a\"; done\n"
            << "echo \"$2 $out\" > '" << folder_ << "/paths'\ncp \"$2\" \"$out\"\n";
        fs::permissions(folder_ + "/ffmpeg", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        ::setenv("PATH", (folder_ + ":" + saved_).c_str(), 1);
    }
    ~CopyingConverter() { ::setenv("PATH", saved_.c_str(), 1); }
    // Returns the first line of the paths file, with the input and output separated by a blank.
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
    // Both work files must sit in one folder whose name starts with .tarnix- directly inside the
    // given work folder. They must be different files, and that folder must be gone after the run.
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

// In ask mode the converted file's dialog offers its type, and a name typed
// with another extension gets the converted file's own after it.
TEST_F(WorkerTest, TheConvertedFilesDialogNamesItsType) {
    settings_.saveMode = SaveMode::Ask;
    settings_.conversionEnabled = 1;
    settings_.templateArgs = "-i $input -y $output";
    settings_.templateExt = "avi";
    // A typed name without an extension gets .avi. One ending in .AVI is kept as typed. One ending
    // in .mp4 gets .avi appended after it. Each dialog suggests the title with .avi and the
    // converted type's filter.
    const std::pair<const char*, const char*> cases[] = {
        {"/film", "/film.avi"},
        {"/film.AVI", "/film.AVI"},
        {"/film.mp4", "/film.mp4.avi"},
    };
    // One converter serves all three runs, and the dialog list is cleared each time so only that
    // run's dialog is compared.
    CopyingConverter converter(folder_);
    for (const auto& [typed, saved] : cases) {
        frontEnd_.answer = folder_ + typed;
        frontEnd_.dialogs.clear();
        const DownloadOutcome outcome = Run();
        ASSERT_EQ(outcome.failure, DownloadFailure::None) << outcome.Describe();
        EXPECT_EQ(outcome.savedPath, folder_ + saved) << typed;
        EXPECT_TRUE(Read(folder_ + saved) == media_) << typed;
        EXPECT_EQ(frontEnd_.dialogs,
                  std::vector<std::string>{"Запази|Клип 'едно'.avi|AVI Файл|*.avi"})
            << typed;
    }
}

// A reader whose one choice is a stream of `kind` at `address`.
class StreamReader final : public LinkReader {
  public:
    // Claims every link and reads during the run. Its single choice has no title, and the HLS test
    // expects the saved name Stream.mp4, which matches what Title returns.
    StreamReader(MediaKind kind, std::string address) : kind_(kind), address_(std::move(address)) {}
    std::string_view Name() const override { return "stream"; }
    bool Claims(std::string_view, const SiteHosts&) const override { return true; }
    ReadTime When() const override { return ReadTime::InRun; }
    LinkReading Read(std::string_view, const ReadContext&) const override {
        LinkReading reading;
        MediaChoice choice;
        choice.kind = kind_;
        choice.address = address_;
        choice.formatId = "18"; // what yt-dlp fetches of a choice left to it
        reading.info.choices.push_back(choice);
        return reading;
    }
    std::string Title(std::string_view, const ReadContext&) const override { return "Stream"; }

  private:
    MediaKind kind_;
    std::string address_;
};

// A recipe that finds nothing hands the link on to the readers after it;
// their several choices are offered to the front end, and its pick is the
// file saved under their title.
class EmptyRecipe final : public LinkReader {
  public:
    std::string_view Name() const override { return "empty recipe"; }
    bool Claims(std::string_view, const SiteHosts&) const override { return true; }
    ReadTime When() const override { return ReadTime::InRun; }
    // The reading carries a NoMedia reason and no choices at all.
    LinkReading Read(std::string_view, const ReadContext&) const override {
        LinkReading reading;
        reading.failure = MakeReason(ReasonCode::NoMedia);
        return reading;
    }
    std::string Title(std::string_view, const ReadContext&) const override { return "Recipe"; }
};

class TwoSizes final : public LinkReader {
  public:
    explicit TwoSizes(std::string host) : host_(std::move(host)) {}
    std::string_view Name() const override { return "two sizes"; }
    bool Claims(std::string_view, const SiteHosts&) const override { return true; }
    ReadTime When() const override { return ReadTime::BeforeRun; }
    // Reads before the run and offers two mp4 choices on the local server, 720 and 480 high. The
    // saved name "Options title.mp4" shows the colon in the title dropped.
    LinkReading Read(std::string_view, const ReadContext&) const override {
        LinkReading reading;
        reading.info.title = "Options: title";
        for (const char* height : {"720", "480"}) {
            MediaChoice choice;
            choice.address = "http://" + host_ + "/media/size" + height;
            choice.height = std::atoi(height);
            choice.extension = "mp4";
            reading.info.choices.push_back(choice);
        }
        return reading;
    }
    std::string Title(std::string_view, const ReadContext&) const override { return {}; }

  private:
    std::string host_;
};

TEST_F(WorkerTest, ARecipeThatFindsNothingHandsOnAndTheUsersPickIsSaved) {
    for (const char* height : {"720", "480"})
        site_.server.Get(std::string("/media/size") + height,
                         [height](const httplib::Request&, httplib::Response& res) {
                             res.set_content(std::string("bytes of ") + height, "video/mp4");
                         });
    const EmptyRecipe recipe;
    ReaderRegistry readers;
    // The worker is given the recipe. Because the recipe finds nothing, the next reader in the
    // registry, TwoSizes, supplies the choices.
    readers.Add(recipe);
    readers.Add(std::make_unique<TwoSizes>(site_.Host()));
    environment_.readers = &readers;

    struct Case {
        int answer;
        DownloadFailure failure;
        std::string saved; // the file's bytes, empty when none
    };
    // The pick is an index into the offered list, so 1 saves the 480 bytes and 0 the 720. -1
    // cancels and writes nothing. In each case the offer is 720p then 480p.
    for (const Case& c : {Case{1, DownloadFailure::None, "bytes of 480"},
                          Case{0, DownloadFailure::None, "bytes of 720"},
                          Case{-1, DownloadFailure::Cancelled, ""}}) {
        SCOPED_TRACE(c.answer);
        frontEnd_.chooseAnswer = c.answer;
        DownloadWorker worker(shared_, settings_, frontEnd_, environment_);
        const DownloadOutcome outcome = worker.Run("http://" + site_.Host() + "/clip", recipe);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(frontEnd_.offered, (std::vector<std::string>{"720p", "480p"}));
        if (c.saved.empty()) {
            EXPECT_TRUE(fs::is_empty(folder_));
            continue;
        }
        EXPECT_EQ(outcome.savedPath, folder_ + "/Options title.mp4");
        EXPECT_EQ(Read(outcome.savedPath), c.saved);
        // The file is removed so the next pick saves under the same name.
        fs::remove(outcome.savedPath);
    }
}

TEST_F(WorkerTest, AChoiceLeftToYtDlpWithoutYtDlpEndsOnItsReason) {
    // A Tool choice with an empty address is left to yt-dlp. With PATH aimed at a folder that does
    // not exist, yt-dlp cannot be found, and the run ends Incomplete with that reason and no file.
    const StreamReader reader(MediaKind::Tool, "");
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", "/nonexistent", 1);
    DownloadWorker worker(shared_, settings_, frontEnd_, environment_);
    const DownloadOutcome outcome = worker.Run("http://example.org/clip", reader);
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(outcome.failure, DownloadFailure::Incomplete);
    EXPECT_EQ(outcome.Describe(), "yt-dlp is not installed");
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(WorkerTest, AnHlsChoiceIsSavedAsOneMp4UnderTheClipsTitle) {
    // ffmpeg is needed to build the stream: two seconds of 160x120 test video at 25 fps in H.264,
    // cut into one-second HLS segments under a VOD playlist.
    if (FindProgram("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::TempFolder media("tarnix-worker-hls");
    test::TempFolder work("tarnix-worker-work");
    auto ffmpeg = ChildProcess::Start({"ffmpeg",
                                       "-nostdin",
                                       "-v",
                                       "error",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc=d=2:s=160x120:r=25",
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "ultrafast",
                                       "-g",
                                       "25",
                                       "-f",
                                       "hls",
                                       "-hls_time",
                                       "1",
                                       "-hls_playlist_type",
                                       "vod",
                                       media.path() + "/s.m3u8"});
    ASSERT_TRUE(ffmpeg);
    ffmpeg->ReadAll();
    ASSERT_EQ(ffmpeg->Wait(), 0);
    LocalServer streams;
    // The segment folder is served as plain files, so the playlist and its segments both come from
    // the local server.
    streams.server.set_mount_point("/", media.path());
    streams.Start();
    environment_.workFolder = work.path();

    const StreamReader reader(MediaKind::Hls, streams.Url("/s.m3u8"));
    DownloadWorker worker(shared_, settings_, frontEnd_, environment_);
    const DownloadOutcome saved = worker.Run("http://example.org/clip", reader);
    ASSERT_TRUE(saved.Succeeded()) << saved.Describe();
    // The HLS choice is saved as one mp4 named by the reader's title. It is the only file in the
    // folder, and the run's work folder is emptied.
    EXPECT_EQ(saved.savedPath, folder_ + "/Stream.mp4");
    EXPECT_EQ(test::FolderNames(folder_), std::vector<std::string>{"Stream.mp4"});
    EXPECT_GT(fs::file_size(saved.savedPath), 1000u);
    EXPECT_TRUE(fs::is_empty(work.path())) << "the run's work folder is gone";

    // A DASH address that answers 404 fails the run without adding files or leaving work files
    // behind.
    const StreamReader gone(MediaKind::Dash, streams.Url("/missing.mpd"));
    DownloadWorker again(shared_, settings_, frontEnd_, environment_);
    const DownloadOutcome failed = again.Run("http://example.org/clip", gone);
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_EQ(test::FolderNames(folder_), std::vector<std::string>{"Stream.mp4"});
    EXPECT_TRUE(fs::is_empty(work.path()));
}

} // namespace
} // namespace tarnix

namespace tarnix {
namespace {

// A converter on PATH that writes part of its output, says so in a file
// beside it, and never ends by itself.
class EndlessConverter {
  public:
    explicit EndlessConverter(const std::string& folder) : folder_(folder + "/bin") {
        fs::create_directory(folder_);
        // The script prints a 10 s duration line on stderr, writes "partial" to its last argument
        // and touches "started" beside itself. It then prints a progress line every 0.1 s forever,
        // so only a stop ends it.
        std::ofstream(folder_ + "/ffmpeg")
            << "#!/bin/sh\necho '  Duration: 00:00:10.00, start: 0' >&2\n"
            << "for a in \"$@\"; do out=\"$a\"; done\necho partial > \"$out\"\n"
            << "touch '" << folder_ << "/started'\n"
            << "while :; do printf 'frame=1 time=00:00:01.00 x\\r' >&2; sleep 0.1; done\n";
        fs::permissions(folder_ + "/ffmpeg", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        ::setenv("PATH", (folder_ + ":" + saved_).c_str(), 1);
    }
    ~EndlessConverter() { ::setenv("PATH", saved_.c_str(), 1); }
    // True once the script has written its partial output and can be stopped mid-conversion.
    bool Started() const { return fs::exists(folder_ + "/started"); }

  private:
    std::string folder_;
    std::string saved_;
};

TEST_F(WorkerTest, StopDuringTheConversionKeepsTheDownloadAsItCame) {
    const struct {
        const char* what;
        SaveMode mode;
        const char* saved;  // under the test's folder
        const char* dialog; // the one dialog asked, if any
    } cases[] = {
        {"into the folder", SaveMode::IntoFolder, "/Клип 'едно'.flv", ""},
        {"asked", SaveMode::Ask, "/chosen.flv", "Запази|Клип 'едно'|FLV Видео (*.flv)|*.flv"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own numbered folder with a work folder inside it, so the two runs
        // share no files and no " (2)" suffix appears.
        const std::string place = folder_ + "/" + std::to_string(++number);
        fs::create_directory(place);
        settings_.saveFolder = place + "/";
        settings_.saveMode = c.mode;
        settings_.conversionEnabled = 1;
        frontEnd_.answer = place + "/chosen";
        frontEnd_.dialogs.clear();
        const std::string work = place + "/work";
        fs::create_directory(work);
        environment_.workFolder = work;
        EndlessConverter converter(place);
        // The stopper waits up to 20 s for the script to start, then 200 ms more so the conversion
        // is under way, and then asks for a stop.
        std::thread stopper([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!converter.Started() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            shared_.stop.Request();
        });
        shared_.mediaExtension = "flv"; // not the upper case a run leaves
        const DownloadOutcome outcome = Run();
        stopper.join();
        // A stop during conversion keeps the download under its unconverted name and ends as
        // Stopped with that path. FailureReasonKey with a saved path gives "Stopped kept".
        EXPECT_EQ(outcome.failure, DownloadFailure::Stopped);
        EXPECT_EQ(outcome.savedPath, place + c.saved);
        EXPECT_TRUE(Read(place + c.saved) == media_);
        EXPECT_EQ(FailureReasonKey(outcome.failure, !outcome.savedPath.empty()), "Stopped kept");
        EXPECT_EQ(outcome.Describe(), "stopped, kept the download as " + place + c.saved);
        // Ask mode asks once, using the media's own dialog, and into-folder mode asks nothing.
        EXPECT_EQ(frontEnd_.dialogs,
                  *c.dialog ? std::vector<std::string>{c.dialog} : std::vector<std::string>{});
        // The half-converted file and the download's work copy are gone.
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_FALSE(shared_.stop.Requested());
    }
}

} // namespace
} // namespace tarnix
