// The settings window in-process: its controls and texts, filling it from
// settings.ini, templates.ini and the languages folder, its clicks, and what
// OK and Cancel do to settings.ini, Settings, the skin and the language.
//
// Every test runs in an empty folder of its own, the current directory while
// it runs, because settings.ini, templates.ini and the languages folder are
// looked for there (when it holds settings.ini: the portable set-up).
#include "core/config/lang.hpp"
#include "core/config/settings.hpp"
#include "core/platform/files.hpp"
#include "core/run/download.hpp"
#include "gui/mainwindow.hpp"
#include "gui/painters.hpp"
#include "gui/settingswindow.hpp"
#include "gui/skins.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tarnix {
namespace {

using namespace tarnix::test;

namespace fs = std::filesystem;

// Creates the parent folders first, so paths such as "languages/Test.ini" or "settings.ini/keep"
// can be written into the test's empty folder. Binary mode keeps CR LF and the leading UTF-8 mark
// exactly as given.
void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any later ReadFile or before the window opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Binary mode makes CR LF and the UTF-8 mark take part in the comparisons byte for byte. A file
// that cannot be opened yields no characters, so the result is an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// settings.ini as the program writes it: the UTF-8 mark, CR LF, "key = value".
std::string SettingsIni(const std::string& subs, const std::string& save, const std::string& saveto,
                        const std::string& buffer, const std::string& output,
                        const std::string& conversion, const std::string& lang,
                        const std::string& skin, const std::string& connections = "4") {
    // The keys always come in the same nine-key order: subs, save, saveto, buffer, output,
    // conversion, lang, skin, connections. A blank line follows the mark. For example,
    // SettingsIni("0", "0", "", "64", "Xvid", "1", "default", "0") ends with "\r\nskin =
    // 0\r\nconnections = 4\r\n", because connections defaults to "4".
    return "\xEF\xBB\xBF\r\n[tarnix]\r\nsubs = " + subs + "\r\nsave = " + save +
           "\r\nsaveto = " + saveto + "\r\nbuffer = " + buffer + "\r\noutput = " + output +
           "\r\nconversion = " + conversion + "\r\nlang = " + lang + "\r\nskin = " + skin +
           "\r\nconnections = " + connections + "\r\n";
}

// Each value holds the ffmpeg-style arguments, a tab, then the output extension. Xvid comes first,
// so it is list index 0 and MP4 is index 1. Later tests read MP4's arguments and its "mp4"
// extension back out of Settings.
const std::string kTwoTemplates = "[Templates]\n"
                                  "Xvid = -i $input -vcodec libxvid $output\tavi\n"
                                  "MP4 = -i $input -c:v libx264 $output\tmp4\n";

// Looks up a registered gadget by its number and casts it to the wanted widget type. The result is
// nullptr when no gadget has that number or when it has another type, so callers that go on to use
// it check it first.
template <typename Control> Control* Get(int number) {
    return qobject_cast<Control*>(Gadget(number));
}

// A QImage is created with uninitialised pixels, so it is filled with black first. This lets two
// pictures drawn the same way compare equal pixel for pixel.
QImage ButtonPicture(QSize size, ButtonState state, const QString& caption) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    DrawButton(picture, state, caption);
    return picture;
}

// Builds the reference picture from the canvas's own size and caption with the same painter, in
// the palette current at the call. A mismatch with the canvas's Picture() therefore means the
// gadget was not redrawn for its new caption, state or skin.
QImage ExpectedButton(int gadget, ButtonState state) {
    const Canvas* canvas = CanvasGadget(gadget);
    return ButtonPicture(canvas->size(), state, canvas->Caption());
}

// Each test builds the main window lazily through Main(), so any settings.ini or languages folder
// written before the first Main() or OpenSettings() call is what the window reads.
class SettingsWindowTest : public ::testing::Test {
  protected:
    // ClearEvents drops events queued by an earlier test, and the folder chooser is cleared so a
    // lambda from another test is never called here.
    void SetUp() override {
        ASSERT_TRUE(state_.isValid());
        ClearEvents();
        SetFolderChooser(nullptr);
    }

    // The chooser is cleared after the window goes, because a chooser lambda captures locals of
    // the test body, which are gone by now.
    void TearDown() override {
        window_.reset(); // the settings window is its child and goes with it
        SetFolderChooser(nullptr);
    }

    // The main window, shown, with the settings window wired to it.
    MainWindow& Main() {
        // The window is built once per test from shared_ and settings_, so a test can inspect
        // settings_ after OK or Cancel.
        if (!window_) {
            window_ = std::make_unique<MainWindow>(shared_, settings_);
            InstallSettingsWindow(*window_);
            window_->show();
            // Waits until the platform window is exposed, so geometry, centring and grab() see a
            // window that is really shown.
            EXPECT_TRUE(WaitFor([this] {
                return window_->windowHandle() != nullptr && window_->windowHandle()->isExposed();
            }));
            // Events raised while showing are handled and then discarded, so Dispatch later hands
            // on only what the test's own clicks queue.
            QCoreApplication::processEvents();
            ClearEvents();
        }
        return *window_;
    }

    // Opens the settings window the way the user does: the Settings button
    // is released on the main window.
    SettingsWindow& OpenSettings() {
        // Opens the window through the main window's handler with a left-button release, as the
        // real button does. OpenSettingsWindow then returns the open settings window, or nullptr
        // when none is open.
        Main().HandleEvent({EventKind::Gadget, WindowMain, GadgetSettings, EventType::LeftUp});
        SettingsWindow* settings = OpenSettingsWindow();
        EXPECT_NE(settings, nullptr);
        // Lets the new window process its show and layout events before the caller inspects it.
        QCoreApplication::processEvents();
        return *settings;
    }

    // Hands every queued event to the main window, as the event loop would.
    void Dispatch() {
        // processEvents runs first so signals from the click can queue their UiEvents. The loop
        // then drains the queue until it is empty, including any events queued while earlier ones
        // are handled.
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }

    // click() emits the button's signals as a real press would. Dispatch then makes the main
    // window react. The ASSERT returns only from this helper, not from the test.
    void Click(int gadget) {
        auto* button = Get<QAbstractButton>(gadget);
        ASSERT_NE(button, nullptr) << gadget;
        button->click();
        Dispatch();
    }

    // It is declared first, so it is built before shared_, settings_ and window_ and destroyed
    // after them.
    FreshWindowState state_;
    SharedState shared_;
    // This is the Settings instance the main window works on. Opening the window reloads it from
    // settings.ini, and OK stores into it.
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
};

// ---------------------------------------------------------------------------
// The window and its controls.

