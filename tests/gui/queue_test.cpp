// The queue in the window, in-process: links added while a run is under
// way, several links at once, Stop and Stop all, a failure kept with its
// reason and tried again, the queue file read at start, the notice at the
// queue's end, the queue window; and the hand-over of a second start. The
// clips are files on a server of 127.0.0.1.
#include "core/run/queue.hpp"
#include "gui/dispatch.hpp"
#include "gui/mainwindow.hpp"
#include "gui/notice.hpp"
#include "gui/painters.hpp"
#include "gui/queuewindow.hpp"
#include "gui/single_instance.hpp"
#include "gui/skins.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace tarnix {
namespace {

using namespace tarnix::test;
namespace fs = std::filesystem;

// Clip files by name; "slow" is sent a piece at a time until released (or
// the run stops), with a version (ETag) and ranges served; a missing name
// gives 404. Every request is noted in order, and the ranges asked for.
class ClipServer {
  public:
    ClipServer() {
        // Each clip name is the run of word characters before ".flv"; the handler runs on the
        // server's threads, so what it notes is kept under the mutex.
        http_.server.Get(R"(/(\w+)\.flv)", [this](const httplib::Request& request,
                                                  httplib::Response& response) {
            const std::string name = request.matches[1];
            {
                std::lock_guard lock(mutex_);
                // A name is noted before the 404 check, so a missing clip still shows in Asked().
                asked_.push_back(name);
                // A request without If-Range leaves that part empty, so the entry ends with a
                // space, as in "slow bytes=0-99 ".
                if (request.has_header("Range"))
                    ranges_.push_back(name + " " + request.get_header_value("Range") + " " +
                                      request.get_header_value("If-Range"));
                // A missing name answers 404 with no body; the dispatcher is expected to keep the
                // reason with the failed entry.
                if (missing_.count(name) != 0) {
                    response.status = 404;
                    return;
                }
            }
            // Every clip but "slow" is sent whole as "clip NAME", with no version and no ranges.
            if (name != "slow") {
                response.set_content("clip " + name, "video/x-flv");
                return;
            }
            // The ETag is what a broken-off run keeps beside its ".part"; a later range request
            // sends it back as If-Range.
            response.set_header("ETag", "\"slow1\"");
            response.set_header("Accept-Ranges", "bytes");
            // The provider is called again and again with the offset reached so far, until
            // kSlowSize bytes are written or it returns false.
            response.set_content_provider(
                kSlowSize, "video/x-flv",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // When the client is gone, as when a run is stopped, returning false ends the
                    // transfer.
                    if (!sink.is_writable())
                        return false;
                    // The first piece at once, the rest once released.
                    if (offset >= 1024 && !released_.load()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        return true;
                    }
                    // kSlowSize is a whole number of 1024-byte pieces, so every piece is 1024
                    // bytes; the min only guards the last one.
                    const std::string piece(std::min<std::size_t>(1024, kSlowSize - offset), 's');
                    return sink.write(piece.data(), piece.size());
                });
        });
        // A YouTube page whose quality list offers the clip "tube".
        http_.server.Get("/watch", [this](const httplib::Request&, httplib::Response& response) {
            // The quality list item is percent-encoded below, so the clip's URL can sit inside the
            // page's fmt_url_map value.
            std::string item = "5|" + Url("tube");
            std::string encoded;
            for (const unsigned char c : item) {
                // Letters, digits and ".-_" pass as they are; any other byte becomes "%" and two
                // upper-case hex digits. ':' (0x3A) gives "%3A": c >> 4 is 3, c & 15 is 10, which
                // is 'A'.
                if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
                    encoded += static_cast<char>(c);
                } else {
                    static constexpr char kHex[] = "0123456789ABCDEF";
                    encoded += '%';
                    encoded += kHex[c >> 4];
                    encoded += kHex[c & 15];
                }
            }
            // The title comes from the meta tag; the link list is read from the fmt_url_map value,
            // which the "&amp;" after it ends.
            response.set_content("<meta name=\"title\" content=\"Tube\">var swf=\"fmt_url_map=" +
                                     encoded + "&amp;x=1\"",
                                 "text/html");
        });
        http_.Start();
    }
    // The page under the YouTube host of the tests.
    std::string TubeUrl() const {
        return "http://localhost:" + std::to_string(http_.port()) + "/watch?v=t";
    }
    std::string Url(const std::string& name) const { return http_.Url("/" + name + ".flv"); }
    // The set is changed under the same mutex the handler reads it under, so a test can make a
    // clip missing and then bring it back.
    void Missing(const std::string& name, bool missing) {
        std::lock_guard lock(mutex_);
        if (missing)
            missing_.insert(name);
        else
            missing_.erase(name);
    }
    // Once set, it stays set; any slow transfer under way, and any later one, goes on to its end.
    void Release() { released_ = true; }
    // The clips asked for, in order; a clip's page reading and its
    // transfer, one after the other, count once.
    std::vector<std::string> Asked() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> runs;
        // Only repeats next to each other are merged: {"one", "one", "two", "one"} gives {"one",
        // "two", "one"}, so a link tried again after another clip counts twice.
        for (const std::string& name : asked_)
            if (runs.empty() || runs.back() != name)
                runs.push_back(name);
        return runs;
    }
    // "NAME RANGE IF-RANGE" of every request with a range, in order.
    std::vector<std::string> Ranges() {
        std::lock_guard lock(mutex_);
        return ranges_;
    }
    // 64 * 1024 is 65536 bytes, sent in 64 pieces of 1024.
    static constexpr std::size_t kSlowSize = 64 * 1024;

  private:
    LocalServer http_;
    std::mutex mutex_;
    std::vector<std::string> asked_;
    std::vector<std::string> ranges_;
    std::set<std::string> missing_;
    // This is atomic because the test thread sets it while a server thread reads it.
    std::atomic<bool> released_{false};
};

