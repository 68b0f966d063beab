// Links read before the run in the window: several choices are offered in
// the "Select Quality" window as a list, a lone choice starts at once, a
// page without a video says why, and a pasted HLS stream is fetched by the
// stream engine with its progress in the status line. The pages are served
// by a small server on 127.0.0.1; yt-dlp is never found (PATH holds only
// ffmpeg and ffprobe), so no reading leaves this machine.
#include "core/config/lang.hpp"
#include "core/config/settings.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/run/download.hpp"
#include "gui/dispatch.hpp"
#include "gui/mainwindow.hpp"
#include "gui/quality.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"
#include "support/files.hpp"
#include "support/local_server.hpp"
#ifndef _WIN32
#include "support/listening_socket.hpp"
#include "support/raw_server.hpp"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <tuple>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace tarnix {
namespace {

using namespace tarnix::test;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// What the options say.

// ---------------------------------------------------------------------------
// The window with a site of pages and media.

// Pages and files by path with their types; a path can be held, its answer
// waiting until the test releases it.
class PageServer {
  public:
    PageServer() {
        site_.server.Get(".*",
                         [this](const httplib::Request& request, httplib::Response& response) {
                             Answer(request.path, response);
                         });
        site_.Start();
    }
    ~PageServer() { Release(); }

    std::string Url(const std::string& path) const { return site_.Url(path); }

    void Put(const std::string& path, const std::string& body, const std::string& type) {
        std::lock_guard lock(mutex_);
        files_[path] = {body, type};
    }
    void Hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_ = path;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    bool Asked(const std::string& path) {
        std::lock_guard lock(mutex_);
        return asked_.contains(path);
    }
    std::set<std::string> AskedPaths() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    struct File {
        std::string body;
        std::string type;
    };

    void Answer(const std::string& path, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        asked_.insert(path);
        changed_.wait(lock, [&] { return held_ != path; });
        const auto found = files_.find(path);
        if (found == files_.end()) {
            response.status = 404;
            return;
        }
        response.set_content(found->second.body, found->second.type);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, File> files_;
    std::set<std::string> asked_;
    std::string held_;
    LocalServer site_; // last: stopped, its handlers done, before the rest goes
};

// A page whose <video> offers `sources` ("address|height|type").
std::string VideoPage(const std::string& title, const std::vector<std::string>& sources) {
    std::string page =
        "<!doctype html><html><head><title>" + title + "</title></head><body><video controls>";
    for (const std::string& source : sources) {
        const auto first = source.find('|');
        const auto second = source.find('|', first + 1);
        page += "<source src=\"" + source.substr(0, first) + "\" size=\"" +
                source.substr(first + 1, second - first - 1) + "\" type=\"" +
                source.substr(second + 1) + "\">";
    }
    return page + "</video></body></html>";
}

QRadioButton* ChoiceOptionAt(std::size_t index) {
    return qobject_cast<QRadioButton*>(Gadget(ChoiceOption(index)));
}

// The texts of the offered options, and the indexes of the checked ones.
std::vector<std::string> OptionTexts(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t index = 0; index < count; ++index)
        texts.push_back(ChoiceOptionAt(index)->text().toStdString());
    return texts;
}
std::vector<std::size_t> CheckedChoices(std::size_t count) {
    std::vector<std::size_t> checked;
    for (std::size_t index = 0; index < count; ++index)
        if (ChoiceOptionAt(index)->isChecked())
            checked.push_back(index);
    return checked;
}

void Click(QWidget* window, QPoint at) {
    Mouse(window->windowHandle(), QEvent::MouseMove, at);
    Mouse(window->windowHandle(), QEvent::MouseButtonPress, at);
    Mouse(window->windowHandle(), QEvent::MouseButtonRelease, at);
}

// Where the centre of an option lies in the window's coordinates.
QPoint OptionCentre(QWidget* window, std::size_t index) {
    QRadioButton* option = ChoiceOptionAt(index);
    return option->mapTo(window, QPoint(10, option->height() / 2));
}

// Whether the whole of an option shows in its scrolling area.
bool OptionInView(std::size_t index) {
    QRadioButton* option = ChoiceOptionAt(index);
    auto* area = option->window()->findChild<QScrollArea*>();
    const QRect shown(option->mapTo(area->viewport(), QPoint(0, 0)), option->size());
    return area->viewport()->rect().contains(shown);
}

class ChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(state_.isValid());
        saved_ = state_.path() / "saved";
        fs::create_directories(saved_);
        // Only ffmpeg and ffprobe on the PATH: an installed yt-dlp is never
        // asked about these local pages.
        const fs::path tools = state_.path() / "tools";
        fs::create_directories(tools);
#ifndef _WIN32
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            const std::string found = FindProgram(tool);
            if (!found.empty())
                fs::create_symlink(found, tools / tool);
        }