TEST_F(SettingsWindowTest, ControlsStandInTheirPlacesAndOrder) {
    // Main() is called before OpenSettings so the parent of the settings window can be compared
    // with it below.
    MainWindow& main = Main();
    SettingsWindow& window = OpenSettings();

    // The window is a tool window of fixed size with no close, system menu or minimise and
    // maximise buttons. It can only be left through OK or Cancel.
    EXPECT_EQ(window.size(), QSize(280, 230));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Настройки"));
    EXPECT_EQ(window.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(window.parentWidget(), &main);

    auto* panel = Get<QTabWidget>(GadgetPanel);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->count(), 3);
    // Geometry is relative to the parent: the window itself for OK, Cancel and the panel, or the
    // page of the given tab for everything else.
    struct Place {
        int gadget;
        int tab; // -1: on the window itself
        QRect geometry;
    };
    // In the order they are created (and so in their tab order).
    const std::vector<Place> places = {
        {GadgetOk, -1, {80, 190, 90, 30}},
        {GadgetCancel, -1, {180, 190, 90, 30}},
        {GadgetPanel, -1, {10, 10, 260, 170}},
        {GadgetSubtitlesLabel, 0, {8, 8, 150, 15}},
        {GadgetSubtitleLanguages, 0, {160, 5, 86, 18}},
        {GadgetSubtitlesWithClip, 0, {8, 23, 90, 20}},
        {GadgetSubtitlesAsk, 0, {98, 23, 90, 20}},
        {GadgetSubtitlesNo, 0, {188, 23, 60, 20}},
        {GadgetVideoLabel, 0, {8, 50, 240, 15}},
        {GadgetVideoAsk, 0, {8, 65, 90, 20}},
        {GadgetVideoFolder, 0, {98, 65, 100, 20}},
        {GadgetSaveFolder, 0, {8, 90, 200, 20}},
        {GadgetBrowse, 0, {210, 88, 36, 23}},
        {GadgetConversion, 1, {8, 8, 240, 20}},
        {GadgetOutputLabel, 1, {8, 38, 90, 20}},
        {GadgetTemplate, 1, {100, 38, 145, 20}},
        {GadgetBufferLabel, 2, {8, 8, 150, 20}},
        {GadgetBuffer, 2, {160, 8, 70, 20}},
        {GadgetLangLabel, 2, {8, 33, 120, 20}},
        {GadgetLang, 2, {130, 33, 100, 20}},
        {GadgetSkin, 2, {130, 58, 100, 20}},
        {GadgetSkinLabel, 2, {8, 58, 120, 20}},
        {GadgetConnectionsLabel, 2, {8, 83, 150, 20}},
        {GadgetConnections, 2, {160, 83, 70, 20}},
    };
    // Records, per parent, the gadgets in table order. Qt keeps children in the order they were
    // added, so comparing against children() checks the creation order, and with it the tab order.
    // That is why GadgetSkin stands before its label in the table.
    std::map<QWidget*, std::vector<QWidget*>> created; // per parent, in table order
    for (const Place& place : places) {
        QWidget* gadget = Gadget(place.gadget);
        ASSERT_NE(gadget, nullptr) << place.gadget;
        // Every control must be registered as belonging to WindowSettings, so its events reach the
        // settings handler rather than the main window's.
        EXPECT_EQ(GadgetWindow(place.gadget), WindowSettings) << place.gadget;
        EXPECT_EQ(gadget->geometry(), place.geometry) << place.gadget;
        QWidget* parent = place.tab < 0 ? &window : panel->widget(place.tab);
        EXPECT_EQ(gadget->parentWidget(), parent) << place.gadget;
        created[parent].push_back(gadget);
    }
    // Only the listed gadgets are kept from children(), so internal children Qt adds, such as a
    // tab widget's stack, do not disturb the comparison.
    for (const auto& [parent, gadgets] : created) {
        std::vector<QWidget*> children;
        for (QObject* child : parent->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget != nullptr &&
                std::find(gadgets.begin(), gadgets.end(), widget) != gadgets.end())
                children.push_back(widget);
        }
        EXPECT_EQ(children, gadgets);
    }

    // The two option groups, each exclusive on its own.
    EXPECT_EQ(Get<QRadioButton>(GadgetSubtitlesWithClip)->group(),
              Get<QRadioButton>(GadgetSubtitlesNo)->group());
    // The two "Ask" buttons must sit in different groups. Otherwise choosing one would untick the
    // other, and subtitles and video could not both be set to ask.
    EXPECT_NE(Get<QRadioButton>(GadgetSubtitlesAsk)->group(),
              Get<QRadioButton>(GadgetVideoAsk)->group());
    EXPECT_EQ(Get<QRadioButton>(GadgetVideoAsk)->group(),
              Get<QRadioButton>(GadgetVideoFolder)->group());

    // Alignments, the spin field's range and the fixed list entries.
    EXPECT_EQ(Get<QLabel>(GadgetSubtitlesLabel)->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    // Labels standing to the left of a field are aligned right and centred vertically, so their
    // text ends next to the field.
    for (const int label : {GadgetOutputLabel, GadgetBufferLabel, GadgetLangLabel, GadgetSkinLabel,
                            GadgetConnectionsLabel})
        EXPECT_EQ(Get<QLabel>(label)->alignment(), Qt::AlignRight | Qt::AlignVCenter) << label;
    // The buffer is counted in KB, from 16 to 1024. BufferTest below checks that stored and typed
    // values are clamped to this range.
    auto* buffer = Get<QSpinBox>(GadgetBuffer);
    EXPECT_EQ(buffer->minimum(), 16);
    EXPECT_EQ(buffer->maximum(), 1024);
    EXPECT_TRUE(buffer->alignment() & Qt::AlignRight);
    auto* connections = Get<QSpinBox>(GadgetConnections);
    EXPECT_EQ(connections->minimum(), 1);
    EXPECT_EQ(connections->maximum(), 16);
    EXPECT_TRUE(connections->alignment() & Qt::AlignRight);
    EXPECT_FALSE(Get<QComboBox>(GadgetTemplate)->isEditable());
    // Entry 0 is always the built-in language. The .ini files from the languages folder follow it,
    // as LanguageListTest shows.
    EXPECT_EQ(Get<QComboBox>(GadgetLang)->itemText(0), QStringLiteral("Български (default)"));
    QStringList skins;
    for (int i = 0; i < Get<QComboBox>(GadgetSkin)->count(); ++i)
        skins << Get<QComboBox>(GadgetSkin)->itemText(i);
    // The skin list index is the skin number: "skin = 3" selects index 3, and OK applies
    // BuiltInSkins()[3].
    EXPECT_EQ(skins, QStringList({"Original", "Crimson", "Laguna", "Monochrome", "Grass", "Lemon",
                                  "Lime"}));
}

// Worked example for the first row: x = 500 + (361 − 280) / 2 = 540 and y = 400 + (170 − 230) / 2
// = 370. In the second row y would be −20 and is clamped to 0. In the third row x would be −60 and
// is clamped to 0.
TEST_F(SettingsWindowTest, WindowIsCentredOverTheMainWindowButNeverOffTheTopOrLeft) {
    struct Row {
        QPoint main;
        QPoint settings;
    };
    // 361 x 170 under 280 x 230: 40 to the right, 30 up.
    const Row rows[] = {
        {{500, 400}, {540, 370}},
        {{0, 10}, {40, 0}},
        {{-100, 200}, {0, 170}},
    };
    MainWindow& main = Main();
    // The main window is moved before each opening, and each row's window is closed with Cancel,
    // so the next row gets a new window centred on the new place.
    for (const Row& row : rows) {
        main.move(row.main);
        ASSERT_EQ(main.pos(), row.main);
        EXPECT_EQ(OpenSettings().pos(), row.settings) << row.main.x() << "," << row.main.y();
        Click(GadgetCancel);
    }
}

// Where a control's text comes from: the language file's group "Settings",
// or the built-in text.
struct TextRow {
    int gadget;
    // For fixed texts such as "OK" and "...", no language key exists, so the built-in text shows
    // in every language.
    const char* key; // nullptr: a fixed text
    QString builtIn;
};

// Covers push, radio and check buttons through QAbstractButton, and labels. Any other widget gives
// an empty string; the tab texts are read from the panel instead.
QString ShownText(int gadget) {
    QWidget* widget = Gadget(gadget);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return {};
}

