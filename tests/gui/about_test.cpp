// The About window, Help (and F1) and Update in-process: the window's
// contents whatever the time zone, its closing, and the maker's pages opened
// through the desktop's URL handling.
#include "core/config/lang.hpp"
#include "core/config/maker.hpp"
#include "core/config/settings.hpp"
#include "gui/about.hpp"
#include "gui/icons.hpp"
#include "gui/mainwindow.hpp"
#include "gui/skins.hpp"
#include "gui/ui.hpp"
#include "gui/update.hpp"
#include "gui_support.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

namespace tarnix {
namespace {

using namespace tarnix::test;

namespace fs = std::filesystem;

// Takes the place of the web browser: records the addresses it is asked to
// open (QDesktopServices calls its setSource slot) and loads nothing.
class BrowserStandIn : public QTextBrowser {
  public:
    // Addresses in the order they were asked for, so a test can see both which page was opened and
    // that only one was.
    QList<QUrl> opened;

  protected:
    // Stores the address and loads nothing, so no request leaves the test.
    void doSetSource(const QUrl& url, QTextDocument::ResourceType /*type*/) override {
        opened << url;
    }
};

// The C library reads TZ again.
void ReadTimeZone() {
#ifdef _WIN32
    ::_tzset();
#else
    ::tzset();
#endif
}

// Sets TZ for the life of the object.
class TimeZone {
  public:
    // A null from getenv leaves saved_ empty, which the destructor takes as "TZ was unset" rather
    // than restoring an empty value.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        qputenv("TZ", zone);
        // Without this re-read, the C library could keep converting times with the zone it read
        // earlier.
        ReadTimeZone();
    }
    ~TimeZone() {
        if (saved_)
            qputenv("TZ", QByteArray::fromStdString(*saved_));
        else
            qunsetenv("TZ");
        // Re-read after restoring, so tests that follow see the process's original zone again.
        ReadTimeZone();
    }

  private:
    std::optional<std::string> saved_;
};

class AboutTest : public ::testing::Test {
  protected:
    // The About window is built on the main window, so the main window comes first. The first
    // ClearEvents drops events left by earlier tests, and the second drops those raised while
    // showing and exposing the window.
    void SetUp() override {
        ASSERT_TRUE(state_.isValid());
        LoadLogo();
        ClearEvents();
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        about_ = std::make_unique<AboutWindow>(*window_);
        ConnectMakerPages(*window_);
        window_->show();
        ASSERT_TRUE(WaitFor([this] { return window_->windowHandle()->isExposed(); }));
        ClearEvents();
    }

    // The About window is released before the main window it was built on.
    void TearDown() override {
        about_.reset();
        window_.reset();
    }

    // Lets Qt deliver its own events first, then hands every queued UiEvent to the main window
    // until TakeEvent gives none.
    void Pump() {
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }

    // Gives null when the menu item opened no window; callers assert on that.
    QWidget* OpenAbout() {
        window_->MenuItem(MenuAbout)->trigger();
        Pump();
        return Window(WindowAbout);
    }

    FreshWindowState state_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<AboutWindow> about_;
};

class AboutTimeZoneTest : public AboutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AboutTimeZoneTest, ShowsTheVersionAndTheBuild) {
    const TimeZone zone(GetParam());
    QWidget* about = OpenAbout();
    ASSERT_NE(about, nullptr);

    EXPECT_TRUE(about->isVisible());
    // The main window is disabled for as long as About is open.
    EXPECT_FALSE(window_->isEnabled());
    EXPECT_EQ(about->size(), QSize(231, 113));
    EXPECT_TRUE(about->windowTitle().isEmpty());
    const Qt::WindowFlags flags = about->windowFlags();
    // A tool window with no close, system-menu, minimise or maximise hints, so it can only be
    // closed from inside.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Being transient for the main window keeps it above that window.
    EXPECT_EQ(about->windowHandle()->transientParent(), window_->windowHandle());

