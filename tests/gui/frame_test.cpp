// The painted frame of the main window, its region, moving it by the top
// rows, the repaints that other windows cause, and the real program's window
// on an X server (Xvfb), photographed and checked pixel by pixel.
#include "core/config/lang.hpp"
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/frame.hpp"
#include "gui/mainwindow.hpp"
#include "gui/painters.hpp"
#include "gui/skins.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnix {
namespace {

using namespace tarnix::test;

namespace fs = std::filesystem;

constexpr int W = kMainWidth;
constexpr int H = kMainHeight;

void Mouse(QWindow* window, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(window->mapToGlobal(at)), button,
                      held, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// ---------------------------------------------------------------------------
// What the frame looks like, for a picture of the window's client area in
// the palette `palette` whose skin images are the current ones.

SkinColour At(const QImage& image, int x, int y) {
    return FromQRgb(image.pixel(x, y));
}

SkinColour ImageAt(int number, int x, int y) {
    return At(SkinImage(number), x, y);
}

struct PixelRule {
    const char* what;
    int x;
    int y;
    SkinColour colour;
};

std::vector<PixelRule> FrameRules(const SkinPalette& palette) {
    const SkinColour border = palette.NormalBorder;
    const SkinColour edge = palette.TitleBottom;
    std::vector<PixelRule> rules;
    // The title bar: the window's top border, then the title image, at its
    // left copy and at the piece right of the caption buttons.
    for (const int x : {200, 270})
        rules.push_back({"top border", x, 0, border});
    for (int y = 1; y <= 23; ++y) {
        rules.push_back({"title bar", 200, y, ImageAt(ImageTitleBar, 200, y)});
        rules.push_back({"title bar right", 350, y, ImageAt(ImageTitleBar, 5, y)});
    }
    // The strip under the caption buttons.
    for (int y = 21; y <= 23; ++y) {
        rules.push_back({"strip left end", 274, y, edge});
        rules.push_back({"strip", 300, y, edge});
        rules.push_back({"strip right end", 345, y, edge});
    }
    // The band: its top part, the link field's frame, its bottom part, the
    // etched line.
    rules.push_back({"panel border top", 200, 24, border});
    for (int y = 25; y <= 32; ++y)
        rules.push_back({"band top", 200, y, ImageAt(ImageBandTop, 200, y - 24)});
    rules.push_back({"link frame top", 200, 33, border});
    rules.push_back({"link frame bottom", 200, 55, border});
    for (int y = 56; y <= 63; ++y)
        rules.push_back({"band bottom", 200, y, ImageAt(ImageBandBottom, 190, y - 55)});
    rules.push_back({"etched grey", 200, 64, kFrameGrey});
    rules.push_back({"etched white", 200, 65, kFrameWhite});
    rules.push_back({"etched grey start", 5, 64, border}); // the panel border wins
    rules.push_back({"etched white end", 353, 65, kFrameWhite});
    for (const int y : {30, 45, 60}) {
        for (const int x : {6, 7, 8})
            rules.push_back({"band left", x, y, ImageAt(ImageBandLeft, x, y - 24)});
        for (const int x : {351, 352, 353})
            rules.push_back({"band right", x, y, ImageAt(ImageBandRight, x - 350, y - 24)});
    }
    rules.push_back({"link frame left", 9, 45, border});
    rules.push_back({"link frame right", 350, 45, border});
    // The edges: window border, coloured margin, panel border; the rounded
    // outline's right side lies on the last margin column.
    for (const int y : {30, 100, 160}) {
        rules.push_back({"left border", 0, y, border});
        for (const int x : {1, 2, 3, 4})
            rules.push_back({"left margin", x, y, edge});
        rules.push_back({"panel border left", 5, y, border});
        rules.push_back({"panel border right", 354, y, border});
        for (const int x : {355, 356, 357, 358})
            rules.push_back({"right margin", x, y, edge});
        rules.push_back({"rounded outline right", 359, y, border});
        rules.push_back({"right border", 360, y, border});
    }
    for (const int x : {3, 100, 300, 357}) {
        for (const int y : {165, 166, 167, 168})
            rules.push_back({"bottom margin", x, y, edge});
    }
    for (const int x : {1, 100, 300, 358})
        rules.push_back({"bottom border", x, 169, border});
    rules.push_back({"panel border bottom", 200, 164, border});
    return rules;
}

void ExpectFrame(const QImage& window, const SkinPalette& palette) {
    ASSERT_EQ(window.size(), QSize(W, H));
    for (const PixelRule& rule : FrameRules(palette)) {
        EXPECT_EQ(At(window, rule.x, rule.y), rule.colour)
            << rule.what << " at " << rule.x << "," << rule.y << std::hex << " got "
            << At(window, rule.x, rule.y) << " want " << rule.colour;
    }

    // The title: white text with its halo at x = 6, vertically centred on
    // row 12, and nothing of it right of its width.
    const QSize text = TextExtent(SkinFont(FontBold), QStringLiteral("Tarnix 1.9.0"));
    const int top = 12 - text.height() / 2;
    int whiteTop = H;
    int whiteBottom = -1;
    int whiteLeft = W;
    int halo = 0;
    const QRegion region = MainWindowRegion(QSize(W, H)); // the cut corners may show anything
    for (int y = 1; y < 24; ++y) {
        for (int x = 1; x < 274; ++x) {
            if (!region.contains(QPoint(x, y)))
                continue;
            const SkinColour colour = At(window, x, y);
            if (colour == kFrameWhite) {
                whiteTop = std::min(whiteTop, y);
                whiteBottom = std::max(whiteBottom, y);
                whiteLeft = std::min(whiteLeft, x);
                EXPECT_LE(x, 6 + text.width()) << "white right of the title at " << x << "," << y;
            } else if (colour == palette.NormalBorder) {
                ++halo;
            }
        }
    }
    ASSERT_LE(whiteTop, whiteBottom) << "no title";
    EXPECT_GE(whiteTop, top);
    EXPECT_LT(whiteBottom, top + text.height());
    EXPECT_GE(whiteLeft, 6);
    EXPECT_LE(whiteLeft, 8);
    EXPECT_GT(halo, 20);
}

// ---------------------------------------------------------------------------
// In-process, on Qt's offscreen platform.

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        previous_ = fs::current_path();
        fs::current_path(folder_.path().toStdString());
        SetLanguageFile(kDefaultLanguageFile);
        CreateSkinFonts();
        ClearEvents();
    }

