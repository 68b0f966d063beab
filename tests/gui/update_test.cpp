// The update check from the window: only the exact answer "OLD" shows the
// Update button, and the check runs beside the window.
#include "core/config/lang.hpp"
#include "core/config/settings.hpp"
#include "gui/mainwindow.hpp"
#include "gui/skins.hpp"
#include "gui/ui.hpp"
#include "gui/update.hpp"
#include "gui_support.hpp"
#include "support/raw_server.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tarnix {
namespace {

using namespace tarnix::test;

using test::RawServer;

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(probe);
    return ntohs(addr.sin_port);
}

class UpdateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLanguageFile(kDefaultLanguageFile);
        SelectSkin(0);
        CreateSkinFonts();
        RenderSkinImages();
        window_ = std::make_unique<MainWindow>(shared_, settings_);
    }
    void TearDown() override {
        window_.reset();
        ClearEvents();
    }

    bool UpdateShown() const { return Gadget(GadgetUpdate)->isVisibleTo(window_.get()); }

    SharedState shared_;
    Settings settings_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(UpdateCheckTest, OnlyTheExactAnswerOldShowsTheButton) {
    struct Case {
        const char* what;
        std::optional<std::string> answer; // none: nobody listens
        bool shown;
    };
    const Case cases[] = {
        {"OLD", "OLD", true},
        {"OLD and a line break", "OLD\r\n", false},
        {"lower case", "old", false},
        {"empty", "", false},
        {"no service", std::nullopt, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        window_ = std::make_unique<MainWindow>(shared_, settings_);
        std::unique_ptr<RawServer> server;
        std::string host = "127.0.0.1:" + std::to_string(ClosedPort());
        if (row.answer) {
            server = std::make_unique<RawServer>(OkAnswer(*row.answer));
            host = "127.0.0.1:" + std::to_string(server->port());
        }
        // The check's thread shows the button through the GUI thread, which
        // keeps processing events meanwhile.
        std::atomic<bool> done = false;
        bool shown = false;
        std::thread check([&] {
            shown = RunUpdateCheck(*window_, host);
            done = true;
        });
        ASSERT_TRUE(WaitFor([&] { return done.load(); }));
        check.join();
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(UpdateShown(), row.shown);
    }
}

TEST_F(UpdateCheckTest, StartedCheckShowsTheButtonLater) {
    RawServer server(OkAnswer("OLD"));
    ASSERT_TRUE(StartUpdateCheck(*window_, "127.0.0.1:" + std::to_string(server.port())));
    // Nothing has happened yet: the check waits for the GUI thread.
    EXPECT_FALSE(UpdateShown());
    EXPECT_TRUE(WaitFor([this] { return UpdateShown(); }));
}

} // namespace
} // namespace tarnix
