// The main window in-process: start texts and states, the busy state, the
// buttons' releases, the menu and F1, the event loop's end, and the calls
// that other threads make.
#include "core/config/lang.hpp"
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/icons.hpp"
#include "gui/mainwindow.hpp"
#include "gui/painters.hpp"
#include "gui/skins.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace tarnix {
namespace {

using namespace tarnix::test;

// Mouse input as the window system delivers it: to the window, which picks
// the receiving widget (and keeps the pressed one as the implicit grab).
// A close request as the window manager sends it.
void AskToClose(QWidget& window) {
    // The close event goes to the platform window rather than the widget, so it takes the same
    // route as a window manager's request. sendEvent delivers it before AskToClose returns.
    QCloseEvent request;
    QCoreApplication::sendEvent(window.windowHandle(), &request);
}

namespace fs = std::filesystem;

// Runs the test in an empty folder of its own (no settings.ini, no
// languages folder) with the "Original" skin.
class MainWindowTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test runs outside the empty
    // folder that FreshWindowState provides.
    void SetUp() override { ASSERT_TRUE(state_.isValid()); }

    // Ends the window in TearDown, before the fixture's own destructor runs, so it goes while
    // shared_, settings_ and state_, which it was built with or runs inside, are all still alive.
    void TearDown() override { window_.reset(); }

    // create_directories does nothing if the folder already exists, so one test can write several
    // files. Binary mode keeps the bytes as given, so a row's "\r\n" line ends reach the language
    // reader unchanged.
    void WriteLanguageFile(const std::string& name, const std::string& content) {
        fs::create_directories(kLanguageFolder);
        std::ofstream(fs::path(kLanguageFolder) / name, std::ios::binary) << content;
    }

    // Each call replaces any earlier window. make_unique builds the new window before the
    // assignment destroys the old one, so a test can call Open again in a loop.
    MainWindow& Open() {
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        window_->show();
        EXPECT_TRUE(WaitExposed(window_.get()));
        // Events from showing the window are processed and then dropped by ClearEvents, so the
        // first events a test takes are its own.
        QCoreApplication::processEvents();
        ClearEvents();
        return *window_;
    }

    // Hands every queued event to the window, as the event loop would.
    void Dispatch() {
        // Processing the Qt events first turns pending mouse input into queued UiEvents; the loop
        // then drains the queue until TakeEvent comes back empty.
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }

    // The centre of a gadget in the window's coordinates.
    static QPoint CentreOf(int gadget) { return Gadget(gadget)->geometry().center(); }

    // The mouse moved onto a gadget, pressed there and released at
    // `releaseAt` (window coordinates), with the cursor left at the release
    // point.
    void PressAndRelease(int gadget, QPoint releaseAt) {
        // The move comes before the press so the gadget has the cursor over it, as a real click
        // would. The cursor is set before the release because the button's picture after the
        // release depends on where the cursor is.
        QWindow* handle = window_->windowHandle();
        Mouse(handle, QEvent::MouseMove, CentreOf(gadget));
        Press(handle, CentreOf(gadget));
        QCursor::setPos(window_->mapToGlobal(releaseAt));
        Release(handle, releaseAt);
        Dispatch();
    }

    // The black fill gives every pixel that DrawButton leaves alone a fixed value, so two pictures
    // drawn this way compare equal pixel by pixel.
    static QImage ButtonPicture(QSize size, ButtonState state, const QString& caption) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::black);
        DrawButton(picture, state, caption);
        return picture;
    }

    static QImage PictureOf(int gadget) { return CanvasGadget(gadget)->Picture(); }

    // The size and caption come from the canvas itself, so this comparison checks only the state
    // the button is painted in; its captions are checked on their own.
    static QImage ExpectedButton(int gadget, ButtonState state) {
        const Canvas* canvas = CanvasGadget(gadget);
        return ButtonPicture(canvas->size(), state, canvas->Caption());
    }

    // Declared first, so it is built before and destroyed after the settings and the window that
    // work inside its folder.
    FreshWindowState state_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
};

// ---------------------------------------------------------------------------
// Start texts and states.

struct StartTexts {
    const char* what;
    std::string languageFile; // empty: none
    std::string fileContent;
    // The only text that differs between rows. Every other expected caption is the built-in one,
    // so a file that names only Stop leaves the rest as they were.
    QString stop;
};