class QueueTest : public ::testing::Test {
  protected:
    // Each test saves into a folder of its own, with subtitles and conversion off, so the folder
    // checks can list exact file names.
    void SetUp() override {
        ASSERT_TRUE(state_.isValid());
        saved_ = state_.path() / "saved";
        fs::create_directories(saved_);
        ClearEvents();
        settings_.saveMode = SaveMode::IntoFolder;
        // The save folder is given with a trailing slash.
        settings_.saveFolder = saved_.string() + "/";
        settings_.subtitleMode = SubtitleMode::None;
        settings_.conversionEnabled = 0;
    }
    void TearDown() override {
        // The queue window and the dispatcher are built on the window, so they go first. The
        // dispatcher is given up to 3 seconds to stop its run before it is destroyed.
        queueWindow_.reset();
        if (dispatcher_)
            dispatcher_->StopAndWait(std::chrono::seconds(3));
        dispatcher_.reset();
        window_.reset();
    }

    void Open() {
        // The window, dispatcher and queue window are built here and not in SetUp, so a test can
        // first write a queue file or set up the server. Open() can also be called again after a
        // reset to act as a second start.
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        DownloadEnvironment environment;
        environment.hosts.youtube = "localhost";
        dispatcher_ = std::make_unique<LinkDispatcher>(*window_, environment);
        // Notices are kept in sent_ instead of being shown on the desktop, so a test can count
        // them.
        dispatcher_->SetNoticeSender(
            [this](const DesktopNotice& notice) { sent_.push_back(notice); });
        queueWindow_ = std::make_unique<QueueWindow>(*window_, *dispatcher_);
        window_->show();
        ASSERT_TRUE(WaitExposed(window_.get()));
        // Events left over from showing the window are dropped, so Pump() hands the window only
        // what the test causes.
        ClearEvents();
    }

