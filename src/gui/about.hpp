// The About window (window 3): the logo, the program's name and version and
// the build information, over the disabled main window until OK.
#pragma once

#include "gui/ui.hpp"

#include <QWidget>

#include <memory>

namespace tarnix {

class MainWindow;

enum AboutGadget : int {
    GadgetAboutInfo = 35,
    GadgetAboutTitle = 36,
    GadgetAboutOk = 37,
    GadgetAboutLogo = 38,
};

inline constexpr int kAboutWidth = 231;
inline constexpr int kAboutHeight = 113;
inline constexpr const char* kAboutTitle = "Tarnix v.1.9.0";

class AboutWindow {
  public:
    // Becomes the window's showAbout action and serves window 3 of its event
    // loop.
    explicit AboutWindow(MainWindow& main);
    ~AboutWindow();
    AboutWindow(const AboutWindow&) = delete;
    AboutWindow& operator=(const AboutWindow&) = delete;

    // Opens the window afresh over the main window, then disables the main
    // window. False when the window could not be opened; the main window
    // then stays as it was.
    bool Open();

    bool IsOpen() const { return window_ != nullptr; }
    QWidget* Widget() const { return window_.get(); }

    // An event of window 3: any event of OK closes it, and so does a close
    // request; the main window is enabled again.
    void HandleEvent(const UiEvent& event);

  private:
    MainWindow& main_;
    std::unique_ptr<QWidget> window_;
};

} // namespace tarnix
