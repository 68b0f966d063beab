// The Download button in-process: site links start the worker on its own
// thread with the window as its front end, links of no site do nothing, and
// a YouTube link offers the page's qualities in the quality window. The
// sites are a small server on 127.0.0.1.
#include "core/config/lang.hpp"
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/about.hpp"
#include "gui/dispatch.hpp"
#include "gui/mainwindow.hpp"
#include "gui/notice.hpp"
#include "gui/painters.hpp"
#include "gui/quality.hpp"
#include "gui/skins.hpp"
#include "gui/subwindow.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"
#include "support/files.hpp"
#include "support/listening_socket.hpp"
#include "support/raw_server.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace tarnix {
namespace {

using namespace tarnix::test;

namespace fs = std::filesystem;

// An HTTP server on 127.0.0.1 that answers request targets (path and query)
// from a table, 404 for the rest. A target can be held: its answer waits
// until the test releases it.
class SiteServer {
  public:
    SiteServer() {
        thread_ = std::thread([this] { Serve(); });
    }

    ~SiteServer() {
        Release();
        stop_ = true;
        thread_.join();
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(listener_.port()); }
    std::string Url(const std::string& target) const { return "http://" + Host() + target; }

    void Put(const std::string& target, const std::string& body) {
        std::lock_guard lock(mutex_);
        bodies_[target] = body;
    }

    void Hold(const std::string& target) {
        std::lock_guard lock(mutex_);
        held_ = target;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }

    // Whether a request for `target` has arrived (and, when held, waits).
    bool Asked(const std::string& target) {
        std::lock_guard lock(mutex_);
        return std::find(asked_.begin(), asked_.end(), target) != asked_.end();
    }
    std::vector<std::string> AskedTargets() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    void Serve() {
        while (WaitReadable(listener_.fd(), stop_)) {
            const int client = ::accept(listener_.fd(), nullptr, nullptr);
            if (client < 0)
                continue;
            std::istringstream line(ReadHead(client, stop_));
            std::string method;
            std::string target;
            line >> method >> target;
            std::string response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                   "Connection: close\r\n\r\n";
            {
                std::unique_lock lock(mutex_);
                asked_.push_back(target);
                changed_.wait(lock, [&] { return held_ != target || stop_; });
                const auto found = bodies_.find(target);
                if (found != bodies_.end())
                    response = "HTTP/1.1 200 OK\r\nContent-Length: " +
                               std::to_string(found->second.size()) +
                               "\r\nConnection: close\r\n\r\n" + found->second;
            }
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    ListeningSocket listener_{16};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> bodies_;
    std::vector<std::string> asked_;
    std::string held_;
    std::thread thread_;
};

void Click(QWidget* window, QPoint at) {
    Mouse(window->windowHandle(), QEvent::MouseMove, at);
    Mouse(window->windowHandle(), QEvent::MouseButtonPress, at);
    Mouse(window->windowHandle(), QEvent::MouseButtonRelease, at);
}

QImage ButtonPicture(int gadget, ButtonState state) {
    const Canvas* canvas = CanvasGadget(gadget);
    QImage picture(canvas->size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    DrawButton(picture, state, canvas->Caption());
    return picture;
}

QRadioButton* OptionOfSlot(std::size_t slot) {
    return qobject_cast<QRadioButton*>(Gadget(QualityOption(slot)));
}

// The option slots that are enabled, and the checked ones.
std::vector<std::size_t> EnabledSlots() {
    std::vector<std::size_t> found;
    for (std::size_t slot = 0; slot < kQualityCount; ++slot)
        if (OptionOfSlot(slot)->isEnabled())
            found.push_back(slot);
    return found;
}
std::vector<std::size_t> CheckedSlots() {
    std::vector<std::size_t> found;
    for (std::size_t slot = 0; slot < kQualityCount; ++slot)
        if (OptionOfSlot(slot)->isChecked())
            found.push_back(slot);
    return found;
}

// A YouTube page whose format list names `items` ("format|address", in this
// order), percent-encoded as the page carries it.
std::string TubePage(const std::string& title, const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) {
        if (!list.empty())
            list += ',';
        list += item;
    }
    std::string encoded;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const unsigned char c : list) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return "<meta name=\"title\" content=\"" + title + "\">var swf=\"fmt_url_map=" + encoded +
           "&amp;x=1\"";
}

// The window, its dispatcher and a site server, in an empty folder of the
// test's own; downloads are saved into "saved/" without asking.
class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(state_.isValid());
        ASSERT_TRUE(tools_.IsValid());
        saved_ = state_.path() / "saved";
        fs::create_directories(saved_);
        // The mouse away from where a window of an earlier test had it, so
        // that no window opens under it.
        QCursor::setPos(-1000, -1000);
        ClearEvents();
        settings_.saveMode = SaveMode::IntoFolder;
        settings_.saveFolder = saved_.string() + "/";
        settings_.subtitleMode = SubtitleMode::None;
        settings_.conversionEnabled = 0;
    }

    void TearDown() override {
        dispatcher_.reset();
        about_.reset();
        window_.reset();
    }

    // Opens the window with the sites of `hosts` (the real ones by default).
    void Open(const SiteHosts& hosts = RealSiteHosts()) {
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        DownloadEnvironment environment;
        environment.hosts = hosts;
        dispatcher_ = std::make_unique<LinkDispatcher>(*window_, environment);
        window_->show();
        ASSERT_TRUE(WaitFor([this] { return window_->windowHandle()->isExposed(); }));
        QCoreApplication::processEvents();
        ClearEvents();
    }