    void Pump() {
        // Qt's events are handled first; then every UiEvent waiting is passed to the window, until
        // none are left.
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }
    bool RunUntil(const std::function<bool()>& condition, int limitMs = 10000) {
        // Pump() runs before each check, so the dispatcher's progress reaches the window while the
        // test waits. Ten seconds is the default limit.
        return WaitFor(
            [&] {
                Pump();
                return condition();
            },
            limitMs);
    }
    QLineEdit* Field() const { return window_->findChild<QLineEdit*>(); }
    void PressDownload(const QString& text) {
        // The text is put in the field and a left-button release on the Download gadget is sent,
        // as a click would give.
        Field()->setText(text);
        window_->HandleEvent({EventKind::Gadget, WindowMain, GadgetDownload, EventType::LeftUp});
    }
    void PressStop() {
        window_->HandleEvent({EventKind::Gadget, WindowMain, GadgetStop, EventType::LeftUp});
    }
    std::vector<QueueState> States() const {
        std::vector<QueueState> states;
        // The states are in queue order, so a test can compare the whole queue at once.
        for (const QueueEntry& entry : dispatcher_->Queue().Entries())
            states.push_back(entry.state);
        return states;
    }
    bool AllEnded() const {
        for (const QueueEntry& entry : dispatcher_->Queue().Entries())
            if (entry.state == QueueState::Waiting || UnderWay(entry.state))
                return false;
        // The queue alone is not enough: the dispatcher must also have no current id (0) and no
        // run going.
        return dispatcher_->Current() == 0 && !dispatcher_->Running();
    }
    std::uint64_t IdAt(std::size_t index) const {
        return dispatcher_->Queue().Entries().at(index).id;
    }
    QString UrlOf(const std::string& name) const {
        return QString::fromStdString(clips_.Url(name));
    }
    bool UnderWayNow() const {
        // Find gives null when no entry has the current id, as when Current() is 0 between runs.
        const QueueEntry* entry = dispatcher_->Queue().Find(dispatcher_->Current());
        return entry != nullptr && entry->state == QueueState::Downloading;
    }

    FreshWindowState state_;
    fs::path saved_;
    ClipServer clips_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LinkDispatcher> dispatcher_;
    std::unique_ptr<QueueWindow> queueWindow_;
    std::vector<DesktopNotice> sent_;
};

using S = QueueState;

