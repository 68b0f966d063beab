// Closing the window while a download waits for a page: the shutdown stops
// the worker within a second, no save dialog opens on the way out, and no
// file is left behind.
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/dispatch.hpp"
#include "gui/mainwindow.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"
#include "support/raw_server.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace tarnix {
namespace {

using namespace tarnix::test;
namespace fs = std::filesystem;

TEST(CloseDuringTitle, ShutdownEndsTheWorkerAtOnceWithoutADialog) {
    FreshWindowState state;
    ASSERT_TRUE(state.isValid());
    // The media answers at once; the clip page, read for the title, sends a
    // few bytes of its announced size and then nothing.
    RawServer media(OkAnswer("media bytes"));
    RawServer page("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<title>Slow", true);
    RawServer service(
        OkAnswer("&flv_addr=127.0.0.1:" + std::to_string(media.port()) + "/clip.flv&jpg_addr=x"));

    SharedState shared;
    Settings settings;
    settings.saveMode = SaveMode::Ask; // ask where to save
    settings.subtitleMode = SubtitleMode::None;
    settings.conversionEnabled = 0;
    DownloadEnvironment environment;
    environment.hosts.vbox7 = "127.0.0.1";
    environment.hosts.vbox7Service = "127.0.0.1:" + std::to_string(service.port());
    auto window = std::make_unique<MainWindow>(shared, settings);
    auto dispatcher = std::make_unique<LinkDispatcher>(*window, environment);
    window->show();
    ASSERT_TRUE(WaitExposed(window.get()));
    DialogWatch dialogs;

    window->findChild<QLineEdit*>()->setText(QString::fromStdString(page.Url("/play:slowpage")));
    window->HandleEvent({EventKind::Gadget, WindowMain, GadgetDownload, EventType::LeftUp});
    ASSERT_TRUE(dispatcher->Running());
    // Let the worker get to the clip page and wait there.
    WaitFor([] { return false; }, 1500);
    ASSERT_TRUE(dispatcher->Running());

    // What the program does once its event loop has ended on Close.
    const auto closing = std::chrono::steady_clock::now();
    const bool ended = dispatcher->StopAndWait(std::chrono::seconds(4));
    const auto took = std::chrono::steady_clock::now() - closing;
    EXPECT_TRUE(ended);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(dialogs.opened(), 0);
    EXPECT_TRUE(fs::is_empty(state.path())) << "files left in the current folder";

    dispatcher.reset();
    window.reset();
    EXPECT_EQ(dialogs.opened(), 0);
}

} // namespace
} // namespace tarnix