#endif
        // (Windows finds the converter beside the test program first.)
        path_ = std::make_unique<ScopedEnv>("PATH", QByteArray::fromStdString(tools.string()));
        ASSERT_TRUE(FindProgram("yt-dlp").empty());
        QCursor::setPos(-1000, -1000);
        ClearEvents();
        settings_.saveMode = SaveMode::IntoFolder;
        settings_.saveFolder = saved_.string() + "/";
        settings_.subtitleMode = SubtitleMode::None;
        settings_.conversionEnabled = 0;
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        dispatcher_ = std::make_unique<LinkDispatcher>(*window_);
        window_->show();
        ASSERT_TRUE(WaitExposed(window_.get()));
        QCoreApplication::processEvents();
        ClearEvents();
    }

    void TearDown() override {
        server_.Release();
        dispatcher_.reset();
        window_.reset();
    }

    void Pump() {
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }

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

    bool Idle() const {
        return !Gadget(GadgetStop)->isEnabled() && !dispatcher_->Running();
    }

    // Presses Download on a page and waits for the choice window.
    QWidget* OfferPage(const std::string& path) {
        PressDownload(server_.Url(path));
        RunUntil([] { return Window(WindowQuality) != nullptr; });
        return Window(WindowQuality);
    }

    // Waits for the end of the run, its last status included.
    bool RunEnds() {
        if (!RunUntil([&] { return Idle(); }, 30000))
            return false;
        Pump();
        return true;
    }

    FreshWindowState state_;
    std::unique_ptr<ScopedEnv> path_;
    fs::path saved_;
    PageServer server_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LinkDispatcher> dispatcher_;
};

constexpr const char* kSaved = "Статус: Записано (щракнете за папката)";

// Three sizes of one clip: the same window as the quality window, one option
// per size, the best selected; the second picked by the mouse is the one
// downloaded, under the page's title.
TEST_F(ChoiceTest, SeveralChoicesAreOfferedAndThePickedOneDownloaded) {
    server_.Put("/clip.html",
                VideoPage("Три размера", {"/v/720.mp4|720|video/mp4", "/v/480.mp4|480|video/mp4",
                                          "/v/360.webm|360|video/webm"}),
                "text/html; charset=utf-8");
    for (const char* size : {"720.mp4", "480.mp4", "360.webm"})
        server_.Put(std::string("/v/") + size, std::string("media of ") + size, "video/mp4");

    QWidget* choices = OfferPage("/clip.html");
    ASSERT_NE(choices, nullptr);
    EXPECT_TRUE(choices->isVisible());
    EXPECT_FALSE(window_->isEnabled());
    EXPECT_EQ(choices->windowTitle(), QStringLiteral("Избор на качество"));
    EXPECT_EQ(choices->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(choices->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(choices->windowHandle()->transientParent(), window_->windowHandle());
    // Two rows keep the quality window's height; its columns take the
    // labels' width, the buttons stay at its bottom right.
    EXPECT_EQ(choices->height(), 135);
    EXPECT_GE(choices->width(), 190);
    EXPECT_EQ(Gadget(GadgetQualityOk)->geometry(), QRect(choices->width() - 80, 100, 70, 25));
    EXPECT_EQ(Gadget(GadgetQualityCancel)->geometry(), QRect(choices->width() - 160, 100, 70, 25));
    EXPECT_EQ(CanvasGadget(GadgetQualityCancel)->Caption(), QStringLiteral("Отказ"));
    EXPECT_EQ(OptionTexts(3), (std::vector<std::string>{"720p MP4", "480p MP4", "360p WebM"}));
    EXPECT_EQ(CheckedChoices(3), std::vector<std::size_t>{0});
    // The five slots of the YouTube form are not there.
    EXPECT_EQ(Gadget(QualityOption(0)), nullptr);
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_TRUE(OptionInView(index)) << index;
        EXPECT_LE(ChoiceOptionAt(index)->mapTo(choices, QPoint(0, 0)).y() +
                      ChoiceOptionAt(index)->height(),
                  Gadget(GadgetQualityOk)->y())
            << index;
    }

    Click(choices, OptionCentre(choices, 1));
    EXPECT_EQ(CheckedChoices(3), std::vector<std::size_t>{1});
    Click(choices, Gadget(GadgetQualityOk)->geometry().center());
    Pump();
    EXPECT_EQ(Window(WindowQuality), nullptr);
    EXPECT_TRUE(window_->isEnabled());
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"Три размера.mp4"});
    EXPECT_EQ(ReadFile(saved_ / Utf8Path("Три размера.mp4")), "media of 480.mp4");
    EXPECT_FALSE(server_.Asked("/v/720.mp4"));
    EXPECT_EQ(window_->StatusText(), QString::fromUtf8(kSaved));
}

