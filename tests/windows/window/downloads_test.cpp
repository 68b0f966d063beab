// Downloads through the window on Windows: the Download button hands a link
// to the worker, which reads the site or the page over Windows' sockets and
// TLS-free HTTP from the fake sites, and saves the clip where the settings
// say; Stop halfway leaves nothing behind.
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/dispatch.hpp"
#include "gui/mainwindow.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"
#include "window_fixtures.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace tarnix {
namespace {

using namespace tarnix::test;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WindowDownloads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(state_.isValid());
        saved_ = state_.path() / "saved";
        fs::create_directories(saved_);
        ClearEvents();
        settings_.saveMode = SaveMode::IntoFolder;
        settings_.saveFolder = saved_.string() + "\\";
        settings_.subtitleMode = SubtitleMode::None;
        settings_.conversionEnabled = 0;
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        dispatcher_ = std::make_unique<LinkDispatcher>(*window_);
        dispatcher_->SetNoticeSender({});
        window_->show();
        ASSERT_TRUE(WaitExposed(window_.get()));
        ClearEvents();
    }
    void TearDown() override {
        dispatcher_.reset();
        window_.reset();
    }

    void Pump() {
        QCoreApplication::processEvents();
        while (std::optional<UiEvent> event = TakeEvent())
            window_->HandleEvent(*event);
    }
    bool RunUntil(const std::function<bool()>& condition, int limitMs = 60000) {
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

    FreshWindowState state_;
    fs::path saved_;
    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LinkDispatcher> dispatcher_;
};

// A known site's link and a page of today's web (read with the HTML parser
// built for Windows) are saved under their titles.
TEST_F(WindowDownloads, SiteAndPageLinksAreSavedUnderTheirTitles) {
    struct Case {
        std::string link;
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {std::string("http://www.vbox7.com/play:") + window::kSiteClipId,
         std::string(window::kSiteClipTitle) + ".flv", window::SiteClipBytes()},
        {window::kPageLink, std::string(window::kPageTitle) + ".mp4", window::PageClipBytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path file =
            saved_ / fs::path(std::u8string(reinterpret_cast<const char8_t*>(c.name.c_str())));
        PressDownload(c.link);
        // A page is read on a thread of its own before the run starts: the
        // window is idle for a moment in between.
        ASSERT_TRUE(RunUntil([&] { return fs::exists(file) && Idle(); }))
            << window_->StatusText().toStdString();
        Pump();
        EXPECT_EQ(window_->StatusText(), QStringLiteral("Статус: Записано (щракнете за папката)"));
        EXPECT_TRUE(ReadAll(file) == c.bytes);
        fs::remove(file);
    }
}

// Stop while the media comes in: the window is idle again and neither the
// clip nor its partial file is left.
TEST_F(WindowDownloads, StopHalfwayLeavesNothing) {
    PressDownload(std::string("http://www.vbox7.com/play:") + window::kSlowClipId);
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& entry : fs::directory_iterator(saved_))
            if (fs::file_size(entry.path()) > 0)
                return true;
        return false;
    }));
    // The Stop button pressed and released with the mouse, as a user does.
    const QPoint stop = Gadget(GadgetStop)->geometry().center();
    QWindow* handle = window_->windowHandle();
    Mouse(handle, QEvent::MouseMove, stop);
    Press(handle, stop);
    QCursor::setPos(window_->mapToGlobal(stop));
    Release(handle, stop);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }, 10000));
    Pump();
    EXPECT_TRUE(fs::is_empty(saved_));
    EXPECT_TRUE(Gadget(GadgetDownload)->isEnabled());
}

} // namespace
} // namespace tarnix