class StartTextsTest : public MainWindowTest, public ::testing::WithParamInterface<StartTexts> {};

TEST_P(StartTextsTest, ControlsShowTheirTextsAndStartStates) {
    const StartTexts& row = GetParam();
    // An empty file name means the window starts on its built-in texts and no language is
    // selected.
    if (!row.languageFile.empty()) {
        WriteLanguageFile(row.languageFile, row.fileContent);
        SetLanguageFile(row.languageFile);
    }
    MainWindow& window = Open();

    EXPECT_EQ(CanvasGadget(GadgetDownload)->Caption(), QStringLiteral("Сваляне"));
    EXPECT_EQ(CanvasGadget(GadgetSettings)->Caption(), QStringLiteral("Настройки"));
    EXPECT_EQ(CanvasGadget(GadgetUpdate)->Caption(), QStringLiteral("Обнови"));
    EXPECT_EQ(CanvasGadget(GadgetStop)->Caption(), row.stop);
    EXPECT_EQ(window.StatusText(), QStringLiteral("Статус: Свободен"));
    EXPECT_EQ(window.MenuItem(MenuHelp)->text(), QStringLiteral("Помощ\tF1"));
    EXPECT_EQ(window.MenuItem(MenuSettings)->text(), QStringLiteral("Настройки"));
    EXPECT_EQ(window.MenuItem(MenuAbout)->text(), QStringLiteral("Относно..."));

    // Start states: Update hidden, Stop disabled, the rest enabled.
    EXPECT_FALSE(Gadget(GadgetUpdate)->isVisible());
    EXPECT_FALSE(Gadget(GadgetStop)->isEnabled());
    for (const int gadget : {GadgetLink, GadgetDownload, GadgetSettings})
        EXPECT_TRUE(Gadget(gadget)->isEnabled()) << gadget;

    // Each button is painted once with its caption: Stop disabled, the others
    // normal; the progress bar empty without text.
    EXPECT_EQ(PictureOf(GadgetStop), ExpectedButton(GadgetStop, ButtonState::Disabled));
    // Update is painted as a normal button although it starts hidden, so showing it later needs no
    // repaint.
    for (const int gadget : {GadgetDownload, GadgetSettings, GadgetUpdate})
        EXPECT_EQ(PictureOf(gadget), ExpectedButton(gadget, ButtonState::Normal)) << gadget;
    QImage emptyBar(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    // An empty bar is drawn at 0 percent, with the same flag the window uses when it starts.
    DrawProgressBar(emptyBar, 0, true);
    EXPECT_EQ(PictureOf(GadgetProgress), emptyBar);

    // The geometry of the window and its controls.
    EXPECT_EQ(window.size(), QSize(361, 170));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarnix 1.9.0"));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    // Rectangles are x, y, width and height. For example, Stop at (275, 124), 70 by 30, ends at x
    // 345 and y 154, inside the status box that ends at x 10+340 = 350 and y 107+55 = 162.
    // Progress ends at x 17+254 = 271, just left of Stop.
    const std::vector<std::pair<int, QRect>> places = {
        {GadgetLink, {10, 35, 340, 20}},      {GadgetDownload, {240, 74, 110, 30}},
        {GadgetStatus, {10, 107, 340, 55}},   {GadgetStop, {275, 124, 70, 30}},
        {GadgetProgress, {17, 124, 254, 30}}, {GadgetSettings, {10, 74, 90, 30}},
        {GadgetUpdate, {110, 74, 80, 30}},    {GadgetMenu, {275, 0, 24, 21}},
        {GadgetMinimize, {298, 0, 24, 21}},   {GadgetClose, {321, 0, 24, 21}},
    };
    for (const auto& [gadget, place] : places) {
        EXPECT_EQ(Gadget(gadget)->geometry(), place) << gadget;
        // Every gadget listed here belongs to the main window's event stream.
        EXPECT_EQ(GadgetWindow(gadget), WindowMain) << gadget;
    }
}

// The lambda names each instance after its row's `what`. The second row's file uses CRLF line ends
// and spaces around "=" and still sets Stop.
INSTANTIATE_TEST_SUITE_P(
    Languages, StartTextsTest,
    ::testing::Values(StartTexts{"NoLanguageFile", "", "", QStringLiteral("Стоп")},
                      StartTexts{"FileChangesOnlyStop", "stoponly.ini", "[Main]\r\nStop = Halt\r\n",
                                 QStringLiteral("Halt")}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MainWindowTest, WindowIsCentredOnTheScreen) {
    const MainWindow& window = Open();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Integer division centres the window. For example, an available area of 1920 by 1040 at (0,
    // 0) puts it at ((1920-361)/2, (1040-170)/2) = (779, 435).
    EXPECT_EQ(window.pos(),
              QPoint(area.x() + (area.width() - 361) / 2, area.y() + (area.height() - 170) / 2));
}

struct Relabel {
    const char* what;
    std::string fileContent; // empty: no language file
    QString download;
    QString stop;
};

class ApplyLanguageTest : public MainWindowTest, public ::testing::WithParamInterface<Relabel> {};

TEST_P(ApplyLanguageTest, PutsTheLanguageTextsOnTheWindowWithoutRepainting) {
    MainWindow& window = Open();
    // The picture is taken before the language changes, to show below that ApplyLanguage itself
    // paints nothing.
    const QImage downloadBefore = PictureOf(GadgetDownload);
    if (!GetParam().fileContent.empty()) {
        WriteLanguageFile("other.ini", GetParam().fileContent);
        SetLanguageFile("other.ini");
    }
    // A status other than the idle one, so the check below sees ApplyLanguage set it back to the
    // idle text.
    window.SetStatusText(QStringLiteral("Статус: Подготовка"));

    window.ApplyLanguage();

    EXPECT_EQ(CanvasGadget(GadgetDownload)->Caption(), GetParam().download);
    EXPECT_EQ(CanvasGadget(GadgetStop)->Caption(), GetParam().stop);
    EXPECT_EQ(window.StatusText(), QStringLiteral("Статус: Свободен"));
    EXPECT_EQ(window.MenuItem(MenuHelp)->text(), QStringLiteral("Помощ\tF1"));
    // The caller repaints the buttons; the old picture stays until then.
    EXPECT_EQ(PictureOf(GadgetDownload), downloadBefore);
}

INSTANTIATE_TEST_SUITE_P(Languages, ApplyLanguageTest,
                         ::testing::Values(
                             // Without a language file the Download button gets its shorter text.
                             Relabel{"NoLanguageFile", "", QStringLiteral("Свали"),
                                     QStringLiteral("Стоп")},
                             Relabel{"FileWithBothKeys", "[Main]\nDownload=Get\nStop=Halt\n",
                                     QStringLiteral("Get"), QStringLiteral("Halt")}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Busy and idle.

struct ControlLook {
    bool enabled;
    bool visible;
    QImage picture;
    // The defaulted comparison checks all three fields; QImage equality compares pixels, so two
    // snapshots match only if every picture is the same.
    friend bool operator==(const ControlLook&, const ControlLook&) = default;
};

std::map<int, ControlLook> Snapshot() {
    std::map<int, ControlLook> looks;
    for (const int gadget :
         {GadgetLink, GadgetDownload, GadgetSettings, GadgetUpdate, GadgetStop}) {
        // The link field has no canvas, so its picture stays an empty QImage. isVisibleTo the
        // parent gives the gadget's own visibility, whatever the state of the window.
        const QWidget* widget = Gadget(gadget);
        const Canvas* canvas = CanvasGadget(gadget);
        looks[gadget] = {widget->isEnabled(), widget->isVisibleTo(widget->parentWidget()),
                         canvas != nullptr ? canvas->Picture() : QImage()};
    }
    return looks;
}

TEST_F(MainWindowTest, BusyStateFollowsItsTable) {
    Open();
    // Only Stop turns enabled; Settings and Update turn disabled and are repainted as disabled.
    window_->SetBusy(BusyState::Busy);

    EXPECT_TRUE(Gadget(GadgetStop)->isEnabled());
    EXPECT_EQ(PictureOf(GadgetStop), ExpectedButton(GadgetStop, ButtonState::Normal));
    for (const int gadget : {GadgetSettings, GadgetUpdate}) {
        EXPECT_FALSE(Gadget(gadget)->isEnabled()) << gadget;
        EXPECT_EQ(PictureOf(gadget), ExpectedButton(gadget, ButtonState::Disabled)) << gadget;
    }
    // The link field and Download take links for the queue meanwhile.
    EXPECT_TRUE(Gadget(GadgetLink)->isEnabled());
    EXPECT_TRUE(Gadget(GadgetDownload)->isEnabled());
    EXPECT_EQ(PictureOf(GadgetDownload), ExpectedButton(GadgetDownload, ButtonState::Normal));
    // Busy changes no visibility.
    EXPECT_FALSE(Gadget(GadgetUpdate)->isVisibleTo(window_.get()));
}

TEST_F(MainWindowTest, BusyAndBackToIdleRestoresTheStartState) {
    // Runs once with Update hidden and once with it shown, each on a fresh window from Open.
    for (const bool updateShown : {false, true}) {
        SCOPED_TRACE(updateShown ? "Update shown" : "Update hidden");
        Open();
        if (updateShown)
            window_->ShowUpdateButton();
        const std::map<int, ControlLook> start = Snapshot();

        window_->SetBusy(BusyState::Busy);
        // This check keeps the final comparison from passing only because Busy changed nothing.
        EXPECT_NE(Snapshot(), start);
        window_->SetBusy(BusyState::Idle);

        EXPECT_EQ(Snapshot(), start);
        EXPECT_EQ(Gadget(GadgetUpdate)->isVisibleTo(window_.get()), updateShown);
    }
}

// The worker's thread calls these while the GUI thread keeps processing
// events; each call has taken effect when it returns.
TEST_F(MainWindowTest, OtherThreadsChangeTheWindowThroughTheGuiThread) {
    Open();
    std::atomic<bool> done = false;
    QString statusSeenByThread;
    QString linkSeenByThread;
    bool stopEnabledAfterBusy = false;
    // The text is set on the GUI side directly, so the worker's LinkText has to read what the GUI
    // thread holds.
    window_->findChild<QLineEdit*>()->setText(QStringLiteral("http://vbox7.com/play:abc"));

    // The worker writes the plain variables, and the test reads them only after join, which orders
    // those writes before the reads.
    std::thread worker([&] {
        window_->SetBusy(BusyState::Busy);
        stopEnabledAfterBusy = Gadget(GadgetStop)->isEnabled();
        window_->SetStatusText(QStringLiteral("Статус: Подготовка"));
        statusSeenByThread = window_->StatusText();
        linkSeenByThread = window_->LinkText();
        window_->DrawProgress(42, false);
        window_->ShowUpdateButton();
        done = true;
    });
    // The GUI thread keeps processing events, at most 10 ms at a time, until the worker is done.
    // Joining at once would leave no thread to carry out calls that go through the GUI thread.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();

    EXPECT_TRUE(stopEnabledAfterBusy);
    EXPECT_EQ(statusSeenByThread, QStringLiteral("Статус: Подготовка"));
    EXPECT_EQ(linkSeenByThread, QStringLiteral("http://vbox7.com/play:abc"));
    QImage bar(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    DrawProgressBar(bar, 42, false);
    EXPECT_EQ(PictureOf(GadgetProgress), bar);
    EXPECT_TRUE(Gadget(GadgetUpdate)->isVisibleTo(window_.get()));
}

struct StatusCase {
    const char* what;
    QString text;
    QString shown; // the box's title; empty: cut with an ellipsis
};

// The status line shows a text that fits as it is, with no tip; a text too
// long for it is cut with an ellipsis to fit, and shown whole as the line's
// tip. StatusText is always the whole text. (In this order, each row also
// undoes the one before.)
TEST_F(MainWindowTest, StatusTooLongForTheLineIsCutAndWholeInItsTip) {
    Open();
    // The status line is taken to be the window's first QGroupBox.
    auto* box = window_->findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    const StatusCase rows[] = {
        {"too long",
         QStringLiteral("Сайтът не даде адрес на клипа. (страницата не се отвори: сървърът "
                        "отговори 404, а после още веднъж 404)"),
         {}},
        {"fits", QStringLiteral("Статус: Свободен"), QStringLiteral("Статус: Свободен")},
        // An "&" is itself, not the mark of a shortcut.
        {"ampersand", QStringLiteral("Статус: Tom & Jerry"),
         QStringLiteral("Статус: Tom && Jerry")},
    };
    const QFontMetrics metrics(box->font());
    for (const StatusCase& row : rows) {
        SCOPED_TRACE(row.what);
        window_->SetStatusText(row.text);
        EXPECT_EQ(window_->StatusText(), row.text);
        if (!row.shown.isEmpty()) {
            EXPECT_EQ(box->title(), row.shown);
            EXPECT_TRUE(box->toolTip().isEmpty());
            continue;
        }
        const QString title = box->title();
        // U+2026 is the single-character ellipsis, so chopped(1) below removes exactly that
        // character.
        ASSERT_TRUE(title.endsWith(QChar(0x2026))) << title.toStdString();
        // What remains of the title must be the start of the whole text, so the text is cut only
        // at its end.
        EXPECT_TRUE(row.text.startsWith(title.chopped(1))) << title.toStdString();
        // Within the box, and no shorter than it must be.
        EXPECT_LT(metrics.horizontalAdvance(title), box->width());
        // The title must be wider than three quarters of the box. For a box 340 wide that puts it
        // between 255 and 340 pixels, so the text is not cut much earlier than it needs to be.
        EXPECT_GT(metrics.horizontalAdvance(title), box->width() * 3 / 4);
        EXPECT_EQ(box->toolTip(), row.text);
    }
}

// Two threads drawing the progress bar at once never leave a picture that is
// part one drawing and part the other.
TEST_F(MainWindowTest, ProgressDrawingsNeverInterleave) {
    Open();
    QImage low(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    // QImage is implicitly shared, so drawing on either copy detaches it and leaves the other as
    // it was.
    QImage high = low;
    DrawProgressBar(low, 10, false);
    DrawProgressBar(high, 90, false);
    // One finished drawing is in place before the threads start, so every read below should find
    // one of the two pictures.
    window_->DrawProgress(10, false);

    std::atomic<bool> stop = false;
    auto draw = [&](int percent) {
        while (!stop)
            window_->DrawProgress(percent, false);
    };
    std::thread first(draw, 10);
    std::thread second(draw, 90);
    int mixed = 0;
    // 300 reads while both threads draw; any picture equal to neither `low` nor `high` counts as
    // mixed.
    for (int i = 0; i < 300; ++i) {
        const QImage picture = PictureOf(GadgetProgress);
        if (picture != low && picture != high)
            ++mixed;
    }
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(mixed, 0);
}

// ---------------------------------------------------------------------------
// Buttons.

struct ReleaseCase {
    const char* what;
    QPoint releaseAt; // window coordinates
    ButtonState paintedAfter;
};

class DownloadReleaseTest : public MainWindowTest,
                            public ::testing::WithParamInterface<ReleaseCase> {};

// The release runs the action wherever the cursor is; only the painting
// afterwards depends on it.
TEST_P(DownloadReleaseTest, StartsTheDispatchAndPaintsByTheCursor) {
    Open();
    int dispatches = 0;
    window_->Actions().dispatchLink = [&] { ++dispatches; };

    // Download spans x 240 to 350 and y 74 to 104, so the "Inside" row's point (295, 89) is its
    // centre: 240+110/2 and 74+30/2.
    PressAndRelease(GadgetDownload, GetParam().releaseAt);

    EXPECT_EQ(dispatches, 1);
    // The action ran once in every row; only the picture after the release differs between rows.
    EXPECT_EQ(PictureOf(GadgetDownload), ExpectedButton(GadgetDownload, GetParam().paintedAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Cursor, DownloadReleaseTest,
    ::testing::Values(ReleaseCase{"Inside", QPoint(295, 89), ButtonState::Hover},
                      ReleaseCase{"OutsideInThePanel", QPoint(150, 140), ButtonState::Normal},
                      // On the button's left edge line: not over it.
                      ReleaseCase{"OnTheLeftEdge", QPoint(240, 89), ButtonState::Normal}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MainWindowTest, DownloadPressPaintsPressedUntilTheRelease) {
    Open();
    // No Release comes before the check, so the button is still held down while its picture is
    // compared.
    Press(window_->windowHandle(), CentreOf(GadgetDownload));
    Dispatch();
    EXPECT_EQ(PictureOf(GadgetDownload), ExpectedButton(GadgetDownload, ButtonState::Pressed));
    // The release after the check leaves no button held down when the fixture destroys the window.
    Release(window_->windowHandle(), CentreOf(GadgetDownload));
}

TEST_F(MainWindowTest, StopSetsTheStopFlagOnlyWhileBusy) {
    Open();
    // While idle, Stop is disabled, so a click on it has no effect on the shared stop flag.
    PressAndRelease(GadgetStop, CentreOf(GadgetStop));
    EXPECT_EQ(shared_.stop.Requested(), false) << "a disabled Stop reports nothing";

    window_->SetBusy(BusyState::Busy);
    // The release at (100, 140) is outside Stop, yet it still requests the stop; the cursor left
    // there is why Stop is painted normal, not hovered.
    PressAndRelease(GadgetStop, QPoint(100, 140));
    EXPECT_EQ(shared_.stop.Requested(), true);
    EXPECT_EQ(PictureOf(GadgetStop), ExpectedButton(GadgetStop, ButtonState::Normal));
    // Stop stays enabled until the worker makes the window idle.
    EXPECT_TRUE(Gadget(GadgetStop)->isEnabled());
}

struct ActionRow {
    const char* what;
    UiEvent event; // its release, or its menu item
    // A null member means the row expects none of the five actions to run.
    std::function<void()> MainWindowActions::*action;
};

class ActionTest : public MainWindowTest, public ::testing::WithParamInterface<ActionRow> {};

TEST_P(ActionTest, RunsItsActionOnly) {
    Open();
    std::map<std::string, int> calls;
    // Each counter captures the name pointer, which points to a string literal and so lives for
    // the whole test.
    auto count = [&calls](const char* name) { return [&calls, name] { ++calls[name]; }; };
    MainWindowActions& actions = window_->Actions();
    actions.dispatchLink = count("dispatchLink");
    actions.showSettings = count("showSettings");
    actions.openSupportPage = count("openSupportPage");
    actions.showAbout = count("showAbout");
    actions.openDownloadPage = count("openDownloadPage");
    const std::map<std::string, std::function<void()> MainWindowActions::*> names = {
        {"dispatchLink", &MainWindowActions::dispatchLink},
        {"showSettings", &MainWindowActions::showSettings},
        {"openSupportPage", &MainWindowActions::openSupportPage},
        {"showAbout", &MainWindowActions::showAbout},
        {"openDownloadPage", &MainWindowActions::openDownloadPage},
    };

    // The event is handed to HandleEvent directly, so no mouse input or menu is involved.
    window_->HandleEvent(GetParam().event);

    for (const auto& [name, member] : names)
        EXPECT_EQ(calls[name], member == GetParam().action ? 1 : 0) << name;
    EXPECT_FALSE(window_->QuitRequested());
}

// A gadget's action follows its left-button release in the main window.
constexpr UiEvent ReleaseOf(int gadget) {
    return {EventKind::Gadget, WindowMain, gadget, EventType::LeftUp};
}
// Menu events carry the item id in the gadget's place and no event type.
constexpr UiEvent MenuEvent(int item) {
    return {EventKind::Menu, WindowMain, item, EventType::None};
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ActionTest,
    ::testing::Values(
        ActionRow{"Download", ReleaseOf(GadgetDownload), &MainWindowActions::dispatchLink},
        ActionRow{"SettingsButton", ReleaseOf(GadgetSettings), &MainWindowActions::showSettings},
        ActionRow{"Update", ReleaseOf(GadgetUpdate), &MainWindowActions::openDownloadPage},
        ActionRow{"HelpItem", MenuEvent(MenuHelp), &MainWindowActions::openSupportPage},
        ActionRow{"SettingsItem", MenuEvent(MenuSettings), &MainWindowActions::showSettings},
        ActionRow{"AboutItem", MenuEvent(MenuAbout), &MainWindowActions::showAbout},
        ActionRow{"LinkField", ReleaseOf(GadgetLink), nullptr},
        ActionRow{"ProgressBar", ReleaseOf(GadgetProgress), nullptr},
        ActionRow{"Stop", ReleaseOf(GadgetStop), nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MainWindowTest, MenuItemsAndF1QueueTheirMenuEvents) {
    Open();
    QShortcut* f1 = nullptr;
    for (QShortcut* shortcut : window_->findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(Qt::Key_F1))
            f1 = shortcut;
    }
    ASSERT_NE(f1, nullptr);
    // With WindowShortcut, F1 works wherever the focus is within the window.
    EXPECT_EQ(f1->context(), Qt::WindowShortcut);

    // Emitting activated stands for a key press, so no keyboard input is needed.
    emit f1->activated();
    for (const int item : {MenuHelp, MenuSettings, MenuAbout})
        window_->MenuItem(item)->trigger();
    QCoreApplication::processEvents();

    std::vector<UiEvent> events;
    while (std::optional<UiEvent> event = TakeEvent())
        events.push_back(*event);
    // Help appears twice, from F1 and from its item, so both routes queue the same event. The
    // items queue events rather than calling actions directly.
    const std::vector<UiEvent> expected = {MenuEvent(MenuHelp), MenuEvent(MenuHelp),
                                           MenuEvent(MenuSettings), MenuEvent(MenuAbout)};
    EXPECT_EQ(events, expected);
}

TEST_F(MainWindowTest, PopupMenuHoldsItsItemsInOrderWithIcons) {
    Open();
    const QList<QAction*> actions = window_->PopupMenu()->actions();
    // Five items and two separators.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions[0], window_->MenuItem(MenuHelp));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], window_->MenuItem(MenuSettings));
    EXPECT_EQ(actions[3], window_->MenuItem(MenuQueue));
    EXPECT_EQ(actions[4], window_->MenuItem(MenuStopAll));
    EXPECT_TRUE(actions[5]->isSeparator());
    EXPECT_EQ(actions[6], window_->MenuItem(MenuAbout));
    EXPECT_FALSE(actions[0]->icon().isNull());
    EXPECT_TRUE(actions[2]->icon().isNull());
    EXPECT_FALSE(actions[6]->icon().isNull());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Опашка..."));
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Спри всички"));
}

// The menu opens below the menu button, also while a download runs.
TEST_F(MainWindowTest, MenuButtonReleaseOpensThePopupMenuBelowIt) {
    Open();
    // Busy first, to show that the Menu gadget is still used while a download runs.
    window_->SetBusy(BusyState::Busy);
    PressAndRelease(GadgetMenu, CentreOf(GadgetMenu));
    QMenu* menu = window_->PopupMenu();
    // The popup may open only after later events, so the test waits for it instead of checking at
    // once.
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
    // The Menu gadget spans y 0 to 20 (height 21) at x 275, so (275, 20) is its bottom-left pixel,
    // in global coordinates.
    EXPECT_EQ(menu->pos(), window_->mapToGlobal(QPoint(275, 20)));
    // Hidden again so no popup stays open when the window is destroyed.
    menu->hide();
}

// ---------------------------------------------------------------------------
// The end of the loop.

struct Ending {
    const char* what;
    std::function<void(MainWindow&)> cause;
};

class LoopEndTest : public MainWindowTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(LoopEndTest, EndsTheEventLoop) {
    Open();
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the loop has not ended after 5 seconds, the watchdog posts a close request of its own and
    // records the timeout, so the test fails instead of hanging.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        PostEvent({EventKind::CloseRequest, WindowMain, -1, EventType::None});
    });
    watchdog.start(5000);
    // The cause runs before the loop starts; the loop has to pick up what it queued.
    GetParam().cause(*window_);

    window_->RunEventLoop();

    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(window_->QuitRequested());
    // The close request is the loop's to act on: the window is still open.
    EXPECT_TRUE(window_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Causes, LoopEndTest,
                         ::testing::Values(Ending{"CloseButton",
                                                  [](MainWindow& window) {
                                                      // (330, 10) lies in the Close gadget, which spans x
                                                      // 321 to 345 and y 0 to 21. No Dispatch follows,
                                                      // since RunEventLoop handles the events.
                                                      Press(window.windowHandle(), QPoint(330, 10));
                                                      Release(window.windowHandle(),
                                                              QPoint(330, 10));
                                                  }},
                                           Ending{"CloseRequestOfTheSystem",
                                                  [](MainWindow& window) { AskToClose(window); }}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(MainWindowTest, EventsOfOtherWindowsGoToTheirHandlers) {
    Open();
    std::vector<UiEvent> seen;
    // Only the Quality window gets a handler; the About window's events then have nowhere to go.
    window_->SetWindowHandler(WindowQuality, [&](const UiEvent& event) { seen.push_back(event); });
    const UiEvent quality{EventKind::Gadget, WindowQuality, 19, EventType::LeftUp};
    const UiEvent about{EventKind::Gadget, WindowAbout, 35, EventType::LeftUp};
    window_->HandleEvent(quality);
    window_->HandleEvent(about); // no handler: ignored
    // A close request for another window goes to that window's handler and does not end the loop.
    window_->HandleEvent({EventKind::CloseRequest, WindowQuality, -1, EventType::None});

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], quality);
    EXPECT_EQ(seen[1].kind, EventKind::CloseRequest);
    EXPECT_FALSE(window_->QuitRequested());
}

// ---------------------------------------------------------------------------
// Skin change, shutdown, settings, pictures.

TEST_F(MainWindowTest, SkinChangeRepaintsButtonsAndProgressBar) {
    Open();
    // The window is left busy with the bar at 70 percent, so the checks below show that the skin
    // change redraws the bar and the buttons as they were at the start.
    window_->SetBusy(BusyState::Busy);
    window_->DrawProgress(70, false);
    SelectSkin(1);
    RefreshSkin();

    QImage emptyBar(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    DrawProgressBar(emptyBar, 0, true);
    EXPECT_EQ(PictureOf(GadgetProgress), emptyBar);
    for (const int gadget : {GadgetDownload, GadgetUpdate, GadgetSettings})
        EXPECT_EQ(PictureOf(gadget), ExpectedButton(gadget, ButtonState::Normal)) << gadget;
    EXPECT_EQ(PictureOf(GadgetStop), ExpectedButton(GadgetStop, ButtonState::Disabled));
    // Drawn at the size of the Menu gadget, 24 by 21, so it compares pixel by pixel with the
    // gadget's picture.
    QImage menu(24, 21, QImage::Format_RGB32);
    DrawCaptionButton(menu, ButtonState::Normal, QStringLiteral("6"));
    EXPECT_EQ(PictureOf(GadgetMenu), menu);
}

TEST(ShutdownTest, TerminatesTheRunningConverter) {
    // The child becomes a `sleep 30` process. If exec fails, _exit(127) ends the child without
    // running the test runner's exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    SharedState shared;
    shared.converterProcess = child;
    TerminateConverter(shared);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a signal ends the sleep before its 30 seconds, so WIFSIGNALED shows that
    // TerminateConverter sent one.
    EXPECT_TRUE(WIFSIGNALED(status));
}

// 0 means "no converter", never "the whole process group": run in a child
// with a group of its own, which survives only if nothing was signalled.
TEST(ShutdownTest, NoConverterSignalsNothing) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        SharedState shared;
        TerminateConverter(shared);
        ::_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 7 is reached only if the child survived TerminateConverter.
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(SkinSettingTest, ReadsTheSkinOfSettingsIni) {
    QTemporaryDir folder;
    const fs::path path = folder.path().toStdString();
    // With no settings.ini in the folder, the skin setting reads as 0.
    EXPECT_EQ(ReadSkinSetting(path), 0);
    std::ofstream(path / "settings.ini") << "[tarnix]\nlang=default\nskin=3\n";
    EXPECT_EQ(ReadSkinSetting(path), 3);
}

TEST(IconTest, PicturesHaveTheirSizesAndLooks) {
    struct Row {
        const char* what;
        QImage image;
        int size;
    };
    for (const Row& row : {Row{"help", DrawHelpIcon(), 16}, Row{"about", DrawAboutIcon(), 16},
                           Row{"logo", DrawLogo(), 48}}) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.image.size(), QSize(row.size, row.size));
        EXPECT_TRUE(row.image.hasAlphaChannel());
        // The top-left corner lies outside the disc, so it must be fully transparent.
        EXPECT_EQ(qAlpha(row.image.pixel(0, 0)), 0) << "corners outside the disc are clear";
        // A blue disc, with white in its middle part.
        const QColor disc = row.image.pixelColor(row.size / 2, row.size - 3);
        EXPECT_GT(disc.blue(), disc.red());
        bool white = false;
        // Scans the middle half of the picture, for example x and y from 4 to 11 in a 16-pixel
        // icon, for at least one pure white pixel.
        for (int y = row.size / 4; y < row.size * 3 / 4; ++y)
            for (int x = row.size / 4; x < row.size * 3 / 4; ++x)
                white = white || row.image.pixelColor(x, y) == QColor(Qt::white);
        EXPECT_TRUE(white);
    }
    // The help disc is the lighter blue.
    EXPECT_GT(DrawHelpIcon().pixelColor(8, 14).lightness(),
              DrawAboutIcon().pixelColor(8, 14).lightness());
}

} // namespace
} // namespace tarnix
