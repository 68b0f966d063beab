// The maker's services from the window: the support page (Help, F1), the
// download page (Update) and the update check that shows the Update button.
#pragma once

#include "core/config/maker.hpp"

#include <string>
#include <string_view>

namespace tarnix {

class MainWindow;

// Opens the support page, or the download page, in the user's web browser.
// Whether that works is not reported.
void OpenSupportPage();
void OpenDownloadPage();

// Makes Help (and F1) open the support page and Update the download page.
void ConnectMakerPages(MainWindow& window);

// Asks the update service on `host` once, on the calling thread, and shows
// the Update button when it answers that this version is old. Returns
// whether it did.
bool RunUpdateCheck(MainWindow& window, std::string_view host = MakerHost());

// RunUpdateCheck on a detached thread of its own; false when the thread
// could not be started.
bool StartUpdateCheck(MainWindow& window, std::string host = std::string(MakerHost()));

} // namespace tarnix
