// What the window tests share: waiting while Qt works, and mouse input sent
// the way the window system delivers it.
#pragma once

#include "core/config/lang.hpp"
#include "gui/painters.hpp"
#include "gui/skins.hpp"
#include "gui/ui.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <functional>

namespace tarnix::test {

// Processes events until `condition` holds, for at most `limitMs`.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline bool WaitExposed(QWidget* window) {
    return WaitFor([window] {
        return window->windowHandle() != nullptr && window->windowHandle()->isExposed();
    });
}

// The left button as the tests hold it between a press and a release.
inline Qt::MouseButtons& HeldButtons() {
    static Qt::MouseButtons held;
    return held;
}

// Mouse input to the window, which picks the receiving widget (and keeps the
// pressed one as the implicit grab).
inline void Mouse(QWindow* window, QEvent::Type type, QPoint at) {
    Qt::MouseButton button = Qt::NoButton;
    if (type == QEvent::MouseButtonPress) {
        button = Qt::LeftButton;
        HeldButtons() |= Qt::LeftButton;
    } else if (type == QEvent::MouseButtonRelease) {
        button = Qt::LeftButton;
        HeldButtons() &= ~Qt::MouseButtons(Qt::LeftButton);
    }
    QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(window->mapToGlobal(at)), button,
                      HeldButtons(), Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

inline void Press(QWindow* window, QPoint at) {
    Mouse(window, QEvent::MouseButtonPress, at);
}
inline void Release(QWindow* window, QPoint at) {
    Mouse(window, QEvent::MouseButtonRelease, at);
}
inline void Move(QWindow* window, QPoint at) {
    Mouse(window, QEvent::MouseMove, at);
}

// An environment variable set for a test's run and put back at its end.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    std::string value() const { return qgetenv(name_).toStdString(); }
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A PATH of a test's own: the converter, its prober and the shell's tools,
// never an installed yt-dlp, so that what a link gives does not depend on
// what this machine has.
class ToolsOnlyPath {
  public:
    ToolsOnlyPath() {
        for (const char* tool : {"ffmpeg", "ffprobe", "sh", "cat", "cp", "mv", "rm", "sleep",
                                 "echo", "printf", "test", "true", "false", "head", "tail"})
            for (const char* folder : {"/usr/bin/", "/bin/"}) {
                std::error_code error;
                if (std::filesystem::exists(std::string(folder) + tool, error)) {
                    std::filesystem::create_symlink(std::string(folder) + tool,
                                                    folder_.filePath(tool).toStdString(), error);
                    break;
                }
            }
    }
    bool IsValid() const { return folder_.isValid(); }

  private:
    QTemporaryDir folder_;
    ScopedEnv path_{"PATH", folder_.path().toLocal8Bit()};
};

// Closes every save dialog that opens, and counts them.
class DialogWatch {
  public:
    DialogWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog != nullptr && dialog->isVisible()) {
                    ++opened_;
                    dialog->reject();
                }
            }
        });
        timer_.start(20);
    }
    int opened() const { return opened_; }

  private:
    QTimer timer_;
    int opened_ = 0;
};

// A window test's start: an empty current folder of its own (no
// settings.ini, no languages folder), a home and XDG folders of its own
// elsewhere (so that nothing of the user's settings is read or written), the
// built-in texts, the "Original" skin with its fonts and images, and no
// queued events. The old folder, the environment and the start look come
// back at the end.
class FreshWindowState {
  public:
    FreshWindowState()
        : previous_(std::filesystem::current_path()), home_("HOME", Folder("home")),
          config_("XDG_CONFIG_HOME", Folder("home/.config")),
          data_("XDG_DATA_HOME", Folder("home/.local/share")),
          cache_("XDG_CACHE_HOME", Folder("home/.cache")),
          dataDirs_("XDG_DATA_DIRS", Folder("installed")),
          appData_("APPDATA", Folder("home/AppData/Roaming")),
          localAppData_("LOCALAPPDATA", Folder("home/AppData/Local")) {
        if (folder_.isValid())
            std::filesystem::current_path(path());
        SetLanguageFile(kDefaultLanguageFile);
        SelectSkin(0);
        CreateSkinFonts();
        RenderSkinImages();
        ClearEvents();
    }
    ~FreshWindowState() {
        ClearEvents();
        SetLanguageFile(kDefaultLanguageFile);
        SelectSkin(0);
        RenderSkinImages();
        std::filesystem::current_path(previous_);
    }
    FreshWindowState(const FreshWindowState&) = delete;
    FreshWindowState& operator=(const FreshWindowState&) = delete;

    bool isValid() const { return folder_.isValid() && places_.isValid(); }
    // The test's home folder ($HOME; XDG_CONFIG_HOME is its ".config").
    std::filesystem::path home() const { return Place("home"); }
    // Where the window keeps settings.ini outside the portable set-up:
    // %APPDATA%\Tarnix on Windows, $XDG_CONFIG_HOME/tarnix elsewhere.
    std::filesystem::path userSettingsFile() const {
#ifdef _WIN32
        return std::filesystem::path(appData_.value()) / "Tarnix" / "settings.ini";
#else
        return Place("home") / ".config/tarnix/settings.ini";
#endif
    }
    std::filesystem::path path() const {
        return folder_.path().toStdString();
    }

  private:
    std::filesystem::path Place(const char* name) const {
        return std::filesystem::path(places_.path().toStdString()) / name;
    }
    // A folder among the test's own places, made at once.
    QByteArray Folder(const char* name) const {
        const std::filesystem::path folder = Place(name);
        if (places_.isValid())
            std::filesystem::create_directories(folder);
        return QByteArray::fromStdString(folder.string());
    }

    QTemporaryDir folder_;
    QTemporaryDir places_;
    std::filesystem::path previous_;
    ScopedEnv home_;
    ScopedEnv config_;
    ScopedEnv data_;
    ScopedEnv cache_;
    ScopedEnv dataDirs_;
    ScopedEnv appData_;
    ScopedEnv localAppData_;
};

} // namespace tarnix::test
