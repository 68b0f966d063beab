/*
 * Opens the maker's pages in the browser, hooks them into the main window's actions, and runs the
 * update check that reveals the Update button, on the calling thread or a detached one.
 */
#include "gui/update.hpp"

#include "gui/mainwindow.hpp"
#include "gui/threads.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace tarnix {

void OpenSupportPage() {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(SupportPageAddress())));
}

void OpenDownloadPage() {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(DownloadPageAddress())));
}

void ConnectMakerPages(MainWindow& window) {
    window.Actions().openSupportPage = OpenSupportPage;
    window.Actions().openDownloadPage = OpenDownloadPage;
}

bool RunUpdateCheck(MainWindow& window, std::string_view host) {
    // The check lives as long as the program and ends with it: nothing stops
    // it earlier.
    static const StopToken kUntilExit;
    // When CheckForUpdate reports false, the window is left untouched.
    if (!CheckForUpdate(kUntilExit, host))
        return false;
    window.ShowUpdateButton();
    return true;
}

bool StartUpdateCheck(MainWindow& window, std::string host) {
    // The host string is moved into the thread, but the window is captured by reference, so it
    // must outlive the detached thread.
    return StartDetachedThread([&window, host = std::move(host)] { RunUpdateCheck(window, host); });
}

} // namespace tarnix
