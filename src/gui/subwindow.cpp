#include "gui/subwindow.hpp"

#include "gui/frame.hpp"
#include "gui/ui.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWindow>

namespace tarnix {
namespace {

constexpr int kSubWindows[] = {WindowSettings, WindowQuality, WindowAbout};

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
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && IsSubWindow(watched))
            InstallFrameProcedure(static_cast<QWidget*>(watched));
        return false;
    }
};

bool gServed = false;

} // namespace

std::unique_ptr<QWidget> CreateSubWindow(int number, QWidget* owner, QSize client,
                                         const QString& title, bool closeBox) {
    Qt::WindowFlags flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    auto window = std::make_unique<QWidget>(nullptr, flags);
    window->setWindowTitle(title);
    window->setFixedSize(client);
    if (owner != nullptr) {
        const QRect over = owner->geometry();
        // The client area over the owner's, whatever frame the window gets.
        window->setGeometry(over.x() + (over.width() - client.width()) / 2,
                            over.y() + (over.height() - client.height()) / 2, client.width(),
                            client.height());
    }
    window->winId(); // makes the native window now, so that failing shows here
    QWindow* handle = window->windowHandle();
    if (handle == nullptr)
        return nullptr;
    if (owner != nullptr && owner->windowHandle() != nullptr)
        handle->setTransientParent(owner->windowHandle());
    RegisterWindow(number, window.get());
    return window;
}

namespace {

// Posts its event when Escape reaches the window (no control in it took it).
class EscapeFilter : public QObject {
  public:
    EscapeFilter(QObject* parent, const UiEvent& event) : QObject(parent), event_(event) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            PostEvent(event_);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    UiEvent event_;
};

} // namespace

void OnEscape(QWidget* window, const UiEvent& event) {
    window->installEventFilter(new EscapeFilter(window, event));
}

void CloseOnEscape(QWidget* window, int number) {
    OnEscape(window, {EventKind::CloseRequest, number, -1, EventType::None});
}

void ServeSubWindowsWithFrameProcedure() {
    if (gServed)
        return;
    gServed = true;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        auto* watcher = new SubWindowWatcher;
        watcher->setParent(app);
        app->installEventFilter(watcher);
    }
    for (const int number : kSubWindows) {
        if (QWidget* window = Window(number))
            InstallFrameProcedure(window);
    }
}

bool SubWindowsServedByFrameProcedure() {
    return gServed;
}

} // namespace tarnix