    const std::pair<int, QRect> places[] = {
        {GadgetAboutLogo, {10, 10, 48, 48}},
        {GadgetAboutOk, {160, 80, 60, 25}},
        {GadgetAboutTitle, {60, 10, 160, 20}},
        {GadgetAboutInfo, {60, 30, 160, 80}},
    };
    for (const auto& [gadget, place] : places) {
        ASSERT_NE(Gadget(gadget), nullptr) << gadget;
        EXPECT_EQ(Gadget(gadget)->parentWidget(), about) << gadget;
        // Exact geometry, checked gadget by gadget. The logo ends at x 58, before the title and
        // info column starts at 60.
        EXPECT_EQ(Gadget(gadget)->geometry(), place) << gadget;
    }
    const auto* logo = qobject_cast<QLabel*>(Gadget(GadgetAboutLogo));
    ASSERT_NE(logo, nullptr);
    // Both images are converted to ARGB32, so a difference in storage format alone cannot fail the
    // comparison.
    EXPECT_EQ(logo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              Logo().convertToFormat(QImage::Format_ARGB32));
    const auto* ok = qobject_cast<QPushButton*>(Gadget(GadgetAboutOk));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    const auto* title = qobject_cast<QLabel*>(Gadget(GadgetAboutTitle));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Tarnix v.1.9.0"));
    EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);

    const auto* info = qobject_cast<QLabel*>(Gadget(GadgetAboutInfo));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->alignment() & Qt::AlignLeft);
    const QStringList lines = info->text().split(QLatin1Char('\n'));
    // Three lines split on '\n', printing the whole text on failure.
    ASSERT_EQ(lines.size(), 3) << info->text().toStdString();
    // The same date line is expected in every zone, including the one where it is already 1 May.
    EXPECT_EQ(lines[0], QStringLiteral("Build Date:04/30/2011"));
    EXPECT_EQ(lines[1], QStringLiteral("Compiler: ") +
                            QString::fromStdString(CompilerDescription()) +
                            QStringLiteral(" x86_64"));
    EXPECT_EQ(lines[2], QStringLiteral("Build: 84 (Unicode / Threadsafe)"));
}

// UTC, fourteen hours ahead (already 1 May there) and twelve behind.
INSTANTIATE_TEST_SUITE_P(Zones, AboutTimeZoneTest,
                         ::testing::Values("UTC0", "AHEAD-14", "BEHIND+12"),
                         [](const auto& info) { return std::string(info.param).substr(0, 4); });

struct Closing {
    const char* what;
    std::function<void(QWidget* about)> close;
};

class AboutClosingTest : public AboutTest, public ::testing::WithParamInterface<Closing> {};

TEST_P(AboutClosingTest, ClosesAndGivesTheMainWindowBack) {
    // Opened and closed twice, so closing must leave everything as it was for the About window to
    // open again.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QWidget* about = OpenAbout();
        ASSERT_NE(about, nullptr);
        ASSERT_FALSE(window_->isEnabled());

        GetParam().close(about);
        Pump();

        EXPECT_EQ(Window(WindowAbout), nullptr);
        EXPECT_TRUE(window_->isEnabled());
    }
}

// Clicks the centre of OK, at (160 + 60/2, 80 + 25/2) = (190, 92) with integer halves. The window
// must be exposed first, because the event goes to its QWindow and mapToGlobal needs a placed
// window.
void ClickOk(QWidget* about) {
    ASSERT_TRUE(WaitFor([about] { return about->windowHandle()->isExposed(); }));
    QWindow* handle = about->windowHandle();
    const QPoint at(190, 92);

    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(
            type, QPointF(at), QPointF(at), QPointF(handle->mapToGlobal(at)), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutClosingTest,
                         ::testing::Values(Closing{"Ok", ClickOk},
                                           Closing{"CloseRequest",
                                                   [](QWidget* about) {
                                                       // A close request sent to the window handle, as the
                                                       // desktop's close box would send it.
                                                       QCloseEvent request;
                                                       QCoreApplication::sendEvent(
                                                           about->windowHandle(), &request);
                                                   }}),
                         [](const auto& info) { return std::string(info.param.what); });

// Help, F1 and Update hand the maker's pages to the desktop's browser.
TEST_F(AboutTest, HelpF1AndUpdateOpenTheMakersPages) {
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "setSource");
    QShortcut* f1 = nullptr;
    // The last shortcut bound to F1 wins if there are several; the test needs at least one.
    for (QShortcut* shortcut : window_->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::Key_F1))
            f1 = shortcut;
    ASSERT_NE(f1, nullptr);
    // The Update gadget is shown before its click is sent.
    window_->ShowUpdateButton();

    const std::pair<std::function<void()>, std::string> ways[] = {
        {[this] { window_->MenuItem(MenuHelp)->trigger(); }, SupportPageAddress()},
        {[f1] { emit f1->activated(); }, SupportPageAddress()},
        {[this] {
             window_->HandleEvent({EventKind::Gadget, WindowMain, GadgetUpdate, EventType::LeftUp});
         },
         DownloadPageAddress()},
    };
    for (const auto& [use, page] : ways) {
        // Cleared before each way, so each way must open exactly its own page once.
        browser.opened.clear();
        use();
        Pump();
        EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QString::fromStdString(page))}) << page;
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(SupportPageAddress(), "http://" + std::string(MakerHost()) + "/tarnix/support.php");
}

} // namespace
} // namespace tarnix
