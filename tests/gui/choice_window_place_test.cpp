// Where the window listing a reader's choices opens: centred over the main
// window, wherever that stands, whatever size the list gives it.
#include "core/run/download.hpp"
#include "gui/dispatch.hpp"
#include "gui/mainwindow.hpp"
#include "gui/quality.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnix {
namespace {

using namespace tarnix::test;

// Only the height and the mp4 extension are set; the label stays at its default.
MediaChoice Sized(int height) {
    MediaChoice choice;
    choice.height = height;
    choice.extension = "mp4";
    return choice;
}

class ChoiceWindowPlaceTest : public ::testing::Test {
  protected:
    // The dispatcher is built on the main window, so the window comes first.
    void SetUp() override {
        ASSERT_TRUE(state_.isValid());
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        dispatcher_ = std::make_unique<LinkDispatcher>(*window_);
        window_->show();
        ASSERT_TRUE(WaitExposed(window_.get()));
        // Away from the middle of the screen, where the main window starts,
        // with room around it for the widest and the tallest list.
        window_->move(280, 380);
        // The move is applied by the windowing system later, so the test waits until the geometry
        // reports the new place.
        ASSERT_TRUE(WaitFor([this] { return window_->geometry().topLeft() == QPoint(280, 380); }));
        ClearEvents();
    }

    // Released in reverse order: the dispatcher was built on the window.
    void TearDown() override {
        dispatcher_.reset();
        window_.reset();
    }

    FreshWindowState state_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LinkDispatcher> dispatcher_;
};

TEST_F(ChoiceWindowPlaceTest, TheListOpensCentredOverTheMainWindow) {
    MediaChoice longLabel;
    longLabel.label = std::string(80, 'x') + " 1920x1080 avc1.640028 mp4a.40.2";
    longLabel.extension = "mp4";
    std::vector<MediaChoice> many;
    // Fifteen choices, from 1500 down to 100 in steps of 100.
    for (int height = 1500; height > 0; height -= 100)
        many.push_back(Sized(height));
    struct Case {
        const char* name;
        std::vector<MediaChoice> choices;
    };
    const Case cases[] = {
        {"two rows: the quality window's own size", {Sized(720), Sized(480), Sized(360)}},
        {"more rows than show: taller", many},
        {"a long label: wider", {longLabel, Sized(360)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dispatcher_->Quality().OpenChoices(c.choices, [](std::size_t) {}));
        QWidget* choices = Window(WindowQuality);
        ASSERT_NE(choices, nullptr);
        // Lets the choice window be placed and sized before its geometry is read.
        QCoreApplication::processEvents();
        const QRect over = window_->geometry();
        const QRect placed = choices->geometry();
        SCOPED_TRACE(std::to_string(placed.width()) + "x" + std::to_string(placed.height()));
        // Integer centring: for example, a 400-wide main window at x 280 and a 190-wide list give
        // 280 + (400 - 190) / 2 = 385.
        EXPECT_EQ(placed.x(), over.x() + (over.width() - placed.width()) / 2);
        EXPECT_EQ(placed.y(), over.y() + (over.height() - placed.height()) / 2);
        // Closed before the next case, so Window(WindowQuality) finds that case's window and not
        // this one.
        dispatcher_->Quality().Dismiss();
    }
}

} // namespace
} // namespace tarnix