// A page of two clips: the clip is chosen first (by its title), then its
// quality; the chosen clip's choice is saved under its own title.
TEST_F(ChoiceTest, APageOfSeveralClipsOffersTheClipsFirst) {
    server_.Put("/two-clips.html",
                "<!doctype html><html><head><title>Новини</title></head><body><figure><video "
                "src=\"/c/one.mp4\"></video><figcaption>Първият</figcaption></figure><video>"
                "<source src=\"/c/two_720p.mp4\"><source src=\"/c/two_360p.mp4\"></video>"
                "</body></html>",
                "text/html; charset=utf-8");
    server_.Put("/c/one.mp4", "media one", "video/mp4");
    server_.Put("/c/two_720p.mp4", "media two 720", "video/mp4");
    server_.Put("/c/two_360p.mp4", "media two 360", "video/mp4");

    QWidget* clips = OfferPage("/two-clips.html");
    ASSERT_NE(clips, nullptr);
    EXPECT_EQ(clips->windowTitle(), QStringLiteral("Избор на клип"));
    EXPECT_EQ(OptionTexts(2), (std::vector<std::string>{"Първият", "Новини (2)"}));
    EXPECT_EQ(CheckedChoices(2), std::vector<std::size_t>{0});
    Click(clips, OptionCentre(clips, 1));
    Click(clips, Gadget(GadgetQualityOk)->geometry().center());

    // The second clip's qualities, in the same window.
    ASSERT_TRUE(RunUntil([] {
        QWidget* open = Window(WindowQuality);
        return open != nullptr && open->windowTitle() == QStringLiteral("Избор на качество");
    }));
    QWidget* qualities = Window(WindowQuality);
    EXPECT_FALSE(window_->isEnabled());
    EXPECT_EQ(OptionTexts(2), (std::vector<std::string>{"720p MP4", "360p MP4"}));
    Click(qualities, OptionCentre(qualities, 1));
    Click(qualities, Gadget(GadgetQualityOk)->geometry().center());
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"Новини (2).mp4"});
    EXPECT_EQ(ReadFile(saved_ / Utf8Path("Новини (2).mp4")), "media two 360");
    EXPECT_FALSE(server_.Asked("/c/one.mp4"));
}

struct Dismissal {
    const char* what;
    std::function<void(QWidget* choices)> dismiss;
};

class DismissChoiceTest : public ChoiceTest, public ::testing::WithParamInterface<Dismissal> {};

// However the window is closed without OK, nothing starts, nothing of the
// shared choice changes and the window takes input again, idle.
TEST_P(DismissChoiceTest, StartsNothing) {
    server_.Put("/two.html", VideoPage("Два", {"/v/a.mp4|720|video/mp4", "/v/b.mp4|360|video/mp4"}),
                "text/html");
    server_.Put("/v/a.mp4", "a", "video/mp4");
    server_.Put("/v/b.mp4", "b", "video/mp4");
    QWidget* choices = OfferPage("/two.html");
    ASSERT_NE(choices, nullptr);
    Click(choices, OptionCentre(choices, 1));

    GetParam().dismiss(choices);
    Pump();

    EXPECT_EQ(Window(WindowQuality), nullptr);
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_FALSE(dispatcher_->Running());
    EXPECT_FALSE(Gadget(GadgetStop)->isEnabled());
    EXPECT_FALSE(shared_.directMode);
    EXPECT_TRUE(shared_.chosen.address.empty());
    EXPECT_EQ(server_.AskedPaths(), std::set<std::string>{"/two.html"});
    EXPECT_EQ(window_->StatusText(), QStringLiteral("Статус: Свободен"));
    EXPECT_TRUE(FolderNames(saved_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DismissChoiceTest,
    ::testing::Values(Dismissal{"Cancel",
                                [](QWidget* choices) {
                                    Click(choices,
                                          Gadget(GadgetQualityCancel)->geometry().center());
                                }},
                      Dismissal{"CloseBox",
                                [](QWidget* choices) {
                                    QCloseEvent request;
                                    QCoreApplication::sendEvent(choices->windowHandle(), &request);
                                }},
                      Dismissal{"Escape",
                                [](QWidget*) {
                                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape,
                                                     Qt::NoModifier);
                                    QCoreApplication::sendEvent(ChoiceOptionAt(0), &escape);
                                }}),
    [](const auto& info) { return std::string(info.param.what); });

struct ChoiceLanguage {
    const char* file; // "default": the built-in texts
    QString title;
    QString ok;
    QString cancel;
};

// The window's title and buttons speak the window's language.
TEST_F(ChoiceTest, TitleAndButtonsComeFromTheLanguageFile) {
    fs::create_directories(kLanguageFolder);
    std::ofstream(fs::path(kLanguageFolder) / "English.ini")
        << std::ifstream(fs::path(TARNIX_SOURCE_DIR) / "data/languages/English.ini").rdbuf();
    const ChoiceLanguage languages[] = {
        {"default", QStringLiteral("Избор на качество"), QStringLiteral("Добре"),
         QStringLiteral("Отказ")},
        {"English.ini", QStringLiteral("Select Quality"), QStringLiteral("OK"),
         QStringLiteral("Cancel")},
    };
    std::vector<MediaChoice> choices(2);
    choices[0].height = 720;
    choices[1].height = 360;
    for (const ChoiceLanguage& language : languages) {
        SCOPED_TRACE(language.file);
        SetLanguageFile(language.file);
        ASSERT_TRUE(dispatcher_->Quality().OpenChoices(choices, [](std::size_t) {}));
        QWidget* window = Window(WindowQuality);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), language.title);
        EXPECT_EQ(CanvasGadget(GadgetQualityOk)->Caption(), language.ok);
        EXPECT_EQ(CanvasGadget(GadgetQualityCancel)->Caption(), language.cancel);
        dispatcher_->Quality().Dismiss();
    }
    SetLanguageFile(kDefaultLanguageFile);
}