    void TearDown() override {
        window_.reset();
        ClearEvents();
        SelectSkin(0);
        RenderSkinImages();
        fs::current_path(previous_);
    }

    MainWindow& Open(int skin) {
        SelectSkin(skin);
        RenderSkinImages();
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        window_->ApplyRegion();
        window_->show();
        EXPECT_TRUE(WaitExposed(window_.get()));
        QCoreApplication::processEvents();
        ClearEvents();
        return *window_;
    }

    QTemporaryDir folder_;
    fs::path previous_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(FrameTest, WindowShowsTheFrameInEverySkin) {
    for (int skin = 0; skin < kSkinCount; ++skin) {
        SCOPED_TRACE(std::string(kSkinNames[skin]));
        MainWindow& window = Open(skin);
        ExpectFrame(window.grab().toImage().convertToFormat(QImage::Format_RGB32),
                    BuiltInSkins()[skin]);
    }
}

TEST_F(FrameTest, PaintFrameLeavesANullSurfaceAlone) {
    QImage none;
    PaintFrame(none, QStringLiteral("Tarnix 1.9.0"));
    EXPECT_TRUE(none.isNull());
}

struct RegionPixel {
    QPoint point;
    bool inside;
};

TEST(RegionTest, RoundedTopSquareBottomAndTheLastColumnRounded) {
    const QRegion region = MainWindowRegion(QSize(W, H));
    const std::vector<RegionPixel> pixels = {
        {{0, 0}, false},        {{W - 1, 0}, false},     {{1, 1}, false},
        {{W - 2, 1}, false},    {{6, 0}, true},          {{W - 7, 0}, true},
        {{0, 6}, true},         {{W - 1, 6}, true},      {{0, H - 1}, true},
        {{W - 2, H - 1}, true}, {{W - 1, H - 1}, false}, {{W - 1, H / 2}, true},
        {{W / 2, H - 1}, true}, {{W, 50}, false},        {{50, H}, false},
    };
    for (const RegionPixel& pixel : pixels)
        EXPECT_EQ(region.contains(pixel.point), pixel.inside)
            << pixel.point.x() << "," << pixel.point.y();
    // Left and right of the top row are cut alike.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), region.contains(QPoint(W - 1 - x, y)))
                << x << "," << y;
    // From row 20 down every column but the last is whole.
    for (int y = 20; y < H; ++y)
        EXPECT_TRUE(region.contains(QRect(0, y, W - 1, 1))) << y;
}

TEST_F(FrameTest, AppliedRegionIsTheWindowsMask) {
    MainWindow& window = Open(0);
    EXPECT_EQ(window.mask(), MainWindowRegion(QSize(W, H)));
}

struct DragCase {
    const char* what;
    QPoint press;
    bool moves;
};

class FrameDragTest : public FrameTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(FrameDragTest, LeftPressInTheTopRowsMovesTheWindow) {
    MainWindow& window = Open(0);
    const QPoint start = window.pos();
    QWindow* handle = window.windowHandle();
    const QPoint press = GetParam().press;
    Mouse(handle, QEvent::MouseMove, press, Qt::NoButton);
    Mouse(handle, QEvent::MouseButtonPress, press, Qt::LeftButton);
    Mouse(handle, QEvent::MouseMove, press + QPoint(30, 20), Qt::LeftButton);
    const QPoint moved = window.pos();
    Mouse(handle, QEvent::MouseButtonRelease, press + QPoint(30, 20) + (moved - start),
          Qt::NoButton);
    // After the release the window stays where it is.
    Mouse(handle, QEvent::MouseMove, press + QPoint(60, 40), Qt::NoButton);