TEST_F(QueueTest, SeveralLinksInTheFieldAreSavedOneAfterTheOtherInOrder) {
    Open();
    // A newline and a run of spaces both part the links, so the field gives three entries at once.
    PressDownload(UrlOf("one") + QStringLiteral("\n") + UrlOf("two") + QStringLiteral("  ") +
                  UrlOf("three"));
    ASSERT_EQ(dispatcher_->Queue().Entries().size(), 3u);
    EXPECT_EQ(Field()->text(), QString()) << "the links went into the queue";
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    EXPECT_EQ(States(), (std::vector<S>{S::Saved, S::Saved, S::Saved}));
    // Asked() gives the order the links ran in. FolderNames lists the folder by name, which is why
    // "three" comes before "two" there.
    EXPECT_EQ(clips_.Asked(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(FolderNames(saved_), (std::vector<std::string>{"one.flv", "three.flv", "two.flv"}));
    for (const QueueEntry& entry : dispatcher_->Queue().Entries()) {
        EXPECT_TRUE(fs::exists(entry.savedPath)) << entry.savedPath;
        EXPECT_FALSE(entry.title.empty());
    }
}

// Download while a run is under way adds the link; the waiting count shows
// it, and it begins once the first has ended.
TEST_F(QueueTest, ALinkAddedWhileARunIsUnderWayBeginsAfterIt) {
    Open();
    PressDownload(UrlOf("slow"));
    // "slow" stays under way until it is released, so the next link is added while a run is going.
    ASSERT_TRUE(RunUntil([&] { return UnderWayNow(); }));
    PressDownload(UrlOf("next"));
    EXPECT_EQ(Field()->text(), QString());
    EXPECT_EQ(window_->WaitingText(), QStringLiteral("1 чакащи"));
    EXPECT_EQ(States(), (std::vector<S>{S::Downloading, S::Waiting}));
    // Links nothing reads are not queued.
    PressDownload(QStringLiteral("not-a-link"));
    EXPECT_EQ(dispatcher_->Queue().Entries().size(), 2u);

    clips_.Release();
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    EXPECT_EQ(States(), (std::vector<S>{S::Saved, S::Saved}));
    EXPECT_EQ(clips_.Asked(), (std::vector<std::string>{"slow", "next"}));
    // The saved size is the whole slow clip, 65536 bytes, which shows its transfer ran to the end
    // after Release().
    EXPECT_EQ(dispatcher_->Queue().Entries()[0].size,
              static_cast<std::int64_t>(ClipServer::kSlowSize));
    EXPECT_EQ(window_->WaitingText(), QString());
}

TEST_F(QueueTest, StopEndsTheCurrentRunAndTheNextBegins) {
    Open();
    PressDownload(UrlOf("slow") + QStringLiteral(" ") + UrlOf("after"));
    ASSERT_TRUE(RunUntil([&] { return UnderWayNow(); }));
    PressStop();
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    EXPECT_EQ(States(), (std::vector<S>{S::Stopped, S::Saved}));
    EXPECT_EQ(FolderNames(saved_), (std::vector<std::string>{"after.flv"}));
}

// The program's end stops the run for later: its ".part" stays with its
// version beside it, the queue file keeps the run under way, and the next
// start asks only for the rest. (Stop, above, leaves nothing.)
TEST_F(QueueTest, TheProgramsEndKeepsTheRunsPartAndTheNextStartContinuesIt) {
    const fs::path file = state_.path() / "queue.ini";
    const fs::path part = saved_ / "slow.flv.part";
    Open();
    // The queue is kept in the file, so it is read again at the next Open().
    dispatcher_->KeepQueueIn(file);
    PressDownload(UrlOf("slow"));
    std::error_code error;
    // Waiting for at least 1024 bytes in the ".part" makes sure the first piece is on disk before
    // the stop.
    ASSERT_TRUE(RunUntil([&] { return UnderWayNow() && fs::file_size(part, error) >= 1024; }));
    // StopAndWait stands for the program's end. Unlike Stop, it leaves the ".part" and its version
    // file in place.
    ASSERT_TRUE(dispatcher_->StopAndWait(std::chrono::seconds(3)));
    EXPECT_EQ(FolderNames(saved_),
              (std::vector<std::string>{"slow.flv.part", "slow.flv.part.validator"}));
    EXPECT_EQ(ReadFile(saved_ / "slow.flv.part.validator"), "\"slow1\"\n");
    const std::uintmax_t kept = fs::file_size(part, error);
    // The file keeps the entry as Downloading, which makes the next start take it up again.
    EXPECT_EQ(LoadQueue(file).Entries().at(0).state, S::Downloading);
    queueWindow_.reset();
    dispatcher_.reset();
    window_.reset();

    // The clip is released before the second start, so the rest comes in one go.
    clips_.Release();
    Open();
    dispatcher_->KeepQueueIn(file);
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    EXPECT_EQ(States(), std::vector<S>{S::Saved});
    // Only the second start sent a range. It starts at the kept size and ends at the last byte,
    // with the ETag as If-Range. If 1024 bytes were kept, the entry is "slow bytes=1024-65535
    // \"slow1\"".
    EXPECT_EQ(clips_.Ranges(),
              std::vector<std::string>{"slow bytes=" + std::to_string(kept) + "-" +
                                       std::to_string(ClipServer::kSlowSize - 1) + " \"slow1\""});
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"slow.flv"});
    // The ".part" and the new bytes together make the whole clip, and the version file is gone.
    EXPECT_EQ(ReadFile(saved_ / "slow.flv"), std::string(ClipServer::kSlowSize, 's'));
}