// Return and the keypad's Enter press OK on the selected option; a key
// with a modifier does not.
TEST_F(ChoiceTest, EnterPressesOk) {
    std::vector<MediaChoice> choices(3);
    for (std::size_t i = 0; i < choices.size(); ++i)
        choices[i].height = 720 - 240 * static_cast<int>(i);
    const std::tuple<const char*, Qt::Key, Qt::KeyboardModifiers, int> keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, -1},
    };
    for (const auto& [what, key, modifiers, expected] : keys) {
        SCOPED_TRACE(what);
        int chosen = -1;
        ASSERT_TRUE(dispatcher_->Quality().OpenChoices(
            choices, [&](std::size_t index) { chosen = static_cast<int>(index); }));
        QWidget* window = Window(WindowQuality);
        ASSERT_NE(window, nullptr);
        Click(window, OptionCentre(window, 1));
        ASSERT_EQ(CheckedChoices(3), std::vector<std::size_t>{1});
        // Pressed on the option that has the focus.
        ChoiceOptionAt(1)->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(ChoiceOptionAt(1), &press);
        Pump();
        EXPECT_EQ(chosen, expected);
        EXPECT_EQ(Window(WindowQuality) == nullptr, expected >= 0);
        if (Window(WindowQuality) != nullptr)
            dispatcher_->Quality().Dismiss();
    }
}

// A page with one video starts it at once: no window is offered.
// A run whose site recipe handed on to readers with several choices asks
// from its own thread and waits: the pick, Cancel, or Stop while the window
// is open.
TEST_F(ChoiceTest, ARunThatFindsSeveralChoicesItselfAsksAndWaits) {
    std::vector<MediaChoice> choices(3);
    for (std::size_t i = 0; i < choices.size(); ++i)
        choices[i].height = 720 - 240 * static_cast<int>(i);
    WindowFrontEnd frontEnd(*window_);
    frontEnd.SetChoiceWindow(&dispatcher_->Quality());

    enum class Answer { PickSecond, Cancel, Stop };
    for (const auto& [answer, expected] :
         {std::pair{Answer::PickSecond, 1}, std::pair{Answer::Cancel, -1},
          std::pair{Answer::Stop, -1}}) {
        SCOPED_TRACE(static_cast<int>(answer));
        std::atomic<int> picked{-2};
        // The window waits in an event loop of its own on this thread, so
        // the user's part is played from a timer inside that loop.
        bool acted = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            while (std::optional<UiEvent> event = TakeEvent())
                window_->HandleEvent(*event);
            QWidget* window = Window(WindowQuality);
            if (acted || window == nullptr)
                return;
            acted = true;
            EXPECT_EQ(ChoiceOptionAt(0)->text(), QStringLiteral("720p"));
            EXPECT_EQ(picked.load(), -2) << "the run waits while the window is open";
            switch (answer) {
            case Answer::PickSecond:
                Click(window, OptionCentre(window, 1));
                Click(window, Gadget(GadgetQualityOk)->geometry().center());
                break;
            case Answer::Cancel:
                Click(window, Gadget(GadgetQualityCancel)->geometry().center());
                break;
            case Answer::Stop:
                shared_.stop.Request();
                break;
            }
        });
        user.start(20);
        std::thread run([&] { picked = frontEnd.ChooseMedia(choices); });
        EXPECT_TRUE(RunUntil([&] { return picked.load() != -2; }, 5000));
        run.join();
        EXPECT_EQ(picked.load(), expected);
        EXPECT_EQ(Window(WindowQuality), nullptr);
        EXPECT_TRUE(window_->isEnabled());
        shared_.stop.Reset();
    }
}