    // Hosts under which the server stands for Vbox7, or for YouTube.
    SiteHosts ServerAsVbox7() const {
        SiteHosts hosts;
        hosts.vbox7 = "127.0.0.1";
        hosts.vbox7Service = server_.Host();
        return hosts;
    }
    static SiteHosts ServerAsYouTube() {
        SiteHosts hosts;
        hosts.youtube = "127.0.0.1";
        return hosts;
    }

    // Opens the window and presses Download on a page of `silent`, which
    // never answers: the reading is under way when this returns.
    void StartReadingSilentPage(const test::RawServer& silent) {
        Open();
        PressDownload(silent.Url("/never.html"));
        QThread::msleep(200);
        Pump();
        ASSERT_TRUE(dispatcher_->Running());
    }

    // Hands the queued events to the window, as the event loop does.
    void Pump() {
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }

    // Runs the event loop until `condition` holds.
    bool RunUntil(const std::function<bool()>& condition, int limitMs = 10000) {
        return WaitFor(
            [&] {
                Pump();
                return condition();
            },
            limitMs);
    }

    void PressDownload(const std::string& link) {
        window_->findChild<QLineEdit*>()->setText(QString::fromStdString(link));
        window_->HandleEvent({EventKind::Gadget, WindowMain, GadgetDownload, EventType::LeftUp});
    }

    bool Idle() const { return !Gadget(GadgetStop)->isEnabled() && !dispatcher_->Running(); }

    // Presses Download with a YouTube link and waits for the quality window.
    QWidget* OfferQualities(const std::vector<std::string>& items) {
        server_.Put("/watch?v=tube", TubePage("Tube clip", items));
        PressDownload(server_.Url("/watch?v=tube"));
        RunUntil([] { return Window(WindowQuality) != nullptr; });
        return Window(WindowQuality);
    }

    std::string MediaUrl(const std::string& name) const { return server_.Url("/" + name); }

    // The five formats in the order of the known list: 1080p first.
    std::vector<std::string> AllFive() {
        const std::pair<const char*, const char*> formats[] = {
            {"37", "1080.mp4"}, {"22", "720.mp4"}, {"35", "480.flv"},
            {"34", "360.flv"},  {"5", "240.flv"},
        };
        std::vector<std::string> items;
        for (const auto& [format, name] : formats) {
            server_.Put(std::string("/") + name, std::string("media of ") + name);
            items.push_back(std::string(format) + "|" + MediaUrl(name));
        }
        return items;
    }

    FreshWindowState state_;
    ToolsOnlyPath tools_;
    fs::path saved_;
    SiteServer server_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LinkDispatcher> dispatcher_;
    std::unique_ptr<AboutWindow> about_;
};

// ---------------------------------------------------------------------------
// Site links.

struct SiteRun {
    const char* what;
    std::string serviceAnswer; // "%MEDIA%" stands for the media's address
    std::string finalStatus;
    std::vector<std::string> saved;
};

class SiteRunTest : public DispatchTest, public ::testing::WithParamInterface<SiteRun> {};