    EXPECT_EQ(moved, GetParam().moves ? start + QPoint(30, 20) : start);
    EXPECT_EQ(window.pos(), moved);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameDragTest,
                         ::testing::Values(DragCase{"TitleBar", {100, 5}, true},
                                           DragCase{"LastRowOfTheTop", {100, 24}, true},
                                           DragCase{"FirstRowBelow", {100, 25}, false},
                                           DragCase{"CaptionButton", {285, 5}, false},
                                           DragCase{"Panel", {200, 70}, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A press on a caption button goes to the button, not to the frame.
TEST_F(FrameTest, CaptionButtonPressIsTheButtons) {
    MainWindow& window = Open(0);
    Mouse(window.windowHandle(), QEvent::MouseMove, {285, 5}, Qt::NoButton);
    Mouse(window.windowHandle(), QEvent::MouseButtonPress, {285, 5}, Qt::LeftButton);
    Mouse(window.windowHandle(), QEvent::MouseButtonRelease, {285, 5}, Qt::NoButton);
    QCoreApplication::processEvents();
    std::vector<UiEvent> events;
    while (std::optional<UiEvent> event = TakeEvent())
        events.push_back(*event);
    const std::vector<UiEvent> expected = {
        {EventKind::Gadget, WindowMain, GadgetMenu, EventType::MouseEnter},
        {EventKind::Gadget, WindowMain, GadgetMenu, EventType::LeftDown},
        {EventKind::Gadget, WindowMain, GadgetMenu, EventType::LeftUp}};
    EXPECT_EQ(events, expected);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    int count = 0;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Moving, resizing or painting a window that the frame procedure serves
// repaints the main window's frame; the same on a window it does not serve
// leaves the main window alone.
TEST_F(FrameTest, ServedWindowsRepaintTheMainWindow) {
    MainWindow& window = Open(0);
    window.findChild<QWidget*>()->clearFocus();
    PaintCounter counter;
    window.installEventFilter(&counter);

    struct Other {
        const char* what;
        bool served;
        std::function<void(QWidget&)> change;
    };
    const std::vector<Other> others = {
        {"moved, served", true, [](QWidget& w) { w.move(w.pos() + QPoint(15, 10)); }},
        {"resized, served", true, [](QWidget& w) { w.resize(w.size() + QSize(20, 10)); }},
        {"painted, served", true, [](QWidget& w) { w.repaint(); }},
        {"moved, not served", false, [](QWidget& w) { w.move(w.pos() + QPoint(15, 10)); }},
    };
    for (const Other& row : others) {
        SCOPED_TRACE(row.what);
        QWidget other;
        other.setGeometry(50, 50, 200, 100);
        if (row.served)
            InstallFrameProcedure(&other);
        other.show();
        ASSERT_TRUE(WaitExposed(&other));
        WaitFor([] { return false; }, 100); // let the showing settle
        counter.count = 0;

        row.change(other);
        if (row.served) {
            EXPECT_TRUE(WaitFor([&] { return counter.count > 0; }));
        } else {
            WaitFor([] { return false; }, 200);
            EXPECT_EQ(counter.count, 0);
        }
    }
    window.removeEventFilter(&counter);
}

TEST_F(FrameTest, OpeningTheMenuRepaintsTheFrame) {
    MainWindow& window = Open(0);
    PaintCounter counter;
    window.installEventFilter(&counter);
    WaitFor([] { return false; }, 100);
    counter.count = 0;
    window.PopupMenu()->popup(window.mapToGlobal(QPoint(275, 20)));
    EXPECT_TRUE(WaitFor([&] { return counter.count > 0; }));
    counter.count = 0;
    window.PopupMenu()->hide();
    EXPECT_TRUE(WaitFor([&] { return counter.count > 0; }));
    window.removeEventFilter(&counter);
}

// ---------------------------------------------------------------------------
// The real program on an X server.

// Where the pictures of the test runs go: "test-output" in the build folder
// (the tests run from its bin folder).
QString TestOutputFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + "/../test-output";
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

const char* const kGrabTarget = "TARNIX_TEST_GRAB_TO";
const char* const kGrabWait = "TARNIX_TEST_GRAB_WAIT_AT";

// Started by ScreenshotTest in a process of its own, on the X server: waits
// until the program's window shows (the pixel named by kGrabWait is no longer
// the white background and two photographs in a row agree), then saves the
// whole screen.
TEST(ScreenshotHelper, GrabScreen) {
    const QString target = qEnvironmentVariable(kGrabTarget);
    if (target.isEmpty())
        GTEST_SKIP() << "run by ScreenshotTest.StartedWindowOnXvfb";
    const QStringList at = qEnvironmentVariable(kGrabWait).split(',');
    ASSERT_EQ(at.size(), 2);
    const QPoint probe(at[0].toInt(), at[1].toInt());
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QImage previous;
    QImage shot;
    const bool settled = WaitFor(
        [&] {
            shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            const bool drawn =
                !shot.isNull() && shot.valid(probe) && FromQRgb(shot.pixel(probe)) != kFrameWhite;
            const bool stable = drawn && shot == previous;
            previous = shot;
            QThread::msleep(100);
            return stable;
        },
        15000);
    ASSERT_TRUE(settled) << "the window did not show";
    ASSERT_TRUE(shot.save(target, "PNG"));
}

// Starts an X server (Xvfb, white background) and the real program on it in
// a folder whose settings.ini chooses the skin "Crimson"; photographs the
// screen, saves the window's picture into the test output folder and checks
// the frame, the region and the start look of the controls.
TEST(ScreenshotTest, StartedWindowOnXvfb) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is needed (Debian package xvfb)";
    const QString program = QCoreApplication::applicationDirPath() + "/tarnix";
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    constexpr int kSkin = 1;
    std::ofstream(fs::path(folder.path().toStdString()) / "settings.ini")
        << "[tarnix]\r\nlang = default\r\nskin = " << kSkin << "\r\n";

    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-wr",
                        "-noreset"});
    ASSERT_TRUE(server.waitForStarted(5000));
    QString display;
    ASSERT_TRUE(WaitFor(
        [&] {
            server.waitForReadyRead(50);
            display += QString::fromLatin1(server.readAllStandardOutput());
            return display.endsWith('\n');
        },
        10000))
        << "Xvfb gave no display number";
    display = ":" + display.trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("WAYLAND_DISPLAY");

    QProcess tarnix;
    tarnix.setProcessEnvironment(environment);
    tarnix.setWorkingDirectory(folder.path());
    tarnix.start(program, {});
    ASSERT_TRUE(tarnix.waitForStarted(5000));

    // The window is centred on the 800 x 600 screen.
    const QPoint origin((800 - W) / 2, (600 - H) / 2);
    const QString shotPath = TestOutputFolder() + "/tarnix-screen.png";
    QFile::remove(shotPath);
    QProcess grabber;
    QProcessEnvironment grabberEnvironment = environment;
    grabberEnvironment.insert(kGrabTarget, shotPath);
    const QPoint probe = origin + QPoint(200, 10);
    grabberEnvironment.insert(kGrabWait, QString("%1,%2").arg(probe.x()).arg(probe.y()));
    grabber.setProcessEnvironment(grabberEnvironment);
    grabber.setProcessChannelMode(QProcess::MergedChannels);
    grabber.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_filter=ScreenshotHelper.GrabScreen"});
    const bool grabbed = grabber.waitForFinished(30000) && grabber.exitCode() == 0;
    const QString grabberOutput = QString::fromLocal8Bit(grabber.readAll());

    const bool stillRunning = tarnix.state() == QProcess::Running;
    tarnix.kill();
    tarnix.waitForFinished(5000);
    server.kill();
    server.waitForFinished(5000);
    ASSERT_TRUE(grabbed) << grabberOutput.toStdString();
    EXPECT_TRUE(stillRunning) << "tarnix ended by itself";

    const QImage screen = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(screen.isNull());
    const QImage window = screen.copy(QRect(origin, QSize(W, H)));
    ASSERT_TRUE(window.save(TestOutputFolder() + "/tarnix-window.png", "PNG"));

    struct SkinBack {
        ~SkinBack() {
            SelectSkin(0);
            RenderSkinImages();
        }
    } skinBack;
    SelectSkin(kSkin);
    CreateSkinFonts();
    RenderSkinImages();
    const SkinPalette palette = BuiltInSkins()[kSkin];
    ExpectFrame(window, palette);

    // The region: the screen's white shows at the cut corners, and nothing
    // of the window lies outside its rectangle.
    const std::vector<RegionPixel> corners = {
        {{0, 0}, false},    {{W - 1, 0}, false},    {{W - 1, H - 1}, false},
        {{0, H - 1}, true}, {{W - 2, H - 1}, true}, {{6, 0}, true},
        {{-1, 50}, false},  {{W, 50}, false},       {{50, H}, false},
    };
    for (const RegionPixel& pixel : corners) {
        const QPoint onScreen = origin + pixel.point;
        EXPECT_EQ(FromQRgb(screen.pixel(onScreen)) == kFrameWhite, !pixel.inside)
            << pixel.point.x() << "," << pixel.point.y();
    }

    // The controls as the program starts: caption buttons and the enabled
    // buttons normal, Stop disabled, the progress bar's border, Update hidden.
    const std::vector<PixelRule> controls = {
        {"menu button border", 275, 10, palette.NormalBorder},
        {"close button border", 344, 10, palette.NormalBorder},
        {"download border", 240, 89, palette.NormalBorder},
        {"settings border", 10, 89, palette.NormalBorder},
        {"stop border", 275, 140, palette.DisabledBorder},
        {"progress border", 17, 140, palette.ProgressBorder},
    };
    for (const PixelRule& rule : controls)
        EXPECT_EQ(At(window, rule.x, rule.y), rule.colour) << rule.what;
    EXPECT_EQ(At(window, 150, 89), At(window, 200, 70)) << "Update is hidden: background";
}

} // namespace
} // namespace tarnix