TEST_F(ChoiceTest, ALoneChoiceDownloadsAtOnce) {
    server_.Put("/one.html", VideoPage("Само един", {"/v/only.mp4|720|video/mp4"}), "text/html");
    server_.Put("/v/only.mp4", "the only media", "video/mp4");
    bool offered = false;
    PressDownload(server_.Url("/one.html"));
    ASSERT_TRUE(RunUntil([&] {
        offered = offered || Window(WindowQuality) != nullptr;
        return server_.Asked("/v/only.mp4");
    }));
    ASSERT_TRUE(RunEnds());
    EXPECT_FALSE(offered);
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"Само един.mp4"});
    EXPECT_EQ(ReadFile(saved_ / Utf8Path("Само един.mp4")), "the only media");
    EXPECT_EQ(window_->StatusText(), QString::fromUtf8(kSaved));
}

// A lone clip with subtitles in two languages: the choice window lists
// them under the clip, the window's language (the built-in texts: bg)
// selected; the one picked is saved beside the clip as SRT. A subtitle file
// that is not there leaves the clip saved, and the status line says so.
TEST_F(ChoiceTest, SubtitleLanguagesAreOfferedAndThePickedOneSaved) {
    window_->CurrentSettings().subtitleMode = SubtitleMode::Beside;
    const std::string tracks =
        "<track kind=\"subtitles\" srclang=\"en\" label=\"English\" src=\"/s/en.vtt\">"
        "<track kind=\"subtitles\" srclang=\"bg\" label=\"Български\" src=\"/s/bg.vtt\">";
    std::string page = VideoPage("Два езика", {"/v/clip.mp4|720|video/mp4"});
    page.insert(page.find("</video>"), tracks);
    server_.Put("/two.html", page, "text/html; charset=utf-8");
    server_.Put("/v/clip.mp4", "the clip", "video/mp4");
    server_.Put("/s/en.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n", "text/vtt");
    server_.Put("/s/bg.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nЗдравей\n", "text/vtt");

    QWidget* choices = OfferPage("/two.html");
    ASSERT_NE(choices, nullptr);
    auto* list = qobject_cast<QComboBox*>(Gadget(kGadgetChoiceSubtitles));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QStringLiteral("English (en)"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("Български (bg)"));
    EXPECT_EQ(list->currentIndex(), 1);
    // The list stands between the options and the buttons.
    EXPECT_GT(list->y(), ChoiceOptionAt(0)->mapTo(choices, QPoint(0, 0)).y());
    EXPECT_LE(list->geometry().bottom(), Gadget(GadgetQualityOk)->y());
    list->setCurrentIndex(0);
    Click(choices, Gadget(GadgetQualityOk)->geometry().center());
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(FolderNames(saved_), (std::vector<std::string>{"Два езика.mp4", "Два езика.srt"}));
    EXPECT_EQ(ReadFile(saved_ / Utf8Path("Два езика.srt")),
              "\xEF\xBB\xBF"
              "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n");
    EXPECT_FALSE(server_.Asked("/s/bg.vtt"));
    EXPECT_EQ(window_->StatusText(), QString::fromUtf8(kSaved));

    // One language, and its file is missing: no window, the clip saved.
    std::string broken = VideoPage("Без файл", {"/v/other.mp4|720|video/mp4"});
    broken.insert(broken.find("</video>"),
                  "<track kind=\"subtitles\" srclang=\"bg\" src=\"/s/missing.vtt\">");
    server_.Put("/broken.html", broken, "text/html; charset=utf-8");
    server_.Put("/v/other.mp4", "the other clip", "video/mp4");
    PressDownload(server_.Url("/broken.html"));
    ASSERT_TRUE(RunUntil([&] { return server_.Asked("/v/other.mp4"); }));
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(fs::exists(saved_ / Utf8Path("Без файл.mp4")));
    EXPECT_FALSE(fs::exists(saved_ / Utf8Path("Без файл.srt")));
    EXPECT_TRUE(
        window_->StatusText().startsWith(QStringLiteral("Статус: Записано, без субтитри: ")))
        << window_->StatusText().toStdString();
}

