// The window layer: the strict inside test, the cursor test on the screen,
// the events that canvases report and the close request of a window.
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tarnix {
namespace {

using namespace tarnix::test;

// Mouse input as the window system delivers it: to the window, which picks
// the receiving widget (and keeps the pressed one as the implicit grab).
struct InsideCase {
    QPoint point;
    bool inside;
};

TEST(StrictlyInsideTest, EdgesAndBoundariesAreOutside) {
    const QRect box(100, 50, 20, 10); // columns 100-119, rows 50-59
    const std::vector<InsideCase> cases = {
        {{110, 55}, true},  {{101, 51}, true},  {{119, 59}, true}, // inner corners
        {{100, 55}, false},                                        // left edge line
        {{110, 50}, false},                                        // top edge line
        {{120, 55}, false},                                        // right boundary
        {{110, 60}, false},                                        // bottom boundary
        {{99, 55}, false},  {{110, 49}, false}, {{121, 61}, false},
    };
    for (const InsideCase& c : cases)
        EXPECT_EQ(StrictlyInside(box, c.point), c.inside) << c.point.x() << "," << c.point.y();
}

constexpr int kWindow = 2;
constexpr int kCaptured = 19;
constexpr int kUncaptured = 20;

// A shown top-level window with canvases in it.
class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearEvents();
        window_ = std::make_unique<QWidget>();
        window_->setGeometry(200, 150, 300, 200);
        RegisterWindow(kWindow, window_.get());
        captured_ = new Canvas(kCaptured, kWindow, QRect(40, 50, 60, 30), true, window_.get());
        uncaptured_ =
            new Canvas(kUncaptured, kWindow, QRect(150, 50, 60, 30), false, window_.get());
        window_->show();
        ASSERT_TRUE(WaitExposed(window_.get()));
        QCoreApplication::processEvents();
        ClearEvents();
    }

    void TearDown() override {
        window_.reset();
        ClearEvents();
    }

    std::vector<UiEvent> Events() {
        QCoreApplication::processEvents();
        std::vector<UiEvent> events;
        while (std::optional<UiEvent> event = TakeEvent())
            events.push_back(*event);
        return events;
    }

    static UiEvent Of(int gadget, EventType type) {
        return {EventKind::Gadget, kWindow, gadget, type};
    }

    QWindow* Handle() { return window_->windowHandle(); }

    std::unique_ptr<QWidget> window_;
    Canvas* captured_ = nullptr;
    Canvas* uncaptured_ = nullptr;
};

TEST_F(CanvasTest, MouseOverGadgetIsStrictOnTheScreen) {
    const QPoint topLeft = captured_->mapToGlobal(QPoint(0, 0));
    const std::vector<InsideCase> cases = {
        {{1, 1}, true},   {{30, 15}, true},  {{59, 29}, true},  {{0, 15}, false},
        {{30, 0}, false}, {{60, 15}, false}, {{30, 30}, false},
    };
    for (const InsideCase& c : cases) {
        QCursor::setPos(topLeft + c.point);
        EXPECT_EQ(MouseOverGadget(kCaptured), c.inside) << c.point.x() << "," << c.point.y();
    }
    EXPECT_FALSE(MouseOverGadget(999)) << "unknown gadget";
}

TEST_F(CanvasTest, ReportsEnterAndLeave) {
    Move(Handle(), QPoint(10, 10));
    Move(Handle(), QPoint(70, 60));
    Move(Handle(), QPoint(75, 65));
    Move(Handle(), QPoint(10, 10));
    const std::vector<UiEvent> expected = {Of(kCaptured, EventType::MouseEnter),
                                           Of(kCaptured, EventType::MouseLeave)};
    EXPECT_EQ(Events(), expected);
}

struct PressCase {
    const char* what;
    int gadget;
    QPoint press;
    QPoint release;
    bool reportsRelease;
};

class CanvasPressTest : public CanvasTest, public ::testing::WithParamInterface<PressCase> {};