// The worker runs on its own thread: while the site keeps it waiting the
// window is busy and shows the worker's first status, and the window goes
// on; at the end it is idle with the run's last status.
TEST_P(SiteRunTest, WorkerRunsBesideTheWindowAndEndsIdle) {
    const SiteRun& run = GetParam();
    Open(ServerAsVbox7());
    const std::string media(300 * 1024, 'v');
    server_.Put("/play:clip0001", "<title>Клип едно / VBOX7</title>");
    std::string answer = run.serviceAnswer;
    if (const auto at = answer.find("%MEDIA%"); at != std::string::npos)
        answer.replace(at, 7, server_.Host() + "/media/clip0001");
    server_.Put("/etc/ext.do?key=clip0001", answer);
    server_.Put("/media/clip0001", media);
    server_.Hold("/etc/ext.do?key=clip0001");

    PressDownload(server_.Url("/play:clip0001"));

    // Busy at once, and Download has returned while the worker waits; the
    // link field and Download take links for the queue meanwhile.
    EXPECT_TRUE(dispatcher_->Running());
    EXPECT_TRUE(Gadget(GadgetStop)->isEnabled());
    EXPECT_FALSE(Gadget(GadgetSettings)->isEnabled());
    for (const int gadget : {GadgetLink, GadgetDownload})
        EXPECT_TRUE(Gadget(gadget)->isEnabled()) << gadget;
    ASSERT_TRUE(RunUntil([&] { return server_.Asked("/etc/ext.do?key=clip0001"); }));
    EXPECT_EQ(window_->StatusText(), QStringLiteral("Статус: Подготовка"));
    EXPECT_FALSE(shared_.directMode);

    server_.Release();
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    Pump(); // the run's end, queued by its thread just before it left
    // The reason the readers after the recipe gave follows.
    EXPECT_TRUE(window_->StatusText().startsWith(QString::fromStdString(run.finalStatus)))
        << window_->StatusText().toStdString();
    for (const int gadget : {GadgetLink, GadgetDownload, GadgetSettings})
        EXPECT_TRUE(Gadget(gadget)->isEnabled()) << gadget;
    QImage emptyBar(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    DrawProgressBar(emptyBar, 0, true);
    EXPECT_EQ(CanvasGadget(GadgetProgress)->Picture(), emptyBar);
    EXPECT_EQ(FolderNames(saved_), run.saved);
    if (!run.saved.empty()) {
        EXPECT_EQ(ReadFile(saved_ / run.saved.front()), media);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SiteRunTest,
    ::testing::Values(SiteRun{"Saved",
                              "&flv_addr=%MEDIA%&jpg_addr=x",
                              "Статус: Записано (щракнете за папката)",
                              {"Клип едно.flv"}},
                      SiteRun{"NoMedia", "nothing here", "Грешка при свалянето: ", {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DispatchTest, LinksOfNoSiteStartNothingAndSaySo) {
    Open();
    // Any http or https address is read as a web page; these are none.
    const std::string links[] = {
        "www.vbox7.com/play:abcdefgh", // no "://", no host
        "ftp://example.org/clip.mp4",  "javascript:alert(1)", "http://", "",
    };
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        PressDownload(link);
        Pump();
        EXPECT_FALSE(dispatcher_->Running());
        EXPECT_TRUE(window_->isEnabled());
        EXPECT_EQ(Window(WindowQuality), nullptr);
        EXPECT_FALSE(Gadget(GadgetStop)->isEnabled());
        EXPECT_TRUE(Gadget(GadgetDownload)->isEnabled());
        // An empty field says nothing; any other text is no link of ours.
        EXPECT_EQ(window_->StatusText(),
                  link.empty() ? QStringLiteral("Статус: Свободен")
                               : QStringLiteral("Връзката не е от сайт, който програмата чете."));
        window_->SetStatusText(QStringLiteral("Статус: Свободен"));
    }
}

// With the save dialog: shown on the GUI thread, with the media's filter
// and the title as the suggested name; a file that is there is replaced only
// once the user said yes to the dialog's question.
TEST_F(DispatchTest, SaveDialogAsksBeforeReplacingAFile) {
    std::ofstream("settings.ini") << "[tarnix]\n"; // portable: the dialog opens here
    settings_.saveMode = SaveMode::Ask;
    Open(ServerAsVbox7());
    server_.Put("/play:clip0002", "<title>Второ / VBOX7</title>");
    server_.Put("/etc/ext.do?key=clip0002",
                "&flv_addr=" + server_.Host() + "/media/clip0002&jpg_addr=x");
    server_.Put("/media/clip0002", "new media");
    std::ofstream(saved_ / "mine.flv") << "old file";

    QStringList filters;
    QString suggested;
    bool prompted = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* question = qobject_cast<QMessageBox*>(modal)) {
            prompted = true;
            if (QAbstractButton* yes = question->button(QMessageBox::Yes))
                yes->click();
            else
                question->reject();
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr || !filters.isEmpty())
            return;
        filters = dialog->nameFilters();
        suggested = dialog->selectedFiles().value(0);
        // Typed into the name field, as the user does.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QString::fromStdString((saved_ / "mine.flv").string()));
        // Queued, so that this timer can still answer a question that
        // accepting might ask.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    answer.start(20);

    PressDownload(server_.Url("/play:clip0002"));
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    Pump(); // the run's end, queued by its thread just before it left

    EXPECT_EQ(filters, QStringList{QStringLiteral("FLV Видео (*.flv)")});
    EXPECT_EQ(suggested, QDir::current().absoluteFilePath(QStringLiteral("Второ")));
    EXPECT_TRUE(prompted);
    EXPECT_EQ(ReadFile(saved_ / "mine.flv"), "new media");
    EXPECT_EQ(window_->StatusText(), QStringLiteral("Статус: Записано (щракнете за папката)"));
}

TEST(QtNameFilters, EngineFiltersBecomeQtFilters) {
    const std::pair<std::string, QStringList> cases[] = {
        {"FLV Видео (*.flv)|*.flv", {QStringLiteral("FLV Видео (*.flv)")}},
        {"SRT (*.srt)|*.srt", {QStringLiteral("SRT (*.srt)")}},
        {"AVI Файл", {QStringLiteral("AVI Файл (*)")}},
        {"Text|*.txt;*.log", {QStringLiteral("Text (*.txt *.log)")}},
        {"Media|*.flv|All|*.*", {QStringLiteral("Media (*.flv)"), QStringLiteral("All (*.*)")}},
        {"", {}},
    };
    for (const auto& [filter, expected] : cases)
        EXPECT_EQ(QtNameFilters(filter), expected) << filter;
}

// Asked directly: a full path opens its folder with its name, a bare name
// the current folder in portable mode; cancelling gives the empty text.
TEST_F(DispatchTest, SaveDialogStartsWhereTheSuggestionPoints) {
    std::ofstream("settings.ini") << "[tarnix]\n";
    Open();
    WindowFrontEnd frontEnd(*window_);
    const std::string beside = (saved_ / "clip.srt").string();
    struct Ask {
        std::string suggestion;
        QString folder;
        QString name;
        bool accept;
    };
    const Ask asks[] = {
        {beside, QString::fromStdString(saved_.string()), QStringLiteral("clip.srt"), true},
        {"Клип", QDir::currentPath(), QStringLiteral("Клип"), false},
    };
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.suggestion);
        QString folder;
        QString name;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            answer.stop();
            folder = dialog->directory().absolutePath();
            name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            if (ask.accept)
                static_cast<QDialog*>(dialog)->accept();
            else
                dialog->reject();
        });
        answer.start(20);
        std::string chosen = "unset";
        std::atomic<bool> done = false;
        std::thread worker([&] {
            chosen = frontEnd.AskSavePath("Запази", ask.suggestion, "SRT (*.srt)|*.srt");
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        worker.join();
        EXPECT_EQ(folder, ask.folder);
        EXPECT_EQ(name, ask.name);
        EXPECT_EQ(chosen, ask.accept ? beside : std::string());
    }
}

// Answers the next save dialog: notes the folder it opened in and the name
// it suggested, then accepts it with `typed` in the name field, or cancels
// it when `typed` is empty.
struct DialogAnswer {
    QString folder;
    QString name;
};

std::string AskWithAnswer(WindowFrontEnd& frontEnd, const std::string& suggestion,
                          const QString& typed, DialogAnswer& seen) {
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        answer.stop();
        seen.folder = dialog->directory().absolutePath();
        seen.name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        if (typed.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    answer.start(20);
    std::string chosen = "unset";
    std::atomic<bool> done = false;
    std::thread worker([&] {
        chosen = frontEnd.AskSavePath("Запази", suggestion, "FLV Видео (*.flv)|*.flv");
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    return chosen;
}

// Without a portable settings.ini a bare name opens the user's videos folder
// (from the desktop's user-dirs.dirs); the folder chosen last is where the
// next dialog opens, a cancelled dialog changes nothing, and a full path
// still opens its own folder.
TEST_F(DispatchTest, WithoutPortableSettingsTheDialogOpensInTheVideosFolderAndRemembers) {
    ASSERT_FALSE(fs::exists("settings.ini"));
    const fs::path videos = state_.path() / "Клипове";
    const fs::path chosen = state_.path() / "chosen";
    fs::create_directories(videos);
    fs::create_directories(chosen);
    fs::create_directories("config");
    std::ofstream("config/user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
    const ScopedEnv config("XDG_CONFIG_HOME",
                           QByteArray::fromStdString(fs::absolute("config").string()));
    Open();
    WindowFrontEnd frontEnd(*window_);
    const QString videosFolder = QString::fromStdString(videos.string());
    const QString chosenFolder = QString::fromStdString(chosen.string());
    struct Ask {
        std::string suggestion;
        QString typed; // empty: cancelled
        QString folder;
        QString name;
    };
    const Ask asks[] = {
        {"Клип", QString(), videosFolder, QStringLiteral("Клип")},
        {"Клип", chosenFolder + QStringLiteral("/first.flv"), videosFolder, QStringLiteral("Клип")},
        {"Второ", QString(), chosenFolder, QStringLiteral("Второ")},
        {(saved_ / "clip.srt").string(), QString(), QString::fromStdString(saved_.string()),
         QStringLiteral("clip.srt")},
        {"Трето", QString(), chosenFolder, QStringLiteral("Трето")},
    };
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.suggestion);
        DialogAnswer seen;
        const std::string result = AskWithAnswer(frontEnd, ask.suggestion, ask.typed, seen);
        EXPECT_EQ(seen.folder, ask.folder);
        EXPECT_EQ(seen.name, ask.name);
        EXPECT_EQ(result, ask.typed.toStdString());
    }

    // Another run (a new window front end) starts in the videos folder again.
    WindowFrontEnd nextRun(*window_);
    DialogAnswer seen;
    AskWithAnswer(nextRun, "Клип", QString(), seen);
    EXPECT_EQ(seen.folder, videosFolder);
}

// ---------------------------------------------------------------------------
// The desktop notice at the end of a run.

struct NoticeRun {
    const char* what;
    bool saved;  // the site gives the media, or nothing
    bool active; // the main window is in front when the run ends
    std::vector<DesktopNotice> sent;
};

void PrintTo(const NoticeRun& row, std::ostream* out) {
    *out << row.what;
}

class NoticeTest : public DispatchTest, public ::testing::WithParamInterface<NoticeRun> {};

TEST_P(NoticeTest, RunEndingBehindOtherWindowsIsToldOnTheDesktop) {
    const NoticeRun& run = GetParam();
    Open(ServerAsVbox7());
    std::vector<DesktopNotice> sent;
    dispatcher_->SetNoticeSender([&sent](const DesktopNotice& notice) { sent.push_back(notice); });
    server_.Put("/play:clip0001", "<title>Клип едно / VBOX7</title>");
    server_.Put("/etc/ext.do?key=clip0001",
                run.saved ? "&flv_addr=" + server_.Host() + "/media/clip0001&jpg_addr=x"
                          : std::string("nothing here"));
    server_.Put("/media/clip0001", "media");

    QWidget other;
    other.setGeometry(0, 0, 50, 50);
    other.show();
    ASSERT_TRUE(WaitExposed(&other));
    QWidget* front = run.active ? static_cast<QWidget*>(window_.get()) : &other;
    front->activateWindow();
    ASSERT_TRUE(WaitFor([front] { return front->isActiveWindow(); }));
    ASSERT_EQ(window_->isActiveWindow(), run.active);

    PressDownload(server_.Url("/play:clip0001"));
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    // The end of the run reaches the GUI thread as a queued call.
    RunUntil([&] { return !sent.empty(); }, 300);
    ASSERT_EQ(sent.size(), run.sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].title, run.sent[i].title);
        // The reason the readers after the recipe gave follows.
        EXPECT_TRUE(sent[i].body.startsWith(run.sent[i].body)) << sent[i].body.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, NoticeTest,
                         ::testing::Values(NoticeRun{"SavedWhileAway",
                                                     true,
                                                     false,
                                                     {{QStringLiteral("Клипът е записан"),
                                                       QStringLiteral("Клип едно.flv")}}},
                                           NoticeRun{"FailedWhileAway",
                                                     false,
                                                     false,
                                                     {{QStringLiteral("Клипът не беше свален"),
                                                       QStringLiteral("Грешка при свалянето: ")}}},
                                           NoticeRun{"SavedInFront", true, true, {}},
                                           NoticeRun{"FailedInFront", false, true, {}}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// The quality window.

TEST_F(DispatchTest, AllFiveQualitiesOfferedWith240pSelected) {
    Open(ServerAsYouTube());
    QWidget* quality = OfferQualities(AllFive());
    ASSERT_NE(quality, nullptr);

    EXPECT_FALSE(window_->isEnabled());
    EXPECT_TRUE(quality->isVisible());
    EXPECT_TRUE(quality->isEnabled());
    // Two columns as wide as the longest label needs (at least 80), 10 apart.
    int column = 80;
    int row = 20;
    for (std::size_t slot = 0; slot < kQualityCount; ++slot) {
        column = std::max(column, Gadget(QualityOption(slot))->sizeHint().width());
        row = std::max(row, Gadget(QualityOption(slot))->sizeHint().height());
    }
    const int width = std::max(190, 10 + column + 10 + column + 10);
    const int right = width - 190; // how far the buttons moved with the right edge
    EXPECT_EQ(quality->size(), QSize(width, 135));
    EXPECT_EQ(quality->windowTitle(), QStringLiteral("Select Quality"));
    const Qt::WindowFlags flags = quality->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(quality->windowHandle()->transientParent(), window_->windowHandle());
    EXPECT_EQ(quality->geometry().topLeft(),
              window_->geometry().topLeft() + QPoint((361 - width) / 2, (170 - 135) / 2));

    const int second = 10 + column + 10;
    const std::tuple<int, QRect, QString> controls[] = {
        {GadgetQuality240, {10, 10, column, row}, QStringLiteral("240p")},
        {GadgetQuality360, {second, 10, column, row}, QStringLiteral("360p")},
        {GadgetQuality480, {10, 40, column, row}, QStringLiteral("480p")},
        {GadgetQuality720, {second, 40, column, row}, QStringLiteral("720p (HD)")},
        {GadgetQuality1080, {10, 70, column, row}, QStringLiteral("1080p (HD)")},
        {GadgetQualityOk, {110 + right, 100, 70, 25}, QStringLiteral("OK")},
        {GadgetQualityCancel, {30 + right, 100, 70, 25}, QStringLiteral("Отказ")},
    };
    for (const auto& [gadget, place, text] : controls) {
        QWidget* control = Gadget(gadget);
        ASSERT_NE(control, nullptr) << gadget;
        EXPECT_EQ(control->parentWidget(), quality) << gadget;
        EXPECT_EQ(control->geometry(), place) << gadget;
        EXPECT_EQ(GadgetWindow(gadget), WindowQuality) << gadget;
        if (auto* option = qobject_cast<QRadioButton*>(control)) {
            EXPECT_EQ(option->text(), text);
        } else {
            EXPECT_EQ(CanvasGadget(gadget)->Caption(), text);
        }
    }
    EXPECT_EQ(EnabledSlots(), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(CheckedSlots(), std::vector<std::size_t>{0});
    EXPECT_EQ(CanvasGadget(GadgetQualityOk)->Picture(),
              ButtonPicture(GadgetQualityOk, ButtonState::Normal));
    EXPECT_EQ(CanvasGadget(GadgetQualityCancel)->Picture(),
              ButtonPicture(GadgetQualityCancel, ButtonState::Normal));

    // OK as the user clicks it: 240p is downloaded under the unchanged
    // extension, with the main window back and the quality window gone.
    Click(quality, Gadget(GadgetQualityOk)->geometry().center());
    Pump();
    EXPECT_EQ(Window(WindowQuality), nullptr);
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_TRUE(Gadget(GadgetStop)->isEnabled());
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"Tube clip.flv"});
    EXPECT_EQ(ReadFile(saved_ / "Tube clip.flv"), "media of 240.flv");
    EXPECT_FALSE(shared_.directMode);
}

TEST_F(DispatchTest, Choosing720pDownloadsItAsMp4) {
    Open(ServerAsYouTube());
    QWidget* quality = OfferQualities(AllFive());
    ASSERT_NE(quality, nullptr);

    Click(quality,
          Gadget(QualityOption(3))->geometry().topLeft() + QPoint(10, 10)); // on the 720p option
    EXPECT_EQ(CheckedSlots(), std::vector<std::size_t>{3});
    server_.Hold("/720.mp4");
    window_->HandleEvent({EventKind::Gadget, WindowQuality, GadgetQualityOk, EventType::LeftUp});

    // What the worker was given, read while it waits for the media.
    ASSERT_TRUE(RunUntil([&] { return server_.Asked("/720.mp4"); }));
    EXPECT_EQ(shared_.chosen.address, MediaUrl("720.mp4"));
    EXPECT_EQ(shared_.mediaExtension, "mp4");
    EXPECT_TRUE(shared_.directMode);
    server_.Release();
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"Tube clip.mp4"});
    EXPECT_EQ(ReadFile(saved_ / "Tube clip.mp4"), "media of 720.mp4");
}

struct Dismissal {
    const char* what;
    std::function<void(QWidget* quality)> dismiss;
};

class DismissTest : public DispatchTest, public ::testing::WithParamInterface<Dismissal> {};

TEST_P(DismissTest, ChangesNothingAndStartsNothing) {
    Open(ServerAsYouTube());
    shared_.chosen.address = "http://earlier.example/clip.flv";
    shared_.mediaExtension = "flv";
    shared_.directMode = false;
    QWidget* quality = OfferQualities(AllFive());
    ASSERT_NE(quality, nullptr);
    Click(quality, Gadget(QualityOption(3))->geometry().topLeft() +
                       QPoint(10, 10)); // 720p chosen, then dismissed

    GetParam().dismiss(quality);
    Pump();

    EXPECT_EQ(Window(WindowQuality), nullptr);
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_FALSE(dispatcher_->Running());
    EXPECT_FALSE(Gadget(GadgetStop)->isEnabled());
    EXPECT_EQ(shared_.chosen.address, "http://earlier.example/clip.flv");
    EXPECT_EQ(shared_.mediaExtension, "flv");
    EXPECT_FALSE(shared_.directMode);
    EXPECT_EQ(server_.AskedTargets(), std::vector<std::string>{"/watch?v=tube"});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DismissTest,
    ::testing::Values(Dismissal{"Cancel",
                                [](QWidget* quality) {
                                    Click(quality,
                                          Gadget(GadgetQualityCancel)->geometry().center());
                                }},
                      Dismissal{"CloseBox",
                                [](QWidget* quality) {
                                    QCloseEvent request;
                                    QCoreApplication::sendEvent(quality->windowHandle(), &request);
                                }},
                      Dismissal{"Escape",
                                [](QWidget* quality) {
                                    // Pressed on the option that has the focus.
                                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape,
                                                     Qt::NoModifier);
                                    QWidget* focus = quality->findChild<QRadioButton*>();
                                    QCoreApplication::sendEvent(focus, &escape);
                                }}),
    [](const auto& info) { return std::string(info.param.what); });