TEST_F(QueueTest, StopAllEndsTheRunAndStopsEveryWaitingLink) {
    Open();
    PressDownload(UrlOf("slow") + QStringLiteral(" ") + UrlOf("b") + QStringLiteral(" ") +
                  UrlOf("c"));
    ASSERT_TRUE(RunUntil([&] { return UnderWayNow(); }));
    // Stop all comes from the main window's menu.
    window_->HandleEvent({EventKind::Menu, WindowMain, MenuStopAll, EventType::None});
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    EXPECT_EQ(States(), (std::vector<S>{S::Stopped, S::Stopped, S::Stopped}));
    // "b" and "c" are stopped while waiting, so the server is never asked for them.
    EXPECT_EQ(clips_.Asked(), (std::vector<std::string>{"slow"}));
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{});
    // The queue takes links again afterwards.
    PressDownload(UrlOf("d"));
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    EXPECT_EQ(States().back(), S::Saved);
}

TEST_F(QueueTest, AFailedLinkKeepsItsReasonAndCanBeTriedAgain) {
    Open();
    clips_.Missing("gone", true);
    PressDownload(UrlOf("gone") + QStringLiteral(" ") + UrlOf("fine"));
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    ASSERT_EQ(States(), (std::vector<S>{S::Failed, S::Saved}));
    const QueueEntry& failed = dispatcher_->Queue().Entries()[0];
    // The 404 from the server is kept in the entry's reason.
    EXPECT_NE(failed.reason.find("404"), std::string::npos) << failed.reason;
    // The queue window shows the reason beside the state.
    ASSERT_TRUE(queueWindow_->Open());
    ASSERT_EQ(queueWindow_->List()->count(), 2);
    // The row holds the state's text and the reason, and the checks below keep the reason from
    // being said twice.
    EXPECT_TRUE(queueWindow_->List()->item(0)->text().contains(QStringLiteral("неуспешен: ")));
    EXPECT_TRUE(queueWindow_->List()->item(0)->text().contains(QStringLiteral("404")));
    EXPECT_FALSE(queueWindow_->List()->item(0)->text().contains(QStringLiteral("Грешка")))
        << "the state says it failed; the reason is not said twice";

    clips_.Missing("gone", false);
    // Retry works on the selected row, so row 0 is selected first.
    queueWindow_->List()->setCurrentRow(0);
    queueWindow_->HandleEvent(
        {EventKind::Gadget, WindowQueue, GadgetQueueRetry, EventType::LeftUp});
    // The extra check waits until the retried entry has left Waiting, so the test checks it only
    // once it has run again.
    ASSERT_TRUE(RunUntil([&] { return AllEnded() && States()[0] != S::Waiting; }));
    EXPECT_EQ(States(), (std::vector<S>{S::Saved, S::Saved}));
    // A success clears the reason the failure left.
    EXPECT_EQ(dispatcher_->Queue().Entries()[0].reason, "");
    EXPECT_TRUE(fs::exists(saved_ / "gone.flv"));
}

