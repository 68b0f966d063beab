// tarnix: the windowed downloader.
#include "core/config/lang.hpp"
#include "core/config/locale_language.hpp"
#include "core/config/paths.hpp"
#include "core/config/settings.hpp"
#include "core/platform/files.hpp"
#include "core/run/download.hpp"
#include "core/run/queue.hpp"
#include "core/run/startup.hpp"
#include "crash/crash.hpp"
#include "gui/about.hpp"
#include "gui/desktop.hpp"
#include "gui/dispatch.hpp"
#include "gui/icons.hpp"
#include "gui/linksin.hpp"
#include "gui/mainwindow.hpp"
#include "gui/painters.hpp"
#include "gui/queuewindow.hpp"
#include "gui/settingswindow.hpp"
#include "gui/single_instance.hpp"
#include "gui/skins.hpp"
#include "gui/threads.hpp"
#include "gui/translations.hpp"
#include "gui/update.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace tarnix;

// The crash reporter's message box: the report and the question, Yes and
// No; Yes puts the report on the clipboard. On the faulting thread, inside
// the fault handler; a fault on another thread has the box shown by the GUI
// thread, whose event loop keeps running, and waits for the answer.
void ShowCrashReport(const char* report) {
    QApplication* app = qApp;
    if (app == nullptr)
        return;
    const QString text = QString::fromUtf8(report);
    auto ask = [&text] {
        QMessageBox box(
            QMessageBox::Critical,
            QString::fromUtf8(kCrashReportTitle.data(), kCrashReportTitle.size()),
            text + QString::fromUtf8(kCrashReportQuestion.data(), kCrashReportQuestion.size()),
            QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        if (box.exec() == QMessageBox::Yes)
            QGuiApplication::clipboard()->setText(text);
    };
    if (QThread::currentThread() == app->thread())
        ask();
    else
        QMetaObject::invokeMethod(app, ask, Qt::BlockingQueuedConnection);
}

} // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fputs("tarnix: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                   "not set); start it in a graphical session.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);

    // Settings, templates, languages and work files where the paths module
    // says they live: the current folder when it holds settings.ini.
    const StartUp startUp = PrepareStartUp();
    const FileLocations& locations = startUp.locations;

    // One window per user: a second start hands its links (the command
    // line's) to the running window and ends.
    const std::filesystem::path queuePath = locations.dataFolder / "queue";
    const QString queueFolder = QString::fromStdString(Utf8Text(queuePath));
    const QStringList links = CommandLineLinks(QCoreApplication::arguments());
    const std::unique_ptr<WindowInstance> instance = WindowInstance::Claim(queueFolder);
    if (!instance) {
        const bool handed = HandLinksOver(queueFolder, links);
        BringRunningWindowForward();
        return handed ? 0 : 1;
    }
    // Qt's own dialogs speak the language of the window's texts.
    ApplyQtTranslations();

    // The skin of settings.ini; "Original" when it names none of the seven.
    SelectSkin(0);
    SelectSkin(ReadSkinSetting(locations.settingsFile.parent_path()));
    LoadLogo();
    CreateSkinImages();
    CreateSkinFonts();
    RenderSkinImages();

    // The values the worker and the window share; no conversion until the
    // settings are loaded.
    static SharedState shared;
    static Settings settings;
    settings.conversionEnabled = 0;
    shared.stop.Reset();
    shared.directMode = false;
    shared.mediaExtension = "flv";

    InstallCrashReporter();
    SetShowReportHook(ShowCrashReport);
    SetThreadPreparation(PrepareThreadForCrashReports);

    // These live to the end of the process: it ends without destroying them.
    auto* window = new MainWindow(shared, settings);
    auto* dispatcher = new LinkDispatcher(*window, EnvironmentOf(startUp));
    new QueueWindow(*window, *dispatcher);
    window->Actions().enqueueLinks = [dispatcher](const QStringList& dropped) {
        dispatcher->Enqueue(dropped);
    };
    new AboutWindow(*window);
    InstallSettingsWindow(*window);
    ConnectMakerPages(*window);

    LoadStartUpSettings(settings, startUp);
    // Once per run, beside the window: a newer version shows the Update
    // button.
    StartUpdateCheck(*window);

    // One link named on the command line (the desktop entry's %u) starts in
    // the link field; several go into the queue. Without one, a served
    // site's link on the clipboard does.
    if (links.size() == 1)
        window->PutLink(links.front());
    window->ApplyRegion();
    window->show();
    window->TakeClipboardLink();
    // The queue of the last run goes on; links handed over by later starts
    // join it, and the window comes to the front for them.
    if (instance->Locked()) {
        dispatcher->KeepQueueIn(QueueFileIn(queuePath));
        auto* inbox = new Inbox(queueFolder, [window, dispatcher](const QStringList& handed) {
            dispatcher->Enqueue(handed);
            window->showNormal();
            window->raise();
            window->activateWindow();
        });
        inbox->TakeAll();
    }
    if (links.size() > 1)
        dispatcher->Enqueue(links);
    window->RunEventLoop();

    // Shutdown: a running download is stopped and given a moment to remove
    // its partial and work files; whatever still runs then (the update check,
    // a worker that did not finish) ends with the process.
    dispatcher->StopAndWait(std::chrono::seconds(4));
    TerminateConverter(shared);
    std::fflush(nullptr);
    std::_Exit(0);
}