struct ListCase {
    const char* what;
    std::vector<std::string> items;
    std::vector<std::size_t> enabled;
    std::vector<std::size_t> checked;
};

class ListTest : public DispatchTest, public ::testing::WithParamInterface<ListCase> {};

// Which options a list enables and which ends selected; OK stays disabled
// while no option is enabled, and pressing it then does nothing.
TEST_P(ListTest, OptionsFollowTheList) {
    const ListCase& row = GetParam();
    Open(ServerAsYouTube());
    ASSERT_NE(OfferQualities(row.items), nullptr);

    EXPECT_EQ(EnabledSlots(), row.enabled);
    EXPECT_EQ(CheckedSlots(), row.checked);
    const bool offered = !row.enabled.empty();
    EXPECT_EQ(Gadget(GadgetQualityOk)->isEnabled(), offered);
    EXPECT_EQ(
        CanvasGadget(GadgetQualityOk)->Picture(),
        ButtonPicture(GadgetQualityOk, offered ? ButtonState::Normal : ButtonState::Disabled));
    if (!offered) {
        Click(Window(WindowQuality), Gadget(GadgetQualityOk)->geometry().center());
        window_->HandleEvent(
            {EventKind::Gadget, WindowQuality, GadgetQualityOk, EventType::LeftUp});
        Pump();
        EXPECT_NE(Window(WindowQuality), nullptr);
        EXPECT_FALSE(dispatcher_->Running());
        EXPECT_FALSE(shared_.directMode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListTest,
    ::testing::Values(ListCase{"EmptyAddress", {"22|"}, {3}, {3}},
                      ListCase{
                          "LastKnownFormatSelected", {"34|a", "5|b", "18|c", "34|d"}, {0, 1}, {1}},
                      ListCase{"UnknownFormatsOnly", {"18|a", "43|b"}, {}, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DispatchTest, PagesWithoutAListOfferNothing) {
    Open(ServerAsYouTube());
    server_.Put("/watch?v=empty", "<p>fmt_url_map=&amp;x=1</p>");
    const std::string links[] = {server_.Url("/watch?v=empty"), server_.Url("/watch?v=missing")};
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        PressDownload(link);
        EXPECT_TRUE(Gadget(GadgetStop)->isEnabled()) << "busy while the page is read";
        ASSERT_TRUE(RunUntil([&] { return Idle(); }));
        EXPECT_TRUE(window_->isEnabled());
        EXPECT_EQ(Window(WindowQuality), nullptr);
        EXPECT_TRUE(Gadget(GadgetDownload)->isEnabled());
    }
}

// A YouTube page that never answers: Stop (here as at Close) ends its reading
// at once, and the window takes input again with nothing offered.
TEST_F(DispatchTest, StopEndsTheReadingOfAQualityList) {
    test::RawServer silent("", true);
    Open(ServerAsYouTube());
    PressDownload(silent.Url("/watch?v=slow"));
    QThread::msleep(200);
    ASSERT_TRUE(dispatcher_->Running()) << "the page is still being read";
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(dispatcher_->StopAndWait(std::chrono::seconds(3)));
    EXPECT_LT(timer.elapsed(), 500);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }, 2000));
    EXPECT_EQ(Window(WindowQuality), nullptr);
    EXPECT_FALSE(shared_.stop.Requested()) << "the next run starts unstopped";
}