// A canvas with capture gets the release wherever it happens; one without
// capture only over itself.
TEST_P(CanvasPressTest, ReportsThePressAndTheRelease) {
    const PressCase& c = GetParam();
    Move(Handle(), c.press);
    Press(Handle(), c.press);
    Move(Handle(), c.release);
    Release(Handle(), c.release);

    // Only the pressed canvas reports the press and the release; once the
    // button is up, the cursor may enter the canvas it is over.
    std::vector<UiEvent> own;
    for (const UiEvent& event : Events()) {
        if (event.number == c.gadget)
            own.push_back(event);
        else
            EXPECT_EQ(event.type, EventType::MouseEnter) << event.number;
    }
    std::vector<UiEvent> expected = {Of(c.gadget, EventType::MouseEnter),
                                     Of(c.gadget, EventType::LeftDown)};
    if (c.reportsRelease)
        expected.push_back(Of(c.gadget, EventType::LeftUp));
    if (!QRect(QPoint(0, 0), Gadget(c.gadget)->size())
             .contains(Gadget(c.gadget)->mapFrom(window_.get(), c.release)))
        expected.push_back(Of(c.gadget, EventType::MouseLeave));
    EXPECT_EQ(own, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, CanvasPressTest,
    ::testing::Values(
        PressCase{"CapturedReleasedOver", kCaptured, {70, 60}, {71, 61}, true},
        PressCase{"CapturedReleasedOutside", kCaptured, {70, 60}, {20, 150}, true},
        PressCase{"CapturedReleasedOverTheOther", kCaptured, {70, 60}, {180, 60}, true},
        PressCase{"UncapturedReleasedOver", kUncaptured, {180, 60}, {181, 61}, true},
        PressCase{"UncapturedReleasedOutside", kUncaptured, {180, 60}, {20, 150}, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CanvasTest, DisabledOrHiddenCanvasReportsNothing) {
    captured_->setEnabled(false);
    uncaptured_->hide();
    for (const QPoint point : {QPoint(70, 60), QPoint(180, 60)}) {
        Move(Handle(), point);
        Press(Handle(), point);
        Release(Handle(), point);
        Move(Handle(), QPoint(10, 10));
    }
    EXPECT_EQ(Events(), std::vector<UiEvent>{});
}

// The cursor came in while the canvas was disabled: its first movement
// after the canvas is enabled again counts as entering it.
TEST_F(CanvasTest, ReenabledCanvasReportsEnterOnTheNextMovement) {
    captured_->setEnabled(false);
    Move(Handle(), QPoint(70, 60));
    captured_->setEnabled(true);
    EXPECT_EQ(Events(), std::vector<UiEvent>{});
    Move(Handle(), QPoint(71, 60));
    EXPECT_EQ(Events(), std::vector<UiEvent>{Of(kCaptured, EventType::MouseEnter)});
}

TEST_F(CanvasTest, CloseRequestIsQueuedAndTheWindowStaysOpen) {
    QCloseEvent request; // as the window manager asks
    QCoreApplication::sendEvent(Handle(), &request);
    EXPECT_EQ(Events(),
              (std::vector<UiEvent>{{EventKind::CloseRequest, kWindow, -1, EventType::None}}));
    EXPECT_TRUE(window_->isVisible());
    // The program's own close() still closes.
    window_->close();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(Events(), std::vector<UiEvent>{});
}

TEST_F(CanvasTest, RegistrationsEndWithTheirWidgets) {
    EXPECT_EQ(Gadget(kCaptured), captured_);
    EXPECT_EQ(CanvasGadget(kUncaptured), uncaptured_);
    EXPECT_EQ(Window(kWindow), window_.get());
    window_.reset();
    EXPECT_EQ(Gadget(kCaptured), nullptr);
    EXPECT_EQ(GadgetWindow(kCaptured), -1);
    EXPECT_EQ(Window(kWindow), nullptr);
}

TEST_F(CanvasTest, WaitEventReturnsEventsPostedFromAnotherThreadInOrder) {
    const UiEvent first{EventKind::Menu, 0, 1, EventType::None};
    const UiEvent second{EventKind::Menu, 0, 2, EventType::None};
    std::thread poster([&] {
        PostEvent(first);
        PostEvent(second);
    });
    poster.join();
    EXPECT_EQ(WaitEvent(), first);
    EXPECT_EQ(WaitEvent(), second);
}

} // namespace
} // namespace tarnix