// A link that gives nothing names the reason in the status line, in the
// window's language, and the window takes input again. A live stream is
// found and its run ends on the same kind of reason, with nothing of a
// transfer that broke off.
TEST_F(ChoiceTest, APageWithoutAVideoSaysWhy) {
    server_.Put("/text.html", "<html><head><title>Текст</title></head><body><p>Нищо</p></body>",
                "text/html");
    server_.Put("/tv/live.m3u8",
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000,RESOLUTION=160x120\nnow.m3u8\n",
                "application/vnd.apple.mpegurl");
    server_.Put("/tv/now.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nnow_1.ts\n",
                "application/vnd.apple.mpegurl");
    // A silent page fails within these limits rather than the real ones.
    DownloadEnvironment quick;
    quick.limits.stallTimeoutSeconds = 1;
    quick.limits.totalTimeoutSeconds = 2;
    dispatcher_.reset(); // the old one lets go of the window first
    dispatcher_ = std::make_unique<LinkDispatcher>(*window_, quick);
    fs::create_directories(kLanguageFolder);
    fs::copy_file(fs::path(TARNIX_SOURCE_DIR) / "data/languages/English.ini",
                  fs::path(kLanguageFolder) / "English.ini");

    struct Row {
        std::string link;
        const char* bulgarian;
        const char* english;
    };
    std::vector<Row> rows = {
        {server_.Url("/text.html"), "Грешка при свалянето: на страницата няма видео",
         "Download failed: no video found on the page"},
        {server_.Url("/gone.html"), "Грешка при свалянето: страницата не е намерена (404)",
         "Download failed: the page was not found (404)"},
    };
#ifndef _WIN32
    // A closed port and a server that never answers (raw sockets of the
    // POSIX test servers).
    const RawServer silent("", true);
    int closedPort = 0;
    {
        const ListeningSocket gone(1);
        closedPort = gone.port();
    }
    rows.push_back({"http://127.0.0.1:" + std::to_string(closedPort) + "/clip.html",
                    "Грешка при свалянето: сайтът отказа връзката",
                    "Download failed: the site refused the connection"});
    rows.push_back({silent.Url("/clip.html"), "Грешка при свалянето: сайтът не отговори навреме",
                    "Download failed: the site did not answer in time"});
#endif
    // Every stream is remuxed by ffmpeg: without it the run says so first.
    if (!FindProgram("ffmpeg").empty())
        rows.push_back({server_.Url("/tv/live.m3u8"),
                        "Грешка при свалянето: предавания на живо не се поддържат",
                        "Download failed: live streams are not supported"});
    for (const bool english : {false, true}) {
        SetLanguageFile(english ? "English.ini" : kDefaultLanguageFile);
        for (const Row& row : rows) {
            const QString status = QString::fromUtf8(english ? row.english : row.bulgarian);
            SCOPED_TRACE(row.link + (english ? " (English)" : ""));
            PressDownload(row.link);
            RunUntil([&] { return Idle() && window_->StatusText() == status; });
            EXPECT_EQ(window_->StatusText().toStdString(), status.toStdString());
            EXPECT_TRUE(window_->isEnabled());
            EXPECT_EQ(Window(WindowQuality), nullptr);
            EXPECT_FALSE(Gadget(GadgetStop)->isEnabled());
        }
    }
    EXPECT_TRUE(FolderNames(saved_).empty());
}

// Fifteen sizes: the window grows to six rows and the rest scroll; the
// arrow keys walk the selection down past the visible rows, which follow
// it, and OK downloads the last one.
TEST_F(ChoiceTest, ALongListScrollsAndFollowsTheSelection) {
    std::vector<std::string> sources;
    std::vector<std::string> names;
    for (int height = 1500; height > 0; height -= 100) {
        const std::string file = "/v/" + std::to_string(height) + ".mp4";
        sources.push_back(file + "|" + std::to_string(height) + "|video/mp4");
        names.push_back(std::to_string(height) + "p MP4");
        server_.Put(file, "media " + std::to_string(height), "video/mp4");
    }
    server_.Put("/many.html", VideoPage("Много", sources), "text/html");
    const std::size_t count = sources.size();

    QWidget* choices = OfferPage("/many.html");
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(OptionTexts(count), names);
    EXPECT_EQ(CheckedChoices(count), std::vector<std::size_t>{0});
    auto* area = choices->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // The area lays out its scroll bar once it is shown.
    EXPECT_TRUE(RunUntil([area] { return area->verticalScrollBar()->isVisible(); }, 2000));
    const int rowHeight = ChoiceOptionAt(0)->height();
    EXPECT_EQ(area->viewport()->height(), 5 * 30 + rowHeight);
    EXPECT_EQ(choices->height(), 10 + 5 * 30 + rowHeight + 45);
    // Six rows show, the seventh and eighth do not; no option lies under
    // the scroll bar or the buttons.
    for (std::size_t index = 0; index < count; ++index)
        EXPECT_EQ(OptionInView(index), index < 12) << index;
    EXPECT_LE(ChoiceOptionAt(1)->mapTo(choices, QPoint(ChoiceOptionAt(1)->width(), 0)).x(),
              area->verticalScrollBar()->mapTo(choices, QPoint(0, 0)).x());
    EXPECT_LE(area->geometry().bottom(), Gadget(GadgetQualityOk)->y());
    EXPECT_EQ(Gadget(GadgetQualityOk)->geometry().bottomRight(),
              QPoint(choices->width() - 11, choices->height() - 11));

    // Down from the first option, row by row, to the last (in the first
    // column: 1500p, 1300p, ... 100p).
    choices->activateWindow();
    ASSERT_TRUE(WaitFor([choices] { return choices->isActiveWindow(); }));
    ChoiceOptionAt(0)->setFocus();
    for (int row = 0; row < 7; ++row) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &down);
        Pump();
    }
    ASSERT_EQ(CheckedChoices(count), std::vector<std::size_t>{count - 1});
    EXPECT_TRUE(OptionInView(count - 1));
    EXPECT_FALSE(OptionInView(0));

    Click(choices, Gadget(GadgetQualityOk)->geometry().center());
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"Много.mp4"});
    EXPECT_EQ(ReadFile(saved_ / Utf8Path("Много.mp4")), "media 100");
}