TEST_F(QueueTest, TheQueueWindowMovesUpAndRemovesWaitingEntries) {
    Open();
    PressDownload(UrlOf("slow") + QStringLiteral(" ") + UrlOf("b") + QStringLiteral(" ") +
                  UrlOf("c"));
    ASSERT_TRUE(RunUntil([&] { return UnderWayNow(); }));
    ASSERT_TRUE(queueWindow_->Open());
    QListWidget* list = queueWindow_->List();
    ASSERT_EQ(list->count(), 3);
    list->setCurrentRow(2);
    // Moving row 2 up puts "c" before "b", and the selection moves with it to row 1.
    queueWindow_->HandleEvent({EventKind::Gadget, WindowQueue, GadgetQueueUp, EventType::LeftUp});
    EXPECT_EQ(list->currentRow(), 1) << "the moved entry stays selected";
    // The one under way cannot be removed; a waiting one can.
    list->setCurrentRow(0);
    queueWindow_->HandleEvent(
        {EventKind::Gadget, WindowQueue, GadgetQueueRemove, EventType::LeftUp});
    EXPECT_EQ(list->count(), 3);
    // After the move, row 2 is "b", still waiting, so it is removed.
    list->setCurrentRow(2);
    queueWindow_->HandleEvent(
        {EventKind::Gadget, WindowQueue, GadgetQueueRemove, EventType::LeftUp});
    EXPECT_EQ(list->count(), 2);
    clips_.Release();
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    // "b" was removed and never asked for; "c" ran after "slow".
    EXPECT_EQ(clips_.Asked(), (std::vector<std::string>{"slow", "c"}));
    EXPECT_TRUE(list->item(1)->text().startsWith(QStringLiteral("c \u2014 записан")))
        << list->item(1)->text().toStdString();
    // Its folder opens from the window.
    QString opened;
    // The window's open-folder action is replaced, so the folder is caught here and not opened on
    // the desktop.
    window_->Actions().openFolder = [&](const QString& folder) { opened = folder; };
    list->setCurrentRow(1);
    queueWindow_->HandleEvent(
        {EventKind::Gadget, WindowQueue, GadgetQueueFolder, EventType::LeftUp});
    // The folder is compared as a path, since saveFolder was set with a trailing slash.
    EXPECT_EQ(fs::path(opened.toStdString()), saved_);
}

// A choice is asked when its link's turn comes, not before; closing it
// without a choice skips that link and the next one runs.
TEST_F(QueueTest, AChoiceIsAskedInItsTurnAndCancellingItSkipsTheLink) {
    Open();
    PressDownload(UrlOf("slow") + QStringLiteral(" ") + QString::fromStdString(clips_.TubeUrl()) +
                  QStringLiteral(" ") + UrlOf("after"));
    ASSERT_TRUE(RunUntil([&] { return UnderWayNow(); }));
    // The result is left unchecked. This only pumps events for 300 ms, giving the quality window
    // time to show up too early if it would.
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(Window(WindowQuality), nullptr) << "not before its turn";
    clips_.Release();
    ASSERT_TRUE(RunUntil([] { return Window(WindowQuality) != nullptr; }));
    // While the choice is open, the YouTube link is Reading and the one after it still waits.
    EXPECT_EQ(States(), (std::vector<S>{S::Saved, S::Reading, S::Waiting}));
    // A close request with no gadget (-1) closes the choice without picking a quality.
    window_->HandleEvent({EventKind::CloseRequest, WindowQuality, -1, EventType::None});
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    EXPECT_EQ(States(), (std::vector<S>{S::Saved, S::Skipped, S::Saved}));
    EXPECT_EQ(FolderNames(saved_), (std::vector<std::string>{"after.flv", "slow.flv"}));
}

// The queue window's buttons are painted in the skin, a new one included.
TEST_F(QueueTest, TheQueueWindowsButtonsFollowTheSkin) {
    Open();
    ASSERT_TRUE(queueWindow_->Open());
    // The picture each button should have: the button drawn in its normal state with its caption,
    // on black, at the canvas's size.
    auto expected = [](int gadget) {
        const Canvas* canvas = CanvasGadget(gadget);
        QImage picture(canvas->size(), QImage::Format_RGB32);
        picture.fill(Qt::black);
        DrawButton(picture, ButtonState::Normal, canvas->Caption());
        return picture;
    };
    EXPECT_EQ(CanvasGadget(GadgetQueueStopAll)->Caption(), QStringLiteral("Спри всички"));
    EXPECT_EQ(CanvasGadget(GadgetQueueRetry)->Picture(), expected(GadgetQueueRetry));
    const QImage before = CanvasGadget(GadgetQueueRetry)->Picture();
    // A different skin must change the picture. Each button must then match a fresh drawing in the
    // new skin, so nothing is left from the old one.
    SelectSkin(3);
    RenderSkinImages();
    window_->RepaintSkinned();
    EXPECT_NE(CanvasGadget(GadgetQueueRetry)->Picture(), before);
    for (const int gadget : {GadgetQueueUp, GadgetQueueRemove, GadgetQueueRetry, GadgetQueueFolder,
                             GadgetQueueStopAll})
        EXPECT_EQ(CanvasGadget(gadget)->Picture(), expected(gadget)) << gadget;
}

