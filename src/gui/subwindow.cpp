/*
 * Creates the settings, quality and About windows as top-level tool windows centred over their
 * owner. It also adds key filters that turn Escape into a posted event and Return into an action.
 * Once serving is switched on, the windows that already exist are handed to the frame procedure at
 * once, and an application-wide event filter calls InstallFrameProcedure again on every Show event
 * of one of them. The flag gServed makes the switch one-way and effective only once.
 */
#include "gui/subwindow.hpp"

#include "gui/frame.hpp"
#include "gui/ui.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWindow>

namespace tarnix {
namespace {

// IsSubWindow compares an object against the widgets registered under these numbers, so a window
// that is not registered yet is not recognised.
constexpr int kSubWindows[] = {WindowSettings, WindowQuality, WindowAbout};

// The null check stops a null object from matching a number with no registered window, for which
// Window returns null.
bool IsSubWindow(const QObject* object) {
    for (const int number : kSubWindows) {
        if (object != nullptr && Window(number) == object)
            return true;
    }
    return false;
}

// Hands every sub-window to the frame procedure as it is shown.
class SubWindowWatcher : public QObject {
  public:
    // Installed on the application, so it sees events for every object. It returns false, so the
    // Show event still reaches the window after the handover.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && IsSubWindow(watched))
            InstallFrameProcedure(static_cast<QWidget*>(watched));
        return false;
    }
};

// Set by the first ServeSubWindowsWithFrameProcedure and never cleared.
bool gServed = false;

} // namespace

std::unique_ptr<QWidget> CreateSubWindow(int number, QWidget* owner, QSize client,
                                         const QString& title, bool closeBox) {
    // CustomizeWindowHint drops the default decorations, so only the title and, when asked for,
    // the close button and system menu appear; no minimise or maximise hint is ever added.
    Qt::WindowFlags flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    auto window = std::make_unique<QWidget>(nullptr, flags);
    window->setWindowTitle(title);
    window->setFixedSize(client);
    if (owner != nullptr) {
        // For example, an owner at (100, 100) sized 400 x 300 and a 200 x 100 client place the
        // window at (200, 200).
        const QRect over = owner->geometry();
        // The client area over the owner's, whatever frame the window gets.
        window->setGeometry(over.x() + (over.width() - client.width()) / 2,
                            over.y() + (over.height() - client.height()) / 2, client.width(),
                            client.height());
    }
    window->winId(); // makes the native window now, so that failing shows here
    QWindow* handle = window->windowHandle();
    // Returning here destroys the widget held by the unique_ptr, and the window is never
    // registered.
    if (handle == nullptr)
        return nullptr;
    // The owner's windowHandle is null while it has no native window; the sub-window then gets no
    // transient parent.
    if (owner != nullptr && owner->windowHandle() != nullptr)
        handle->setTransientParent(owner->windowHandle());
    // Registration also installs a CloseWatcher, so a close box click from outside becomes a
    // CloseRequest event instead of closing the window.
    RegisterWindow(number, window.get());
    return window;
}

namespace {

// Runs its action when a key of its own reaches the window (no control in it
// took it).
class KeyFilter : public QObject {
  public:
    // Parented to the window, so the filter is deleted with it.
    KeyFilter(QObject* parent, std::function<bool(const QKeyEvent&)> matches,
              std::function<void()> action)
        : QObject(parent), matches_(std::move(matches)), action_(std::move(action)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true consumes the key press so that the window does not handle it; every other
        // event goes on to the base class, which lets it through.
        if (event->type() == QEvent::KeyPress && matches_(*static_cast<QKeyEvent*>(event))) {
            action_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<bool(const QKeyEvent&)> matches_;
    std::function<void()> action_;
};

} // namespace

void OnEscape(QWidget* window, const UiEvent& event) {
    window->installEventFilter(new KeyFilter(
        window,
        [](const QKeyEvent& key) {
            // Escape with any modifier held, such as Shift+Escape, does not match.
            return key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier;
        },
        [event] { PostEvent(event); }));
}

void CloseOnEscape(QWidget* window, int number) {
    // The third field is -1 because a close request names only the window, the same event that
    // CloseWatcher posts for the close box.
    OnEscape(window, {EventKind::CloseRequest, number, -1, EventType::None});
}

void OnEnter(QWidget* window, std::function<void()> action) {
    // Return, and Enter of the keypad.
    window->installEventFilter(new KeyFilter(
        window,
        [](const QKeyEvent& key) {
            // The keypad flag is masked off because the keypad's Enter carries it; any other
            // modifier, such as Ctrl+Return, still fails the test.
            const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
            return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
                   modifiers == Qt::NoModifier;
        },
        std::move(action)));
}

void ServeSubWindowsWithFrameProcedure() {
    if (gServed)
        return;
    gServed = true;
    // Without an application object no watcher is installed, and only the windows that exist now
    // are served.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        auto* watcher = new SubWindowWatcher;
        // Parented to the application, so the watcher lives as long as the application does.
        watcher->setParent(app);
        app->installEventFilter(watcher);
    }
    // Windows that were shown before this call would never reach the Show filter, so they are
    // handed over directly.
    for (const int number : kSubWindows) {
        if (QWidget* window = Window(number))
            InstallFrameProcedure(window);
    }
}

bool SubWindowsServedByFrameProcedure() {
    return gServed;
}

} // namespace tarnix
