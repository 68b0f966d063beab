// Stop while a download is converted: the window ends the converter, saves
// the complete download as it came and says so on its status line.
#include "core/config/settings.hpp"
#include "core/run/download.hpp"
#include "gui/dispatch.hpp"
#include "gui/mainwindow.hpp"
#include "gui/ui.hpp"
#include "gui_support.hpp"
#include "support/files.hpp"
#include "support/raw_server.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace tarnix {
namespace {

using namespace tarnix::test;
namespace fs = std::filesystem;

// A window whose download of a Vbox7 clip ("Клип") is being converted by a
// converter that never ends by itself.
class Converting {
  public:
    explicit Converting(SaveMode mode) {
        fs::create_directories(saved);
        fs::create_directories(bin);
        // It writes part of its output and reports progress.
        std::ofstream(bin / "ffmpeg")
            << "#!/bin/sh\necho '  Duration: 00:00:10.00, start: 0' >&2\n"
            << "for a in \"$@\"; do out=\"$a\"; done\necho partial > \"$out\"\n"
            << "while :; do printf 'frame=1 time=00:00:01.00 x\\r' >&2; sleep 0.1; done\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        settings.saveMode = mode;
        settings.saveFolder = saved.string();
        settings.subtitleMode = SubtitleMode::None;
        settings.conversionEnabled = 1;
        DownloadEnvironment environment;
        environment.hosts.vbox7 = "127.0.0.1";
        environment.hosts.vbox7Service = "127.0.0.1:" + std::to_string(service.port());
        environment.workFolder = state.path() / "work";
        window = std::make_unique<MainWindow>(shared, settings);
        dispatcher = std::make_unique<LinkDispatcher>(*window, environment);
        window->show();
    }
    ~Converting() {
        dispatcher.reset();
        window.reset();
    }
    // Starts the download; true once the converter runs.
    bool Start() {
        if (!state.isValid() || !WaitExposed(window.get()))
            return false;
        window->findChild<QLineEdit*>()->setText(
            QString::fromStdString(page.Url("/play:conv0001")));
        window->HandleEvent({EventKind::Gadget, WindowMain, GadgetDownload, EventType::LeftUp});
        const bool converting = WaitFor(
            [&] { return window->StatusText() == QStringLiteral("Статус: Конвертиране"); }, 20000);
        WaitFor([] { return false; }, 300);
        return converting;
    }
    std::vector<std::string> Saved() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(saved))
            names.push_back(entry.path().filename().string());
        return names;
    }
    bool NoWorkFiles() const {
        const fs::path work = state.path() / "work";
        return !fs::exists(work) || fs::is_empty(work);
    }

    FreshWindowState state;
    const fs::path saved = state.path() / "saved";
    const fs::path bin = state.path() / "bin";
    ScopedEnv path{"PATH", QByteArray::fromStdString(bin.string() + ":/usr/bin:/bin")};
    RawServer media{OkAnswer("the media bytes")};
    RawServer page{OkAnswer("<title>Клип / VBOX7</title>")};
    RawServer service{
        OkAnswer("&flv_addr=127.0.0.1:" + std::to_string(media.port()) + "/clip.flv&jpg_addr=x")};
    SharedState shared;
    Settings settings; // the window keeps a reference
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<LinkDispatcher> dispatcher;
};

TEST(StopDuringConversion, TheWindowKeepsTheDownloadAndSaysWhere) {
    Converting run(SaveMode::IntoFolder);
    ASSERT_TRUE(run.Start()) << run.window->StatusText().toStdString();
    run.window->HandleEvent({EventKind::Gadget, WindowMain, GadgetStop, EventType::LeftUp});
    ASSERT_TRUE(WaitFor([&] { return !run.dispatcher->Running(); }, 5000));
    WaitFor([] { return false; }, 100);

    EXPECT_EQ(run.window->StatusText(),
              QStringLiteral("Конвертирането е спряно; свалянето е запазено като Клип.flv."));
    EXPECT_EQ(run.window->SavedFile().toStdString(), (run.saved / "Клип.flv").string());
    EXPECT_EQ(ReadFile(run.saved / "Клип.flv"), "the media bytes");
    // Nothing half-converted anywhere.
    EXPECT_EQ(run.Saved(), std::vector<std::string>{"Клип.flv"});
    EXPECT_TRUE(run.NoWorkFiles());
}

// Closing the window during the conversion of a download that would be
// asked for opens no save dialog on the way out.
TEST(StopDuringConversion, ClosingTheWindowOpensNoDialog) {
    Converting run(SaveMode::Ask);
    ASSERT_TRUE(run.Start()) << run.window->StatusText().toStdString();
    DialogWatch dialogs;
    EXPECT_TRUE(run.dispatcher->StopAndWait(std::chrono::seconds(4)));
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(dialogs.opened(), 0);
    EXPECT_TRUE(run.Saved().empty());
    EXPECT_TRUE(run.NoWorkFiles());
}

} // namespace
} // namespace tarnix