// Every button shows its whole caption side by side with the others, and
// the list above them is as wide as their row.
TEST_F(QueueTest, TheQueueWindowsButtonsHoldTheirWholeCaptions) {
    Open();
    ASSERT_TRUE(queueWindow_->Open());
    // Captions are measured in the skin's text font, the one the buttons are drawn with.
    const QFontMetrics metrics(SkinFont(FontText));
    int right = 0;
    for (const int gadget : {GadgetQueueUp, GadgetQueueRemove, GadgetQueueRetry, GadgetQueueFolder,
                             GadgetQueueStopAll}) {
        const Canvas* canvas = CanvasGadget(gadget);
        // Each caption must fit in its button with more than 4 pixels to spare.
        EXPECT_GT(canvas->width(), metrics.horizontalAdvance(canvas->Caption()) + 4)
            << canvas->Caption().toStdString();
        EXPECT_GT(canvas->x(), right) << "overlaps the button before it";
        // right is the right edge of the last button checked; each button must start past it.
        right = canvas->x() + canvas->width();
    }
    // The row of buttons must end within the list's right edge and within the window.
    EXPECT_LE(right, Gadget(GadgetQueueList)->x() + Gadget(GadgetQueueList)->width());
    EXPECT_LE(right, Window(WindowQueue)->width());
}

// At start the queue file's runs broken off begin again, saved entries are
// left out, and the file follows every change.
TEST_F(QueueTest, TheQueueFileIsReadAtStartAndWrittenOnEveryChange) {
    const fs::path file = state_.path() / "queue.ini";
    LinkQueue kept;
    // The file is written before Open(), one entry in each of four states.
    for (const auto& [name, state] :
         std::vector<std::pair<std::string, S>>{{"done", S::Saved},
                                                {"broken", S::Downloading},
                                                {"failed", S::Failed},
                                                {"later", S::Waiting}}) {
        QueueEntry entry;
        entry.link = clips_.Url(name);
        entry.state = state;
        kept.Append(entry);
    }
    // SaveQueue writes the file by hand, so the start reads it as it would after an earlier run.
    ASSERT_TRUE(SaveQueue(file, kept));
    Open();
    dispatcher_->KeepQueueIn(file);
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    // "done" is left out and not asked for. "failed" stays Failed without being tried. "broken"
    // and "later" are run.
    EXPECT_EQ(clips_.Asked(), (std::vector<std::string>{"broken", "later"}));
    EXPECT_EQ(States(), (std::vector<S>{S::Saved, S::Failed, S::Saved}));
    // After the run the file matches the queue in memory, so each change reached it.
    EXPECT_EQ(LoadQueue(file), dispatcher_->Queue());
    EXPECT_EQ(LoadQueue(file).Entries()[0].state, S::Saved);
}

TEST_F(QueueTest, TheQueuesEndIsToldWithItsTally) {
    Open();
    QWidget other;
    // Another window is made active, so the main window is not in front when the queue ends.
    other.setGeometry(0, 0, 50, 50);
    other.show();
    ASSERT_TRUE(WaitExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return other.isActiveWindow(); }));
    clips_.Missing("bad", true);
    PressDownload(UrlOf("a") + QStringLiteral(" ") + UrlOf("bad") + QStringLiteral(" ") +
                  UrlOf("b"));
    ASSERT_TRUE(RunUntil([&] { return AllEnded(); }));
    // This gives the notice up to 500 ms to arrive. The count is checked next, so a second notice
    // would also fail.
    RunUntil([&] { return !sent_.empty(); }, 500);
    ASSERT_EQ(sent_.size(), 1u) << "one notice, at the end";
    // The tally counts the two saved links and the one failed.
    EXPECT_EQ(sent_[0], (DesktopNotice{QStringLiteral("Опашката е готова"),
                                       QStringLiteral("2 записани, 1 неуспешни")}));
}