// Each row is checked twice, once with the built-in texts and once with a file that replaces every
// key, so a wrong key name shows as a built-in text where a translated one was expected.
TEST_F(SettingsWindowTest, TextsComeFromTheLanguageFile) {
    const std::vector<TextRow> rows = {
        {GadgetOk, nullptr, "OK"},
        {GadgetCancel, "Cancel", "Отказ"},
        {GadgetSubtitlesLabel, "Subtitles", "Сваляне на субтитри:"},
        {GadgetSubtitlesWithClip, "Subtitles vid", "При клипа"},
        {GadgetSubtitlesAsk, "Subtitles ask", "Запитване"},
        {GadgetSubtitlesNo, "Subtitles no", "Не"},
        {GadgetVideoLabel, "Video", "Сваляне на клиповете в:"},
        {GadgetVideoAsk, "Video ask", "Запитване"},
        {GadgetVideoFolder, "Video browse", "Избрана папка"},
        {GadgetBrowse, nullptr, "..."},
        {GadgetConversion, "Conversion check", "Използвай конвертиране."},
        {GadgetOutputLabel, "Output", "Изходен формат:"},
        {GadgetBufferLabel, "Buffer", "Размер на буфера (КБ):"},
        {GadgetLangLabel, "Lang", "Език:"},
        {GadgetSkinLabel, "Skin", "Кожа:"},
        {GadgetConnectionsLabel, "Connections", "Връзки за един клип:"},
    };
    const std::vector<std::pair<const char*, QString>> tabs = {
        {"Download", "Сваляне"}, {"Conversion", "Конвертиране"}, {"Other", "Други"}};

    // A file that translates every key of the group with "<key>!".
    std::string file = "\xEF\xBB\xBF[Settings]\nTitle = Title!\n";
    for (const TextRow& row : rows) {
        if (row.key != nullptr)
            file += std::string(row.key) + " = " + row.key + "!\n";
    }
    for (const auto& [key, builtIn] : tabs)
        file += std::string(key) + " = " + key + "!\n";
    WriteFile("languages/Test.ini", file);

    // SetLanguageFile("default") selects the built-in texts. The window reads its texts when it is
    // created, so each pass opens a new one.
    for (const bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "translated" : "built in");
        SetLanguageFile(translated ? "Test.ini" : "default");
        SettingsWindow& window = OpenSettings();
        EXPECT_EQ(window.windowTitle(), translated ? "Title!" : "Настройки");
        for (const TextRow& row : rows) {
            // Rows without a key keep their built-in text even in the translated pass.
            const QString want = translated && row.key != nullptr
                                     ? QString::fromLatin1(row.key) + QLatin1Char('!')
                                     : row.builtIn;
            EXPECT_EQ(ShownText(row.gadget), want) << row.gadget;
        }
        auto* panel = Get<QTabWidget>(GadgetPanel);
        for (int i = 0; i < 3; ++i) {
            const QString want =
                translated ? QString::fromLatin1(tabs[i].first) + QLatin1Char('!') : tabs[i].second;
            EXPECT_EQ(panel->tabText(i), want) << i;
        }
        // The window is closed before the next pass, and the ASSERT makes sure it is gone, so the
        // next OpenSettings builds it again with the other texts.
        Click(GadgetCancel);
        ASSERT_EQ(OpenSettingsWindow(), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Opening, Cancel, close requests.

TEST_F(SettingsWindowTest, MainWindowIsDisabledWhileTheWindowIsOpen) {
    // While the settings window is open, the main window is disabled and the settings window alone
    // takes input.
    MainWindow& main = Main();
    SettingsWindow& window = OpenSettings();
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(Get<QPushButton>(GadgetOk)->isEnabled());

    // The menu item leads to the same window; a second opening shows no
    // second window.
    main.HandleEvent({EventKind::Menu, WindowMain, MenuSettings, EventType::None});
    EXPECT_EQ(OpenSettingsWindow(), &window);
    EXPECT_EQ(main.findChildren<SettingsWindow*>().size(), 1);
}

TEST_F(SettingsWindowTest, CancelWritesNothingAndKeepsTheReloadedSettings) {
    // The file uses no UTF-8 mark, LF line ends and no spaces, unlike what OK writes. An identical
    // read-back therefore proves Cancel did not rewrite it.
    WriteFile("settings.ini", "[tarnix]\nsave=1\nsaveto=/srv/clips/\nbuffer=128\nskin=2\n");
    MainWindow& main = Main();
    OpenSettings();
    Get<QComboBox>(GadgetSkin)->setCurrentIndex(4);
    Get<QRadioButton>(GadgetSubtitlesNo)->click();

    Click(GadgetCancel);

    EXPECT_EQ(OpenSettingsWindow(), nullptr);
    EXPECT_EQ(Gadget(GadgetOk), nullptr);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(ReadFile("settings.ini"),
              "[tarnix]\nsave=1\nsaveto=/srv/clips/\nbuffer=128\nskin=2\n");
    // The file says skin=2 and index 4 was chosen, yet the palette is still skin 0. Neither
    // opening nor changing the list applies a skin; only OK does.
    EXPECT_EQ(CurrentPalette(), BuiltInSkins()[0]);
    // Opening reloaded Settings from the file; Cancel keeps that.
    EXPECT_EQ(settings_.saveMode, SaveMode::IntoFolder);
    EXPECT_EQ(settings_.saveFolder, "/srv/clips/");
    EXPECT_EQ(settings_.bufferBytes, 128 * 1024);
    EXPECT_EQ(settings_.subtitleMode, SubtitleMode::Beside);
}

// Without settings.ini in the current folder the set-up is not portable, and Cancel must not
// create the file there.
TEST_F(SettingsWindowTest, CancelWithoutSettingsIniCreatesNone) {
    OpenSettings();
    Click(GadgetCancel);
    EXPECT_FALSE(fs::exists("settings.ini"));
}

// The close request is sent to the QWindow, as the platform would send it. The window stays open
// and the main window stays disabled.
TEST_F(SettingsWindowTest, CloseRequestOfTheSystemIsIgnored) {
    MainWindow& main = Main();
    SettingsWindow& window = OpenSettings();
    QCloseEvent request;
    QCoreApplication::sendEvent(window.windowHandle(), &request);
    Dispatch();
    EXPECT_EQ(OpenSettingsWindow(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(main.isEnabled());
}

// ---------------------------------------------------------------------------
// Filled from settings.ini and written back.

struct RoundTrip {
    const char* what;
    // The exact bytes of settings.ini, both before opening and as expected after OK.
    std::string settingsIni;
};

// Lets gtest name a failing parameter by its label instead of dumping its bytes.
void PrintTo(const RoundTrip& row, std::ostream* out) {
    *out << row.what;
}

class RoundTripTest : public SettingsWindowTest, public ::testing::WithParamInterface<RoundTrip> {};

// Whatever was read into the controls must be written back unchanged by OK: the mark, CR LF, key
// order and every value. This shows that each control shows and stores its key faithfully.
TEST_P(RoundTripTest, OkWritesBackTheSameBytes) {
    WriteFile("settings.ini", GetParam().settingsIni);
    WriteFile("templates.ini", kTwoTemplates);
    // Both names must be in the language list so the rows' "English.ini" and "Deutsch.ini" can be
    // selected. Their contents do not matter here.
    WriteFile("languages/Deutsch.ini", "[Main]\nStop = Halt\n");
    WriteFile("languages/English.ini", "[Main]\nStop = Stop\n");
    OpenSettings();
    // Emptied, not removed: its presence keeps the window in portable mode.
    WriteFile("settings.ini", "");

    Click(GadgetOk);

    EXPECT_EQ(OpenSettingsWindow(), nullptr);
    // The file was emptied before OK, so a match can only come from what OK wrote.
    EXPECT_EQ(ReadFile("settings.ini"), GetParam().settingsIni);
}

// The rows cover the ends of the buffer and connection ranges (16, 1024, 1 and 16), both save
// modes, both templates, ticked and unticked conversion, and the built-in and file languages.
INSTANTIATE_TEST_SUITE_P(
    Files, RoundTripTest,
    ::testing::Values(
        RoundTrip{"EveryValueChanged",
                  SettingsIni("1", "1", "/home/ana/Видео/", "256", "MP4", "0", "English.ini", "3")},
        // The folder stays in its field (disabled) and is written back.
        RoundTrip{"AskWithAFolderKept",
                  SettingsIni("2", "0", "/srv/clips/", "16", "Xvid", "1", "Deutsch.ini", "6")},
        RoundTrip{"Defaults", SettingsIni("0", "0", "", "64", "Xvid", "1", "default", "0")},
        RoundTrip{"LargestBuffer",
                  SettingsIni("0", "1", "relative/", "1024", "MP4", "1", "default", "1")},
        RoundTrip{"NineConnections",
                  SettingsIni("0", "0", "", "64", "Xvid", "1", "default", "0", "9")},
        RoundTrip{"OneConnection",
                  SettingsIni("1", "0", "", "64", "MP4", "0", "default", "2", "1")},
        RoundTrip{"SixteenConnections",
                  SettingsIni("0", "0", "", "64", "Xvid", "1", "default", "0", "16")}),
    [](const auto& info) { return std::string(info.param.what); });

// The stored values make each control differ from its default: subtitles 1, a folder, buffer 256,
// MP4, conversion off, English, skin 3 and 12 connections.
TEST_F(SettingsWindowTest, ControlsShowTheStoredValuesAndOkStoresThemInSettings) {
    WriteFile("settings.ini", SettingsIni("1", "1", "/home/ana/Видео/", "256", "MP4", "0",
                                          "English.ini", "3", "12"));
    WriteFile("templates.ini", kTwoTemplates);
    WriteFile("languages/English.ini", "[Main]\nStop = Halt\n");
    // Set to "default" beforehand, so "English.ini" after OK must have come from the file through
    // the window.
    settings_.languageFile = "default";
    OpenSettings();
    EXPECT_EQ(Get<QSpinBox>(GadgetConnections)->value(), 12);

    EXPECT_TRUE(Get<QRadioButton>(GadgetSubtitlesAsk)->isChecked());
    EXPECT_TRUE(Get<QRadioButton>(GadgetVideoFolder)->isChecked());
    // In folder mode the folder field and the Browse button are enabled; AskForTheName... below
    // shows the opposite.
    EXPECT_TRUE(Get<QLineEdit>(GadgetSaveFolder)->isEnabled());
    EXPECT_TRUE(Get<QPushButton>(GadgetBrowse)->isEnabled());
    EXPECT_EQ(Get<QLineEdit>(GadgetSaveFolder)->text(), QStringLiteral("/home/ana/Видео/"));
    EXPECT_EQ(Get<QSpinBox>(GadgetBuffer)->value(), 256);
    // text() is checked as well as value(), so the field shows a bare number with no prefix or
    // suffix.
    EXPECT_EQ(Get<QSpinBox>(GadgetBuffer)->text(), QStringLiteral("256"));
    EXPECT_FALSE(Get<QCheckBox>(GadgetConversion)->isChecked());
    // With conversion unticked, the template list is disabled but still shows the stored choice.
    EXPECT_FALSE(Get<QComboBox>(GadgetTemplate)->isEnabled());
    EXPECT_EQ(Get<QComboBox>(GadgetTemplate)->currentText(), QStringLiteral("MP4"));
    EXPECT_EQ(Get<QComboBox>(GadgetLang)->currentText(), QStringLiteral("English"));
    EXPECT_EQ(Get<QComboBox>(GadgetSkin)->currentIndex(), 3);
    // Opening reloaded Settings, the template's arguments included.
    EXPECT_EQ(settings_.templateArgs, "-i $input -c:v libx264 $output");

    Click(GadgetOk);

    EXPECT_EQ(settings_.subtitleMode, SubtitleMode::Ask);
    EXPECT_EQ(settings_.saveMode, SaveMode::IntoFolder);
    EXPECT_EQ(settings_.saveFolder, "/home/ana/Видео/");
    // The buffer is stored in KB and kept in bytes: 256 × 1024 = 262144.
    EXPECT_EQ(settings_.bufferBytes, 256 * 1024);
    EXPECT_EQ(settings_.connections, 12);
    EXPECT_EQ(settings_.conversionEnabled, 0);
    EXPECT_EQ(settings_.templateName, "MP4");
    // The extension is taken from MP4's line in templates.ini, the part after the tab.
    EXPECT_EQ(settings_.templateExt, "mp4");
    EXPECT_EQ(settings_.languageFile, "English.ini");
    EXPECT_EQ(CurrentLanguageFile(), "English.ini");
    // OK applies the language and the skin at once, not only on the next start.
    EXPECT_EQ(CurrentPalette(), BuiltInSkins()[3]);
}

// The file holds a comment, a foreign group and only one key, so OK's output shows that the whole
// file is rewritten.
TEST_F(SettingsWindowTest, ChangedControlsAreWrittenInTheirOrder) {
    WriteFile("settings.ini", "; my notes\r\n[other]\r\nx = 1\r\n[tarnix]\r\nskin = 0\r\n");
    WriteFile("templates.ini", kTwoTemplates);
    OpenSettings();
    // Clicks go through Dispatch, so the field is enabled by the folder option before text is put
    // into it.
    Click(GadgetSubtitlesNo);
    Click(GadgetVideoFolder);
    Get<QLineEdit>(GadgetSaveFolder)->setText(QStringLiteral("/mnt/video/"));
    Get<QSpinBox>(GadgetBuffer)->setValue(512);
    // Index 1 is MP4 in kTwoTemplates.
    Get<QComboBox>(GadgetTemplate)->setCurrentIndex(1);
    Get<QComboBox>(GadgetSkin)->setCurrentIndex(5);
    Get<QSpinBox>(GadgetConnections)->setValue(8);

    Click(GadgetOk);

    // Other groups and comments are gone; the nine keys stand in order.
    EXPECT_EQ(ReadFile("settings.ini"),
              SettingsIni("2", "1", "/mnt/video/", "512", "MP4", "1", "default", "5", "8"));
}

// subs = 7 matches none of the three options (0 with the clip, 1 ask, 2 no).
TEST_F(SettingsWindowTest, SubtitleValueOutsideTheOptionsSetsNoneAndOkWritesZero) {
    WriteFile("settings.ini", "[tarnix]\nsubs = 7\n");
    settings_.subtitleMode = SubtitleMode::None;
    OpenSettings();

    EXPECT_EQ(settings_.subtitleMode, SubtitleMode::None)
        << "an unknown value leaves the mode as it was";
    // With no option checked, OK stores 0, the value of the "with the clip" option, and the mode
    // becomes Beside.
    for (const int option : {GadgetSubtitlesWithClip, GadgetSubtitlesAsk, GadgetSubtitlesNo})
        EXPECT_FALSE(Get<QRadioButton>(option)->isChecked()) << option;

    Click(GadgetOk);
    EXPECT_NE(ReadFile("settings.ini").find("\r\nsubs = 0\r\n"), std::string::npos);
    EXPECT_EQ(settings_.subtitleMode, SubtitleMode::Beside);
}

// save = 0 means "ask", and no saveto key gives an empty field.
TEST_F(SettingsWindowTest, AskForTheNameDisablesTheFolderFieldUntilFolderIsChosen) {
    WriteFile("settings.ini", "[tarnix]\nsave = 0\n");
    OpenSettings();
    auto* folder = Get<QLineEdit>(GadgetSaveFolder);
    auto* browse = Get<QPushButton>(GadgetBrowse);

    EXPECT_TRUE(Get<QRadioButton>(GadgetVideoAsk)->isChecked());
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_EQ(folder->text(), QString());

    Click(GadgetVideoFolder);
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_EQ(folder->text(), QString());
    // This text is typed while the field is enabled, and must survive being disabled again.
    folder->setText(QStringLiteral("/tmp/typed/"));

    Click(GadgetVideoAsk);
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_FALSE(browse->isEnabled());

    // "Ask" is stored, and the folder field's text with it, unchanged.
    Click(GadgetOk);
    // No templates.ini exists, so the template list is empty and "output" is written with an empty
    // value. conversion stays at its default 1.
    EXPECT_EQ(ReadFile("settings.ini"),
              SettingsIni("0", "0", "/tmp/typed/", "64", "", "1", "default", "0"));
    EXPECT_EQ(settings_.saveMode, SaveMode::Ask);
}

// The template list is enabled only while conversion is ticked.
TEST_F(SettingsWindowTest, UntickingConversionDisablesTheTemplateListAndKeepsItsChoice) {
    WriteFile("settings.ini", "[tarnix]\noutput = MP4\nconversion = 1\n");
    WriteFile("templates.ini", kTwoTemplates);
    OpenSettings();
    auto* list = Get<QComboBox>(GadgetTemplate);
    EXPECT_TRUE(list->isEnabled());

    // Three clicks: off, on, off. The list follows each click and keeps MP4 selected, and the
    // final state, unticked, is what OK stores.
    Click(GadgetConversion);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(list->currentText(), QStringLiteral("MP4"));
    Click(GadgetConversion);
    EXPECT_TRUE(list->isEnabled());
    Click(GadgetConversion);

    Click(GadgetOk);
    const std::string written = ReadFile("settings.ini");
    // The template name is written even though conversion is off.
    EXPECT_NE(written.find("\r\noutput = MP4\r\nconversion = 0\r\n"), std::string::npos) << written;
    EXPECT_EQ(settings_.conversionEnabled, 0);
}

// ---------------------------------------------------------------------------
// The language list.

struct LanguageCase {
    const char* what;
    std::string lang;
    // The expected list index, where 0 is the built-in entry.
    int selected;
};

void PrintTo(const LanguageCase& row, std::ostream* out) {
    *out << row.what;
}

class LanguageListTest : public SettingsWindowTest,
                         public ::testing::WithParamInterface<LanguageCase> {};

// Only regular .ini files are listed, sorted by name and shown without ".ini": readme.txt and the
// folder named Folder.ini are left out. The stored name must match a file name exactly, with case
// and extension, or entry 0 is selected.
TEST_P(LanguageListTest, ShowsTheFilesAndSelectsTheStoredOneExactly) {
    WriteFile("languages/English.ini", "[Main]\n");
    WriteFile("languages/Deutsch.ini", "[Main]\n");
    WriteFile("languages/readme.txt", "not a language\n");
    fs::create_directories("languages/Folder.ini");
    WriteFile("settings.ini", "[tarnix]\nlang = " + GetParam().lang + "\n");
    OpenSettings();
    auto* list = Get<QComboBox>(GadgetLang);

    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    EXPECT_EQ(entries, QStringList({"Български (default)", "Deutsch", "English"}));
    EXPECT_EQ(list->currentIndex(), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Values, LanguageListTest,
                         ::testing::Values(LanguageCase{"SecondFile", "English.ini", 2},
                                           LanguageCase{"FirstFile", "Deutsch.ini", 1},
                                           LanguageCase{"DifferentCase", "english.ini", 0},
                                           LanguageCase{"WithoutExtension", "English", 0},
                                           LanguageCase{"Default", "default", 0},
                                           LanguageCase{"DeletedFile", "Français.ini", 0}),
                         [](const auto& info) { return std::string(info.param.what); });

// The same settings.ini is rewritten by each OK. Entry 0 stores "default", and the others store
// the file name with its extension.
TEST_F(SettingsWindowTest, OkStoresTheChosenLanguageEntry) {
    WriteFile("languages/Deutsch.ini", "[Main]\n");
    WriteFile("languages/English.ini", "[Main]\n");
    WriteFile("settings.ini", "[tarnix]\nlang = English.ini\n");
    for (const auto& [entry, stored] : std::vector<std::pair<int, std::string>>{
             {0, "default"}, {1, "Deutsch.ini"}, {2, "English.ini"}}) {
        SCOPED_TRACE(entry);
        OpenSettings();
        Get<QComboBox>(GadgetLang)->setCurrentIndex(entry);
        Click(GadgetOk);
        EXPECT_NE(ReadFile("settings.ini").find("\r\nlang = " + stored + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(settings_.languageFile, stored);
        // The chosen language takes effect at once.
        EXPECT_EQ(CurrentLanguageFile(), stored);
    }
}

// With no languages folder, the stored English.ini matches nothing, so the built-in entry is both
// the only entry and the one selected.
TEST_F(SettingsWindowTest, WithoutALanguagesFolderOnlyTheBuiltInEntryIsListed) {
    WriteFile("settings.ini", "[tarnix]\nlang = English.ini\n");
    OpenSettings();
    EXPECT_EQ(Get<QComboBox>(GadgetLang)->count(), 1);
    EXPECT_EQ(Get<QComboBox>(GadgetLang)->currentIndex(), 0);
}

// The missing folder gives an empty list rather than an error.
TEST(LanguageFilesTest, ListsIniFilesByNameWithoutTheirExtension) {
    QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    EXPECT_TRUE(ListLanguageFiles(root / "missing").empty());

    // ".ini" has nothing before its extension and "ini" has no extension, so neither is listed;
    // "English.ini.bak" ends in ".bak". The extension is matched without regard to case
    // ("English.INI"), and only the last one is removed ("two.parts").
    for (const char* name : {"Zulu.ini", "English.INI", "notes.txt", ".ini", "ini", "Català.ini",
                             "two.parts.ini", "English.ini.bak"})
        WriteFile(root / Utf8Path(name), "[Main]\n");
    fs::create_directories(root / "Folder.ini");
    // The order puts capitals before small letters, so "two.parts" comes after "Zulu".
    std::vector<LanguageFile> expected = {
        {QStringLiteral("Català"), "Català.ini"},
        {QStringLiteral("English"), "English.INI"},
        {QStringLiteral("Zulu"), "Zulu.ini"},
        {QStringLiteral("two.parts"), "two.parts.ini"},
    };
#ifndef _WIN32 // a link to a language file is one too (Windows users have no links)
    // The link points at Zulu.ini and is listed under its own name, sorted between English and
    // Zulu, at index 2.
    fs::create_symlink(root / "Zulu.ini", root / "Link.ini");
    expected.insert(expected.begin() + 2, {QStringLiteral("Link"), "Link.ini"});
#endif
    EXPECT_EQ(ListLanguageFiles(root), expected);
}

// ---------------------------------------------------------------------------
// The template list.

TEST(TemplateSelectionTest, FollowsTheSelectionRule) {
    struct Row {
        std::vector<std::string> names;
        const char* name;
        int selected;
    };
    const Row rows[] = {
        {{}, "Xvid", -1},
        {{"MP4"}, "Xvid", 0},
        {{"MP4"}, "", 0},
        {{"Xvid", "MP4"}, "MP4", 1},
        {{"Xvid", "MP4"}, "mp4", 0}, // letter case counts here
        {{"Xvid", "MP4"}, "Ogg", 0},
        {{"A", "B", "A", "C"}, "A", 2}, // the last of equal names
    };
    for (const Row& row : rows)
        EXPECT_EQ(TemplateSelection(row.names, row.name), row.selected) << row.name;
}

// Xvid is not in the one-entry list, so index 0 (WebM) is selected. OK then stores WebM with its
// arguments and extension.
TEST_F(SettingsWindowTest, TemplateListOfOneSelectsItWhateverTheStoredName) {
    WriteFile("templates.ini", "[Templates]\nWebM = -i $input -c:v libvpx $output\twebm\n");
    WriteFile("settings.ini", "[tarnix]\noutput = Xvid\n");
    OpenSettings();
    auto* list = Get<QComboBox>(GadgetTemplate);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->currentText(), QStringLiteral("WebM"));

    Click(GadgetOk);
    EXPECT_NE(ReadFile("settings.ini").find("\r\noutput = WebM\r\n"), std::string::npos);
    EXPECT_EQ(settings_.templateName, "WebM");
    EXPECT_EQ(settings_.templateArgs, "-i $input -c:v libvpx $output");
    EXPECT_EQ(settings_.templateExt, "webm");
}

// With no templates.ini, the list is empty. OK writes an empty output value, and Settings falls
// back to the built-in arguments with the "avi" extension.
TEST_F(SettingsWindowTest, WithoutTemplatesOkStoresAnEmptyNameAndTheBuiltInTemplateApplies) {
    WriteFile("settings.ini", "[tarnix]\noutput = MP4\n");
    OpenSettings();
    EXPECT_EQ(Get<QComboBox>(GadgetTemplate)->count(), 0);

    Click(GadgetOk);
    EXPECT_NE(ReadFile("settings.ini").find("\r\noutput = \r\n"), std::string::npos);
    EXPECT_EQ(settings_.templateName, "");
    EXPECT_EQ(settings_.templateArgs, std::string(kBuiltInTemplateArgs));
    EXPECT_EQ(settings_.templateExt, "avi");
}

// ---------------------------------------------------------------------------
// The buffer field.

struct BufferCase {
    const char* what;
    // The raw text written after "buffer = ".
    std::string stored; // "buffer" in settings.ini
    int shown;
    QString typed; // typed over the field's text; empty: nothing typed
    // The KB value expected in settings.ini after OK; settings_.bufferBytes must be this × 1024.
    int written;
};

void PrintTo(const BufferCase& row, std::ostream* out) {
    *out << row.what;
}

class BufferTest : public SettingsWindowTest, public ::testing::WithParamInterface<BufferCase> {};

// Stored values outside 16..1024 are clamped when shown. Typed text replaces the whole field,
// because selectAll runs first, and is then brought into the range or dropped.
TEST_P(BufferTest, ValuesAreKeptWithinTheRange) {
    WriteFile("settings.ini", "[tarnix]\nbuffer = " + GetParam().stored + "\n");
    OpenSettings();
    auto* buffer = Get<QSpinBox>(GadgetBuffer);
    EXPECT_EQ(buffer->value(), GetParam().shown);
    EXPECT_EQ(buffer->text(), QString::number(GetParam().shown));
    if (!GetParam().typed.isEmpty()) {
        buffer->selectAll();
        QTest::keyClicks(buffer, GetParam().typed);
    }

    Click(GadgetOk);
    EXPECT_NE(ReadFile("settings.ini")
                  .find("\r\nbuffer = " + std::to_string(GetParam().written) + "\r\n"),
              std::string::npos)
        << ReadFile("settings.ini");
    // For example, "300" gives 300 × 1024 = 307200 bytes.
    EXPECT_EQ(settings_.bufferBytes, GetParam().written * 1024);
}

// Worked rows: 2000 shows as 1024 and 0 shows as 16. Typed 5 ends as 16, and typed 999999 ends as
// 1024. Letters are not accepted, so 64 stays.
INSTANTIATE_TEST_SUITE_P(
    Values, BufferTest,
    ::testing::Values(BufferCase{"Stored", "300", 300, "", 300},
                      // A hand-edited value outside the range shows as what downloads use.
                      BufferCase{"StoredAboveTheRange", "2000", 1024, "", 1024},
                      BufferCase{"StoredZero", "0", 16, "", 16},
                      BufferCase{"TypedWithinTheRange", "64", 64, "300", 300},
                      BufferCase{"TypedBelowTheRange", "64", 64, "5", 16},
                      BufferCase{"TypedAboveTheRange", "64", 64, "2000", 1024},
                      BufferCase{"TypedFarAboveTheRange", "64", 64, "999999", 1024},
                      BufferCase{"TypedLetters", "64", 64, "abc", 64}),
    [](const auto& info) { return std::string(info.param.what); });

// Steps that would pass an end stop at it: 1023 + 5 gives 1024, and 17 − 5 gives 16.
TEST_F(SettingsWindowTest, BufferArrowsStopAtTheEndsOfTheRange) {
    WriteFile("settings.ini", "[tarnix]\nbuffer = 1023\n");
    OpenSettings();
    auto* buffer = Get<QSpinBox>(GadgetBuffer);
    buffer->stepBy(5);
    EXPECT_EQ(buffer->value(), 1024);
    buffer->setValue(17);
    buffer->stepBy(-5);
    EXPECT_EQ(buffer->value(), 16);
}

// ---------------------------------------------------------------------------
// The connections field, under the skin choice.

struct ConnectionsCase {
    const char* what;
    std::string settingsIni;
    // The value the field shows on opening: 4 when the key is missing, and stored values clamped
    // to 1..16.
    int shown;
    QString typed; // typed over the field's text; empty: nothing typed
    int written;
};

void PrintTo(const ConnectionsCase& row, std::ostream* out) {
    *out << row.what;
}

class ConnectionsTest : public SettingsWindowTest,
                        public ::testing::WithParamInterface<ConnectionsCase> {};

// Besides settings.ini, settings_.connections must hold the new value right after OK.
TEST_P(ConnectionsTest, ValuesAreKeptWithinTheRangeAndApplyAtOnce) {
    WriteFile("settings.ini", GetParam().settingsIni);
    OpenSettings();
    auto* connections = Get<QSpinBox>(GadgetConnections);
    EXPECT_EQ(connections->value(), GetParam().shown);
    if (!GetParam().typed.isEmpty()) {
        connections->selectAll();
        QTest::keyClicks(connections, GetParam().typed);
    }

    Click(GadgetOk);
    EXPECT_NE(ReadFile("settings.ini")
                  .find("\r\nconnections = " + std::to_string(GetParam().written) + "\r\n"),
              std::string::npos)
        << ReadFile("settings.ini");
    EXPECT_EQ(settings_.connections, GetParam().written);
}

// Worked rows: a stored 0 shows as 1 and 40 as 16. Typed 99 ends as 16, and typed "x" leaves the
// stored 6.
INSTANTIATE_TEST_SUITE_P(
    Values, ConnectionsTest,
    ::testing::Values(ConnectionsCase{"FileWithoutTheKey", "[tarnix]\nskin = 1\n", 4, "", 4},
                      ConnectionsCase{"Stored", "[tarnix]\nconnections = 7\n", 7, "", 7},
                      ConnectionsCase{"StoredZero", "[tarnix]\nconnections = 0\n", 1, "", 1},
                      ConnectionsCase{"StoredAboveTheRange", "[tarnix]\nconnections = 40\n", 16, "",
                                      16},
                      ConnectionsCase{"Typed", "[tarnix]\n", 4, "2", 2},
                      ConnectionsCase{"TypedAboveTheRange", "[tarnix]\n", 4, "99", 16},
                      ConnectionsCase{"TypedLetters", "[tarnix]\nconnections = 6\n", 6, "x", 6}),
    [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// The folder browser.

TEST(FolderWithSlashTest, EndsEveryChosenFolderWithASlash) {
    // A slash is added only when missing. The empty string, from a cancelled chooser, stays empty,
    // so it can be told apart from a chosen folder.
    EXPECT_EQ(FolderWithSlash(QStringLiteral("/home/ana/Видео")),
              QStringLiteral("/home/ana/Видео/"));
    EXPECT_EQ(FolderWithSlash(QStringLiteral("/home/ana/")), QStringLiteral("/home/ana/"));
    EXPECT_EQ(FolderWithSlash(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(FolderWithSlash(QString()), QString());
}

// The chooser is replaced by a lambda that records its owner and caption and returns the row's
// answer, so no real dialog opens.
TEST_F(SettingsWindowTest, BrowseShowsTheChooserAndTakesTheFolderItReturns) {
    WriteFile("settings.ini", "[tarnix]\nsave = 1\nsaveto = /old/\n");
    struct Row {
        QString returned;
        QString field;
    };
    const Row rows[] = {
        {QStringLiteral("/data/clips"), QStringLiteral("/data/clips/")},
        {QString(), QStringLiteral("/data/clips/")}, // cancelled: unchanged
        {QStringLiteral("/media/usb/"), QStringLiteral("/media/usb/")},
    };
    SettingsWindow& window = OpenSettings();
    EXPECT_EQ(Get<QLineEdit>(GadgetSaveFolder)->text(), QStringLiteral("/old/"));
    for (const Row& row : rows) {
        QWidget* owner = nullptr;
        QString caption;
        // The lambda captures the loop variable by reference, and it is replaced in every pass
        // before it can be called again.
        SetFolderChooser([&](QWidget* by, const QString& text) {
            owner = by;
            caption = text;
            return row.returned;
        });
        // The first row returns "/data/clips" and the field gets "/data/clips/". The cancelled
        // second row leaves that text, and the third already ends in a slash.
        Click(GadgetBrowse);
        EXPECT_EQ(owner, &window);
        EXPECT_EQ(caption, QStringLiteral("Папка"));
        EXPECT_EQ(Get<QLineEdit>(GadgetSaveFolder)->text(), row.field)
            << row.returned.toStdString();
    }
    // Only the last folder taken into the field is stored.
    Click(GadgetOk);
    EXPECT_EQ(settings_.saveFolder, "/media/usb/");
}

// Leading and trailing spaces are removed from the field's text on OK, and inner ones are kept: "
// de, fr " gives "de, fr". A text that is empty after this removes the sublang key from the file
// altogether.
TEST_F(SettingsWindowTest, SubtitleLanguagesAreShownSavedAndApplied) {
    struct Row {
        std::string stored;  // sublang line of settings.ini, empty: none
        QString shown;       // the field when the window opens
        QString typed;       // what the user leaves in it
        std::string applied; // settings.subtitleLanguages after OK
        bool written;        // whether settings.ini then holds a sublang key
    };
    const Row rows[] = {
        {"sublang = bg,en\n", QStringLiteral("bg,en"), QStringLiteral("  de, fr "), "de, fr", true},
        {"", QString(), QString(), "", false},
        {"sublang = all\n", QStringLiteral("all"), QStringLiteral(" "), "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        // settings.ini is rewritten in each pass, so a sublang key written by the previous OK does
        // not carry over.
        WriteFile("settings.ini", "[tarnix]\nsubs = 0\n" + row.stored);
        OpenSettings();
        auto* field = Get<QLineEdit>(GadgetSubtitleLanguages);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), row.shown);
        field->setText(row.typed);
        Click(GadgetOk);
        EXPECT_EQ(settings_.subtitleLanguages, row.applied);
        const std::string written = ReadFile("settings.ini");
        EXPECT_EQ(written.find("sublang") != std::string::npos, row.written) << written;
    }
}

// ---------------------------------------------------------------------------
// What OK applies at once: skin, language, and a failed save.

struct ColourAt {
    const char* what;
    int x;
    int y;
    SkinColour colour;
};

// An empty settings.ini makes the set-up portable, so OK writes here.
TEST_F(SettingsWindowTest, ConfirmingCrimsonRepaintsTheMainWindowInItsColours) {
    WriteFile("settings.ini", ""); // portable: written in this folder
    MainWindow& main = Main();
    // The bar is drawn at 60 before; after OK it must equal an empty bar in Crimson, so the old
    // fill does not survive the repaint.
    main.DrawProgress(60, false);
    OpenSettings();
    Get<QComboBox>(GadgetSkin)->setCurrentIndex(1);

    Click(GadgetOk);
    QCoreApplication::processEvents();

    const SkinPalette& crimson = BuiltInSkins()[1];
    // If Crimson matched the original skin, the checks below would pass without any repaint.
    ASSERT_NE(crimson, BuiltInSkins()[0]);
    EXPECT_EQ(CurrentPalette(), crimson);
    EXPECT_NE(ReadFile("settings.ini").find("\r\nskin = 1\r\n"), std::string::npos);

    // The frame, as the window shows it.
    const QImage shown = main.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The title bar runs over rows 0 to 24, with a sharp change between 0.51 and 0.52, about row
    // 12. Rows 5 and 20 test the upper and the lower half.
    const std::array<GradientStop, 2> titleStops{
        {{0.51, crimson.TitleMid1}, {0.52, crimson.TitleMid2}}};
    const VerticalGradient title{0, 24, crimson.TitleTop, crimson.TitleBottom, titleStops};
    const std::vector<ColourAt> frame = {
        {"window border", 0, 100, crimson.NormalBorder},
        {"left margin", 2, 100, crimson.TitleBottom},
        {"bottom margin", 100, 166, crimson.TitleBottom},
        {"title bar", 200, 5, GradientColourAt(title, 5)},
        {"title bar", 200, 20, GradientColourAt(title, 20)},
    };
    for (const ColourAt& pixel : frame)
        EXPECT_EQ(FromQRgb(shown.pixel(pixel.x, pixel.y)), pixel.colour)
            << pixel.what << std::hex << " got " << FromQRgb(shown.pixel(pixel.x, pixel.y));

    // The buttons in their idle look and the empty bar, in Crimson.
    for (const int gadget : {GadgetDownload, GadgetSettings, GadgetUpdate})
        EXPECT_EQ(CanvasGadget(gadget)->Picture(), ExpectedButton(gadget, ButtonState::Normal))
            << gadget;
    EXPECT_EQ(CanvasGadget(GadgetStop)->Picture(),
              ExpectedButton(GadgetStop, ButtonState::Disabled));
    // The expected bar is drawn with the new palette, since the skin is already applied at this
    // point.
    QImage emptyBar(kProgressBarWidth, kProgressBarHeight, QImage::Format_RGB32);
    DrawProgressBar(emptyBar, 0, true);
    EXPECT_EQ(CanvasGadget(GadgetProgress)->Picture(), emptyBar);
    // Pixel (0, 15), or (0, 10) for the menu button, lies on each control's border, whose colour
    // depends on the control's state.
    const std::vector<std::pair<int, ColourAt>> controls = {
        {GadgetDownload, {"download border", 0, 15, crimson.NormalBorder}},
        {GadgetStop, {"stop border", 0, 15, crimson.DisabledBorder}},
        {GadgetProgress, {"bar border", 0, 15, crimson.ProgressBorder}},
        {GadgetMenu, {"menu button border", 0, 10, crimson.NormalBorder}},
    };
    for (const auto& [gadget, pixel] : controls)
        EXPECT_EQ(FromQRgb(CanvasGadget(gadget)->Picture().pixel(pixel.x, pixel.y)), pixel.colour)
            << pixel.what;
}

// A skin chosen while a download runs: the buttons keep their busy look.
TEST_F(SettingsWindowTest, ConfirmingASkinDuringADownloadKeepsTheBusyLook) {
    // While busy, the Settings button is disabled, so the window is opened through the menu
    // instead.
    WriteFile("settings.ini", "[tarnix]\n");
    MainWindow& main = Main();
    main.SetBusy(BusyState::Busy);
    main.HandleEvent({EventKind::Menu, WindowMain, MenuSettings, EventType::None});
    ASSERT_NE(OpenSettingsWindow(), nullptr);
    Get<QComboBox>(GadgetSkin)->setCurrentIndex(2);

    Click(GadgetOk);

    EXPECT_EQ(CurrentPalette(), BuiltInSkins()[2]);
    // Repainting for the new skin keeps each button's busy-time state: Stop enabled and Settings
    // disabled.
    EXPECT_TRUE(Gadget(GadgetStop)->isEnabled());
    EXPECT_EQ(CanvasGadget(GadgetStop)->Picture(), ExpectedButton(GadgetStop, ButtonState::Normal));
    EXPECT_FALSE(Gadget(GadgetSettings)->isEnabled());
    EXPECT_EQ(CanvasGadget(GadgetSettings)->Picture(),
              ExpectedButton(GadgetSettings, ButtonState::Disabled));
    // Download and the link field take links for the queue meanwhile.
    EXPECT_TRUE(Gadget(GadgetDownload)->isEnabled());
    EXPECT_EQ(CanvasGadget(GadgetDownload)->Picture(),
              ExpectedButton(GadgetDownload, ButtonState::Normal));
    EXPECT_TRUE(Gadget(GadgetLink)->isEnabled());
}

struct LanguageChoice {
    const char* what;
    // When empty, a file holding only Stop is still written, so English.ini exists and could be
    // chosen.
    std::string fileContent; // empty: the built-in entry is chosen
    QString download;
    QString stop;
    QString settings;
    QString nextTitle;
};

void PrintTo(const LanguageChoice& row, std::ostream* out) {
    *out << row.what;
}

class ConfirmLanguageTest : public SettingsWindowTest,
                            public ::testing::WithParamInterface<LanguageChoice> {};

// The chosen texts replace the captions, the menu item and the status line right after OK, and the
// next settings window is built with them.
TEST_P(ConfirmLanguageTest, RelabelsTheMainWindowAtOnce) {
    const LanguageChoice& row = GetParam();
    WriteFile("settings.ini", ""); // portable: the languages folder here
    WriteFile("languages/English.ini",
              row.fileContent.empty() ? "[Main]\nStop = Halt\n" : row.fileContent);
    MainWindow& main = Main();
    // This error text must be replaced by the idle text after OK in every row.
    main.SetStatusText(QStringLiteral("Статус: Грешка при свалянето"));
    ASSERT_EQ(CanvasGadget(GadgetDownload)->Caption(), QStringLiteral("Сваляне"));
    OpenSettings();
    // Index 1 is English.ini, the only file in the folder.
    Get<QComboBox>(GadgetLang)->setCurrentIndex(row.fileContent.empty() ? 0 : 1);

    Click(GadgetOk);

    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(CanvasGadget(GadgetDownload)->Caption(), row.download);
    EXPECT_EQ(CanvasGadget(GadgetStop)->Caption(), row.stop);
    EXPECT_EQ(CanvasGadget(GadgetSettings)->Caption(), row.settings);
    EXPECT_EQ(main.MenuItem(MenuSettings)->text(), row.settings);
    EXPECT_EQ(main.StatusText(), QStringLiteral("Статус: Свободен"));
    // The buttons show their new texts.
    for (const int gadget : {GadgetDownload, GadgetSettings})
        EXPECT_EQ(CanvasGadget(gadget)->Picture(), ExpectedButton(gadget, ButtonState::Normal))
            << gadget;
    EXPECT_EQ(CanvasGadget(GadgetStop)->Picture(),
              ExpectedButton(GadgetStop, ButtonState::Disabled));

    // The next settings window speaks the new language too.
    EXPECT_EQ(OpenSettings().windowTitle(), row.nextTitle);
}

// Keys missing from a file fall back to the built-in text one by one. In the first row, Download
// keeps the built-in caption while Stop and Settings are translated; the second row translates
// Download alone.
INSTANTIATE_TEST_SUITE_P(
    Languages, ConfirmLanguageTest,
    ::testing::Values(
        LanguageChoice{"FileWithoutDownload",
                       "\xEF\xBB\xBF[Main]\nStop = Halt\nSettings = Setup\n[Settings]\nTitle = "
                       "Preferences\n",
                       QStringLiteral("Свали"), QStringLiteral("Halt"), QStringLiteral("Setup"),
                       QStringLiteral("Preferences")},
        LanguageChoice{"FileWithDownload", "[Main]\nDownload = Get it\n", QStringLiteral("Get it"),
                       QStringLiteral("Стоп"), QStringLiteral("Настройки"),
                       QStringLiteral("Настройки")},
        LanguageChoice{"BuiltIn", "", QStringLiteral("Свали"), QStringLiteral("Стоп"),
                       QStringLiteral("Настройки"), QStringLiteral("Настройки")}),
    [](const auto& info) { return std::string(info.param.what); });

// settings.ini cannot replace a folder of that name: the save fails.
TEST_F(SettingsWindowTest, FailedSaveKeepsTheWindowOpenAndSaysSo) {
    // A folder named settings.ini cannot be replaced by a file, so writing fails. Its presence
    // also makes the set-up portable.
    WriteFile("settings.ini/keep", "x");
    MainWindow& main = Main();
    SettingsWindow& window = OpenSettings();
    Get<QComboBox>(GadgetSkin)->setCurrentIndex(1);
    Get<QRadioButton>(GadgetSubtitlesNo)->click();

    Click(GadgetOk);

    // After the failed save, the window stays open and the main window stays disabled, so the user
    // can try again or cancel.
    EXPECT_EQ(OpenSettingsWindow(), &window);
    EXPECT_FALSE(main.isEnabled());
    // The warning is a child of the settings window, shown without blocking, so the test can
    // inspect and close it.
    auto* message = window.findChild<QMessageBox*>();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(WaitFor([message] { return message->isVisible(); }));
    EXPECT_TRUE(
        message->text().contains(QDir::current().absoluteFilePath(QStringLiteral("settings.ini"))))
        << message->text().toStdString();
    // The new values hold for this run all the same.
    EXPECT_EQ(settings_.subtitleMode, SubtitleMode::None);
    EXPECT_EQ(CurrentPalette(), BuiltInSkins()[1]);
    // The folder is left as it was.
    EXPECT_TRUE(fs::is_directory("settings.ini"));

    // The message is closed first, then Cancel closes the window and enables the main window
    // again.
    message->close();
    Click(GadgetCancel);
    EXPECT_EQ(OpenSettingsWindow(), nullptr);
    EXPECT_TRUE(main.isEnabled());
}

// The warning speaks the chosen language, and shows the text as written.
TEST_F(SettingsWindowTest, FailedSaveWarningIsALanguageText) {
    // %F in the language text is replaced by the full path of the file.
    WriteFile("settings.ini/keep", "x");
    WriteFile("languages/Test.ini",
              "[Settings]\nSave failed = <b>Not saved</b> & %F stays as it was\n");
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("settings.ini"));
    // The language chosen in the window: the new values apply even though
    // the file could not be written.
    const std::pair<int, QString> rows[] = {
        {0, QStringLiteral("Настройките не бяха записани: файлът „") + file +
                QStringLiteral("“ не може да бъде записан. Промените важат до "
                               "затварянето на програмата.")},
        {1, QStringLiteral("<b>Not saved</b> & ") + file + QStringLiteral(" stays as it was")},
    };
    // Entry 0 is the built-in language and entry 1 is Test.ini. The warning uses the language
    // chosen in this window, not the one current before OK.
    for (const auto& [language, text] : rows) {
        SCOPED_TRACE(language);
        SettingsWindow& window = OpenSettings();
        Get<QComboBox>(GadgetLang)->setCurrentIndex(language);
        Click(GadgetOk);
        auto* message = window.findChild<QMessageBox*>();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), text);
        // Plain text makes "<b>" and "&" show as written, not as markup.
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        message->close();
        Click(GadgetCancel);
        ASSERT_EQ(OpenSettingsWindow(), nullptr);
    }
}

// Without a portable settings.ini the warning names the file in the user's
// configuration folder.
TEST_F(SettingsWindowTest, FailedSaveWarningNamesTheUsersSettingsFile) {
    // A folder takes the place of the user's settings file, so saving there fails.
    const fs::path target = state_.userSettingsFile();
    fs::create_directories(target / "keep");
    ASSERT_FALSE(fs::exists("settings.ini"));
    SettingsWindow& window = OpenSettings();
    Click(GadgetOk);
    auto* message = window.findChild<QMessageBox*>();
    ASSERT_NE(message, nullptr);
    // Without a portable file, the warning names this path, and nothing is written into the
    // current folder.
    EXPECT_TRUE(message->text().contains(QString::fromStdString(target.string())))
        << message->text().toStdString();
    EXPECT_FALSE(fs::exists("settings.ini"));
    message->close();
    Click(GadgetCancel);
}

// A translation that looks like markup is shown as it is written, not
// rendered as rich text.
TEST_F(SettingsWindowTest, LabelsShowLanguageTextsAsPlainText) {
    // Each label's text starts with a tag, so rich-text rendering would change what the label
    // shows.
    WriteFile("languages/Test.ini", "[Settings]\nSubtitles = <b>Subtitles</b>\n"
                                    "Video = <i>Clips</i> in:\nOutput = <u>Format</u>\n"
                                    "Buffer = <h1>Buffer</h1>\nLang = <b>Language</b>\n"
                                    "Skin = <s>Skin</s>\nConnections = <font>Links</font>\n");
    SetLanguageFile("Test.ini");
    OpenSettings();
    for (const int gadget :
         {GadgetSubtitlesLabel, GadgetVideoLabel, GadgetOutputLabel, GadgetBufferLabel,
          GadgetLangLabel, GadgetSkinLabel, GadgetConnectionsLabel}) {
        const QLabel* label = Get<QLabel>(gadget);
        ASSERT_NE(label, nullptr) << gadget;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(label->text().startsWith(QLatin1Char('<')));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // The text is kept exactly as written, tags included.
    EXPECT_EQ(Get<QLabel>(GadgetBufferLabel)->text(), QStringLiteral("<h1>Buffer</h1>"));
}

// The settings handler, an event addressed to WindowSettings and SaveSettings are each called with
// no settings window open. None of them may write settings.ini or change the main window, and
// SaveSettings reports false.
TEST_F(SettingsWindowTest, EventsWithoutAnOpenWindowDoNothing) {
    MainWindow& main = Main();
    OnSettingsWindowEvent(main, GadgetOk);
    main.HandleEvent({EventKind::Gadget, WindowSettings, GadgetOk, EventType::LeftUp});
    EXPECT_FALSE(fs::exists("settings.ini"));
    EXPECT_TRUE(main.isEnabled());
    EXPECT_FALSE(SaveSettings(main));
}

} // namespace
} // namespace tarnix
