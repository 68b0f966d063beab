// The "Select Quality" window (window 2): the qualities a YouTube page
// offers, one of which the user confirms for the download.
#pragma once

#include "core/extract/sites.hpp"
#include "gui/ui.hpp"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace tarnix {

class MainWindow;

enum QualityGadget : int {
    GadgetQuality240 = 19,
    GadgetQuality360 = 20,
    GadgetQuality480 = 21,
    GadgetQuality720 = 22,
    GadgetQuality1080 = 23,
    GadgetQualityOk = 24,
    GadgetQualityCancel = 25,
};

inline constexpr int kQualityWidth = 190;
inline constexpr int kQualityHeight = 135;
inline constexpr const char* kQualityTitle = "Select Quality";

// The option gadget of a slot of QualityUrls (0 = 240p ... 4 = 1080p).
constexpr int QualityOption(std::size_t slot) {
    return GadgetQuality240 + static_cast<int>(slot);
}

class QualityWindow {
  public:
    // Serves window 2 of `main`'s event loop from now on.
    explicit QualityWindow(MainWindow& main);
    ~QualityWindow();
    QualityWindow(const QualityWindow&) = delete;
    QualityWindow& operator=(const QualityWindow&) = delete;

    // Opens the window over the main window with the options of `list`
    // (enabled where the list has the format, the list's last known format
    // selected), and disables the main window. From the first opening on,
    // the frame procedure serves every sub-window. OK is disabled while no
    // option is enabled. `onConfirmed` runs once the user has confirmed: the
    // shared chosen.address, mediaExtension and directMode are set, the main
    // window is enabled again and this window is closed. False when the
    // window could not be opened (then nothing has changed).
    bool Open(const QualityList& list, std::function<void()> onConfirmed);

    bool IsOpen() const { return window_ != nullptr; }
    QWidget* Widget() const { return window_.get(); }

    // An event of window 2: the buttons' painting, OK, Cancel, the close box.
    void HandleEvent(const UiEvent& event);

  private:
    void Confirm();
    void FitOptions();
    void Close();

    MainWindow& main_;
    std::unique_ptr<QWidget> window_;
    QualityUrls urls_;
    std::function<void()> onConfirmed_;
};

} // namespace tarnix