// ---------------------------------------------------------------------------
// One window per user.

TEST(SingleInstance, ASecondClaimFindsTheFirstAndHandsItsLinksOver) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("queue"));
    // The first claim makes the folder and holds the lock.
    std::unique_ptr<WindowInstance> first = WindowInstance::Claim(folder);
    ASSERT_TRUE(first && first->Locked());
    // The folder is made with read, write and search rights for its owner only.
    EXPECT_EQ(QFile::permissions(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    // While the first claim holds, a second one gets nothing back.
    EXPECT_EQ(WindowInstance::Claim(folder), nullptr);

    std::vector<QStringList> taken;
    // The inbox gives the callback each handed-over list, one call per hand-over.
    Inbox inbox(folder, [&](const QStringList& links) { taken.push_back(links); });
    // The spaces around the second link are trimmed when it is taken.
    ASSERT_TRUE(
        HandLinksOver(folder, {QStringLiteral("http://a/1"), QStringLiteral(" http://a/2 ")}));
    // An empty list is still handed over, and it arrives as an empty call.
    ASSERT_TRUE(HandLinksOver(folder, {}));
    ASSERT_TRUE(WaitFor([&] { return taken.size() == 2; }, 8000));
    EXPECT_EQ(taken[0], (QStringList{QStringLiteral("http://a/1"), QStringLiteral("http://a/2")}));
    EXPECT_EQ(taken[1], QStringList());
    // Once read, each hand-over file is removed from the inbox folder, hidden ones included.
    EXPECT_EQ(QDir(InboxFolder(folder)).entryList(QDir::Files | QDir::Hidden), QStringList());

    // Once the first window is gone the next start is the window.
    first.reset();
    // Resetting the first claim frees the lock, so a new claim succeeds.
    EXPECT_NE(WindowInstance::Claim(folder), nullptr);
}

// A lock left by a window that crashed names a process that is gone: the
// next start takes it over.
TEST(SingleInstance, ALockOfAProgramThatIsGoneIsTakenOver) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("queue"));
    ASSERT_TRUE(MakeOwnFolder(folder));
    QProcess gone;
    // The process has ended by the time its pid goes into the lock.
    gone.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 pid = gone.processId() > 0 ? gone.processId() : 999999;
    QFile lock(WindowLockFile(folder));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lock is written by hand: pid, program name and host name, one per line.
    lock.write(QByteArray::number(pid) + "\n" + QCoreApplication::applicationName().toUtf8() +
               "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // The claim takes over the lock, since the pid in it names no running process.
    std::unique_ptr<WindowInstance> claim = WindowInstance::Claim(folder);
    ASSERT_NE(claim, nullptr);
    EXPECT_TRUE(claim->Locked());
}

TEST(SingleInstance, HandOverFilesGiveTheirLinksLineByLine) {
    // Lines are trimmed, including a trailing "\r", and blank lines are dropped. The bytes are
    // read as UTF-8, and empty text gives no links.
    const std::pair<QByteArray, QStringList> cases[] = {
        {"http://a/1\nhttp://a/2\n", {QStringLiteral("http://a/1"), QStringLiteral("http://a/2")}},
        {"\n  http://a/1  \r\n\n", {QStringLiteral("http://a/1")}},
        {"http://a/\xd0\x9a", {QStringLiteral("http://a/\u041a")}},
        {"", {}},
    };
    for (const auto& [text, links] : cases)
        EXPECT_EQ(HandedLinks(text), links) << text.toStdString();
}

} // namespace
} // namespace tarnix