// A label longer than the column's limit is cut with an ellipsis and shown
// whole as the option's tip; the window stays within its width limit.
TEST_F(ChoiceTest, ALongLabelIsCutAndShownWholeAsATip) {
    MediaChoice longOne;
    longOne.label = std::string(80, 'x') + " 1920x1080 avc1.640028 mp4a.40.2";
    longOne.extension = "mp4";
    MediaChoice shortOne;
    shortOne.label = "360p";
    std::size_t chosen = 99;
    ASSERT_TRUE(dispatcher_->Quality().OpenChoices({longOne, shortOne},
                                                   [&](std::size_t index) { chosen = index; }));
    QWidget* choices = Window(WindowQuality);
    ASSERT_NE(choices, nullptr);
    QRadioButton* option = ChoiceOptionAt(0);
    EXPECT_TRUE(option->text().endsWith(QChar(0x2026))) << option->text().toStdString();
    EXPECT_EQ(option->toolTip().toStdString(), longOne.label);
    EXPECT_LE(option->sizeHint().width(), option->width());
    EXPECT_LE(option->width(), 240);
    EXPECT_LE(choices->width(), 10 + 240 + 10 + 240 + 10);
    EXPECT_EQ(ChoiceOptionAt(1)->text(), QStringLiteral("360p"));
    EXPECT_LE(ChoiceOptionAt(1)->mapTo(choices, QPoint(ChoiceOptionAt(1)->width(), 0)).x(),
              choices->width());
    window_->HandleEvent({EventKind::Gadget, WindowQuality, GadgetQualityOk, EventType::LeftUp});
    EXPECT_EQ(chosen, 0U);
    EXPECT_EQ(Window(WindowQuality), nullptr);
}

// ---------------------------------------------------------------------------
// A pasted HLS stream.

// Runs a tool to its end; false when it could not start or failed, with
// what it said in `said`.
bool RunTool(const std::vector<std::string>& argv, std::string& said) {
    auto child = ChildProcess::Start(argv);
    if (!child)
        return false;
    said = child->ReadAll();
    return child->Wait() == 0;
}

// Two seconds of test picture and tone, as ffmpeg's arguments.
std::vector<std::string> TwoSecondsOfTestClip() {
    return {"ffmpeg",
            "-hide_banner",
            "-nostdin",
            "-loglevel",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            "testsrc=d=2:s=160x120:r=25",
            "-f",
            "lavfi",
            "-i",
            "sine=d=2",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-g",
            "25",
            "-keyint_min",
            "25",
            "-sc_threshold",
            "0",
            "-c:a",
            "aac"};
}

// Two one-second MPEG-TS segments and their playlist.
bool MakeStream(const fs::path& folder, std::string& said) {
    std::vector<std::string> argv = TwoSecondsOfTestClip();
    argv.insert(argv.end(), {"-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                             "-hls_segment_filename", (folder / "seg_%03d.ts").string(),
                             (folder / "clip.m3u8").string()});
    return RunTool(argv, said);
}