// While a page that never answers is read, the window goes on as during a
// download: Stop is there, the link field and Download take links for the
// queue (no second reading starts), and the status line names the host
// being read.
TEST_F(DispatchTest, TheWindowStaysResponsiveWhileAPageIsRead) {
    test::RawServer silent("", true);
    ASSERT_NO_FATAL_FAILURE(StartReadingSilentPage(silent));
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_TRUE(Gadget(GadgetStop)->isEnabled());
    EXPECT_FALSE(Gadget(GadgetSettings)->isEnabled());
    for (const int gadget : {GadgetLink, GadgetDownload})
        EXPECT_TRUE(Gadget(gadget)->isEnabled()) << gadget;
    EXPECT_EQ(window_->StatusText(), QStringLiteral("Статус: Четене на 127.0.0.1"));
    EXPECT_TRUE(dispatcher_->StopAndWait(std::chrono::seconds(3)));
}

struct StoppedRun {
    const char* what;
    bool download; // a site's clip whose media never comes; else a page never read
};

class StopTest : public DispatchTest, public ::testing::WithParamInterface<StoppedRun> {};

// Whatever Stop ends, the status line says "Stopped" within a second, with
// the window taking input again, and turns idle two seconds later.
TEST_P(StopTest, StopSaysStoppedThenIdle) {
    test::RawServer silent("", true);
    if (GetParam().download) {
        Open(ServerAsVbox7());
        server_.Put("/play:stop0001", "<title>Спрян / VBOX7</title>");
        server_.Put("/etc/ext.do?key=stop0001",
                    "&flv_addr=127.0.0.1:" + std::to_string(silent.port()) + "/clip&jpg_addr=x");
        PressDownload(server_.Url("/play:stop0001"));
        ASSERT_TRUE(RunUntil([&] { return server_.Asked("/etc/ext.do?key=stop0001"); }));
    } else {
        Open();
        PressDownload(silent.Url("/never.html"));
    }
    QThread::msleep(200);
    Pump();
    ASSERT_TRUE(dispatcher_->Running());
    ASSERT_TRUE(Gadget(GadgetStop)->isEnabled());

    // The mouse on Stop, as the user clicks it.
    QElapsedTimer timer;
    timer.start();
    Click(window_.get(), Gadget(GadgetStop)->geometry().center());
    ASSERT_TRUE(RunUntil(
        [&] { return Idle() && window_->StatusText() == QStringLiteral("Статус: Спряно"); }, 1000))
        << window_->StatusText().toStdString();
    EXPECT_LT(timer.elapsed(), 1000);
    for (const int gadget : {GadgetLink, GadgetDownload, GadgetSettings})
        EXPECT_TRUE(Gadget(gadget)->isEnabled()) << gadget;
    EXPECT_EQ(Window(WindowQuality), nullptr);
    EXPECT_TRUE(FolderNames(saved_).empty());

    timer.restart();
    ASSERT_TRUE(RunUntil(
        [&] { return window_->StatusText() == QStringLiteral("Статус: Свободен"); }, 4000));
    EXPECT_GE(timer.elapsed(), 1500);
}

INSTANTIATE_TEST_SUITE_P(Runs, StopTest,
                         ::testing::Values(StoppedRun{"ReadingAPage", false},
                                           StoppedRun{"Downloading", true}),
                         [](const auto& info) { return std::string(info.param.what); });

struct CloseWay {
    const char* what;
    std::function<void(QWidget* window)> close;
};

class CloseWhileReadingTest : public DispatchTest,
                              public ::testing::WithParamInterface<CloseWay> {};

// Closing the window while a page that never answers is read ends the
// program's loop, and the reading with it within a second.
TEST_P(CloseWhileReadingTest, EndsTheLoopAndTheReading) {
    test::RawServer silent("", true);
    ASSERT_NO_FATAL_FAILURE(StartReadingSilentPage(silent));

    GetParam().close(window_.get());
    ASSERT_TRUE(RunUntil([&] { return window_->QuitRequested(); }, 1000));
    // What the program does once its loop has ended.
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(dispatcher_->StopAndWait(std::chrono::seconds(4)));
    EXPECT_LT(timer.elapsed(), 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseWhileReadingTest,
    ::testing::Values(CloseWay{"CloseBox",
                               [](QWidget* window) {
                                   Click(window, Gadget(GadgetClose)->geometry().center());
                               }},
                      // Alt+F4, or the desktop's own close.
                      CloseWay{"WindowSystem",
                               [](QWidget* window) {
                                   QCloseEvent request;
                                   QCoreApplication::sendEvent(window->windowHandle(), &request);
                               }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DispatchTest, QualityButtonsPaintTheirStates) {
    Open(ServerAsYouTube());
    ASSERT_NE(OfferQualities(AllFive()), nullptr);
    const std::pair<EventType, ButtonState> steps[] = {
        {EventType::MouseEnter, ButtonState::Hover},
        {EventType::LeftDown, ButtonState::Pressed},
        {EventType::MouseLeave, ButtonState::Normal},
    };
    for (const int gadget : {GadgetQualityOk, GadgetQualityCancel}) {
        for (const auto& [type, state] : steps) {
            window_->HandleEvent({EventKind::Gadget, WindowQuality, gadget, type});
            EXPECT_EQ(CanvasGadget(gadget)->Picture(), ButtonPicture(gadget, state))
                << gadget << " " << static_cast<int>(type);
        }
    }
    EXPECT_NE(Window(WindowQuality), nullptr);
}

// Once the quality window has been open, the frame procedure moves it and
// the About window by their top rows.
TEST_F(DispatchTest, SubWindowsMoveByTheirTopRowsFromTheFirstQualityWindowOn) {
    Open(ServerAsYouTube());
    about_ = std::make_unique<AboutWindow>(*window_);
    QWidget* quality = OfferQualities(AllFive());
    ASSERT_NE(quality, nullptr);
    EXPECT_TRUE(SubWindowsServedByFrameProcedure());

    auto drag = [](QWidget* window, QPoint from) {
        const QPoint start = window->pos();
        QWindow* handle = window->windowHandle();
        Mouse(handle, QEvent::MouseMove, from);
        Mouse(handle, QEvent::MouseButtonPress, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(30, 20)),
                         QPointF(from + QPoint(30, 20)),
                         QPointF(handle->mapToGlobal(from + QPoint(30, 20))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        const QPoint moved = window->pos() - start;
        Mouse(handle, QEvent::MouseButtonRelease, from + QPoint(30, 20) - moved);
        return moved;
    };
    EXPECT_EQ(drag(quality, QPoint(150, 5)), QPoint(30, 20));
    EXPECT_EQ(drag(quality, QPoint(150, 95)), QPoint(0, 0)) << "below the top rows";

    QCloseEvent request;
    QCoreApplication::sendEvent(quality->windowHandle(), &request);
    Pump();
    window_->HandleEvent({EventKind::Menu, WindowMain, MenuAbout, EventType::None});
    QWidget* about = Window(WindowAbout);
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(WaitFor([about] { return about->windowHandle()->isExposed(); }));
    EXPECT_EQ(drag(about, QPoint(100, 5)), QPoint(30, 20));
}

// ---------------------------------------------------------------------------
// What the status line tells, and the keys of the link field.

// Every failure names its reason in the status line, as the notice does.
TEST_F(DispatchTest, TheStatusLineNamesWhyADownloadFailed) {
    Open(ServerAsVbox7());
    server_.Put("/play:gone0001", "<title>Няма го / VBOX7</title>");
    server_.Put("/etc/ext.do?key=gone0001",
                "&flv_addr=" + server_.Host() + "/missing/gone0001&jpg_addr=x");
    PressDownload(server_.Url("/play:gone0001"));
    ASSERT_TRUE(RunUntil([&] { return Idle() && window_->StatusText().contains("404"); }))
        << window_->StatusText().toStdString();
    EXPECT_EQ(window_->StatusText(), QStringLiteral("Сървърът отказа (404)."));
    EXPECT_TRUE(window_->SavedFile().isEmpty());
}

// Enter and the keypad's Enter in the link field press Download; a click on
// the status line afterwards opens the saved file's folder.
TEST_F(DispatchTest, EnterInTheLinkFieldDownloadsAndTheStatusOpensTheFolder) {
    Open(ServerAsVbox7());
    QStringList opened;
    window_->Actions().openFolder = [&](const QString& folder) { opened << folder; };
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                              {Qt::Key_Enter, Qt::KeypadModifier}};
    int round = 0;
    for (const auto& [key, modifiers] : keys) {
        const std::string id = "entr000" + std::to_string(++round);
        server_.Put("/play:" + id, "<title>Клип " + std::to_string(round) + " / VBOX7</title>");
        server_.Put("/etc/ext.do?key=" + id,
                    "&flv_addr=" + server_.Host() + "/media/" + id + "&jpg_addr=x");
        server_.Put("/media/" + id, "media " + id);
        auto* field = window_->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(server_.Url("/play:" + id)));
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(field, &press);
        ASSERT_TRUE(RunUntil([&] { return server_.Asked("/media/" + id); })) << round;
        ASSERT_TRUE(RunUntil([&] { return Idle() && !window_->SavedFile().isEmpty(); }));
        // The second run begins as the first: the media's own "flv".
        const fs::path file = window_->SavedFile().toStdString();
        EXPECT_EQ(file.parent_path(), saved_);
        EXPECT_EQ(file.filename(), "Клип " + std::to_string(round) + ".flv");
        EXPECT_EQ(ReadFile(file), "media " + id);
        window_->StatusClicked();
        ASSERT_EQ(opened.size(), round);
        EXPECT_EQ(fs::path(opened.back().toStdString()), saved_);
    }
}

// While the transfer runs the status line shows the speed and the time left
// beside the sizes, as tarnixget's live line does.
TEST_F(DispatchTest, SpeedAndTimeLeftShowWhileDownloading) {
    Open(ServerAsVbox7());
    WindowFrontEnd front(*window_);
    std::int64_t written = 0;
    const std::int64_t total = 10 * 1024 * 1024;
    for (int step = 0; step < 6; ++step) {
        written += 512 * 1024;
        front.TransferProgress(written, total);
        front.SetStatus(DownloadingStatus(written, total));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string status = window_->StatusText().toStdString();
    EXPECT_TRUE(status.starts_with("Статус: Сваляне (3.00 MB / 10.00 MB)")) << status;
    EXPECT_NE(status.find("/s, остават "), std::string::npos) << status;
    // Only the transfer's own status carries them.
    front.SetStatus("Статус: Конвертиране");
    EXPECT_EQ(window_->StatusText(), QStringLiteral("Статус: Конвертиране"));
}

// The quality window's labels are never cut, whatever the font's size.
TEST_F(DispatchTest, QualityLabelsFitAtALargeFont) {
    QFont large = QApplication::font();
    const QFont saved = large;
    large.setPointSize(large.pointSize() * 2);
    QApplication::setFont(large);
    Open(ServerAsYouTube());
    QWidget* quality = OfferQualities(AllFive());
    ASSERT_NE(quality, nullptr);
    for (QRadioButton* option : quality->findChildren<QRadioButton*>()) {
        EXPECT_GE(option->width(), option->sizeHint().width()) << option->text().toStdString();
        EXPECT_LE(option->geometry().right(), quality->width()) << option->text().toStdString();
    }
    // Cancel keeps its place from the right edge.
    EXPECT_EQ(Gadget(GadgetQualityCancel)->geometry().right(), quality->width() - 91);
    Click(quality, Gadget(GadgetQualityCancel)->geometry().center());
    Pump();
    EXPECT_EQ(Window(WindowQuality), nullptr);
    QApplication::setFont(saved);
}

} // namespace
} // namespace tarnix