// A master playlist of two qualities, 120p and 60p, each with its sound.
bool MakeMasterPlaylist(const fs::path& folder, std::string& said) {
    std::vector<std::string> argv = TwoSecondsOfTestClip();
    argv.insert(argv.end(), {"-map",
                             "0:v",
                             "-map",
                             "1:a",
                             "-map",
                             "0:v",
                             "-map",
                             "1:a",
                             "-s:v:1",
                             "80x60",
                             "-b:v:0",
                             "200k",
                             "-b:v:1",
                             "80k",
                             "-f",
                             "hls",
                             "-hls_time",
                             "1",
                             "-hls_playlist_type",
                             "vod",
                             "-master_pl_name",
                             "master.m3u8",
                             "-var_stream_map",
                             "v:0,a:0 v:1,a:1",
                             "-hls_segment_filename",
                             (folder / "mv_%v_%03d.ts").string(),
                             (folder / "mv_%v.m3u8").string()});
    return RunTool(argv, said);
}

// The height of a file's video stream, as ffprobe reads it; 0 for none.
int VideoHeight(const fs::path& file) {
    std::string said;
    if (!RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                  "stream=height", "-of", "default=nw=1:nk=1", file.string()},
                 said))
        return 0;
    return std::atoi(said.c_str());
}

// Puts every file of `folder` on the server under `prefix`.
void Serve(PageServer& server, const fs::path& folder, const std::string& prefix) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        server.Put(prefix + name, ReadFile(entry.path()),
                   name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t");
    }
}

// The stream engine fetches it while the status line shows how far it got
// (the sizes, and the bar filled part-way); the run ends saved as an MP4
// named after the playlist.
TEST_F(ChoiceTest, APastedHlsStreamShowsItsProgressAndIsSaved) {
    if (FindProgram("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path made = state_.path() / "stream";
    fs::create_directories(made);
    std::string said;
    ASSERT_TRUE(MakeStream(made, said)) << said;
    const std::string playlist = ReadFile(made / "clip.m3u8");
    ASSERT_NE(playlist.find("seg_001.ts"), std::string::npos) << playlist;
    ASSERT_EQ(playlist.find("seg_002.ts"), std::string::npos) << playlist;
    Serve(server_, made, "/live/");
    server_.Hold("/live/seg_001.ts");

    QImage empty(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    DrawProgressBar(empty, 0, false);
    QImage full(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    DrawProgressBar(full, 100, false);
    PressDownload(server_.Url("/live/clip.m3u8"));
    // While the second segment is held, the first one's bytes show.
    ASSERT_TRUE(RunUntil([&] {
        return server_.Asked("/live/seg_001.ts") &&
               window_->StatusText().startsWith(QStringLiteral("Статус: Сваляне (")) &&
               CanvasGadget(GadgetProgress)->Picture() != empty;
    })) << window_->StatusText().toStdString();
    EXPECT_EQ(Window(WindowQuality), nullptr) << "one stream, nothing to choose";
    const QString progress = window_->StatusText();
    EXPECT_TRUE(progress.contains(QStringLiteral(" / "))) << progress.toStdString();
    EXPECT_FALSE(progress.startsWith(QStringLiteral("Статус: Сваляне (0 B")))
        << progress.toStdString();
    EXPECT_NE(CanvasGadget(GadgetProgress)->Picture(), full);
    EXPECT_TRUE(Gadget(GadgetStop)->isEnabled());

    server_.Release();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(window_->StatusText(), QString::fromUtf8(kSaved));
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"clip.mp4"});
    const std::string saved = ReadFile(saved_ / "clip.mp4");
    ASSERT_GT(saved.size(), 8U);
    EXPECT_EQ(saved.substr(4, 4), "ftyp") << "an MP4 file";
    EXPECT_GT(saved.size(), ReadFile(made / "seg_000.ts").size() / 2);
    EXPECT_EQ(VideoHeight(saved_ / "clip.mp4"), 120);
}

// A pasted master playlist offers its qualities; the second picked is the
// one the stream engine fetches.
TEST_F(ChoiceTest, AMasterPlaylistOffersItsQualities) {
    if (FindProgram("ffmpeg").empty() || FindProgram("ffprobe").empty())
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    const fs::path made = state_.path() / "master";
    fs::create_directories(made);
    std::string said;
    ASSERT_TRUE(MakeMasterPlaylist(made, said)) << said;
    Serve(server_, made, "/tv/");

    QWidget* choices = OfferPage("/tv/master.m3u8");
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(OptionTexts(2), (std::vector<std::string>{"120p", "60p"}));
    EXPECT_EQ(CheckedChoices(2), std::vector<std::size_t>{0});
    Click(choices, OptionCentre(choices, 1));
    Click(choices, Gadget(GadgetQualityOk)->geometry().center());
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(window_->StatusText(), QString::fromUtf8(kSaved));
    EXPECT_EQ(FolderNames(saved_), std::vector<std::string>{"master.mp4"});
    EXPECT_EQ(VideoHeight(saved_ / "master.mp4"), 60);
    EXPECT_FALSE(server_.Asked("/tv/mv_0_000.ts")) << "the other quality is not fetched";
}

} // namespace
} // namespace tarnix
