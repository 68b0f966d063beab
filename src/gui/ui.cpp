/*
 * Keeps the program's own event queue and its registries of numbered windows and gadgets, and
 * defines Canvas, a widget that shows a stored image and reports mouse input as queued events.
 * Lookups go through QPointer, so they give null once a widget is destroyed. Qt handlers, menu
 * actions, close watchers and other threads all post through PostEvent into one queue, which the
 * program drains on the GUI thread with TakeEvent or WaitEvent. Any thread can draw a Canvas image
 * under its mutex, and paintEvent shows it on the GUI thread.
 */
#include "gui/ui.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <deque>
#include <map>

namespace tarnix {
namespace {

// The queue and the registries are touched on the GUI thread only.
std::deque<UiEvent>& Queue() {
    static std::deque<UiEvent> queue;
    return queue;
}

// QPointer lets an entry outlive its widget: after destruction the lookup yields null instead of a
// dangling pointer.
std::map<int, QPointer<QWidget>>& Windows() {
    static std::map<int, QPointer<QWidget>> windows;
    return windows;
}

struct RegisteredGadget {
    QPointer<QWidget> widget;
    int window = -1;
};

std::map<int, RegisteredGadget>& Gadgets() {
    static std::map<int, RegisteredGadget> gadgets;
    return gadgets;
}

// Before the application object exists, every thread counts as the GUI thread, so PostEvent and
// RunOnGuiThread act directly.
bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

// Turns a close request from outside the program (the window manager, a
// shortcut of the desktop) into a CloseRequest event and keeps the window
// open; the event loop decides what happens. A close() by the program itself
// is not spontaneous and goes through.
class CloseWatcher : public QObject {
  public:
    CloseWatcher(int number, QObject* window) : QObject(window), number_(number) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && event->spontaneous() && watched == parent()) {
            // Ignoring the event keeps the window open, and returning true stops it from reaching
            // the window.
            event->ignore();
            PostEvent({EventKind::CloseRequest, number_, -1, EventType::None});
            return true;
        }
        return false;
    }

  private:
    const int number_;
};

} // namespace

// ---------------------------------------------------------------------------
// Events.

void PostEvent(const UiEvent& event) {
    // On the GUI thread the event is appended at once and is visible to the next TakeEvent.
    if (OnGuiThread()) {
        Queue().push_back(event);
        return;
    }
    // From another thread the push is queued to the application object, so the deque is only
    // touched on the GUI thread; the event appears after the event loop next runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [event] { Queue().push_back(event); }, Qt::QueuedConnection);
}

// Returns the oldest event first, and empty without waiting when the queue is empty.
std::optional<UiEvent> TakeEvent() {
    if (Queue().empty())
        return std::nullopt;
    const UiEvent event = Queue().front();
    Queue().pop_front();
    return event;
}

// Events already queued are returned without processing Qt events; otherwise it blocks in Qt until
// a handler or a queued post fills the queue.
UiEvent WaitEvent() {
    for (;;) {
        if (std::optional<UiEvent> event = TakeEvent())
            return *event;
        // Objects given to deleteLater() are deleted here too: this loop is
        // the program's only event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Pushes still in transit from other threads are not affected and arrive later.
void ClearEvents() {
    Queue().clear();
}

// ---------------------------------------------------------------------------
// Windows and gadgets.

void RegisterWindow(int number, QWidget* window) {
    // Registering a number again replaces the old entry. Each registration installs a new
    // CloseWatcher parented to the window, so the watcher is deleted with the window.
    Windows()[number] = window;
    if (window != nullptr)
        window->installEventFilter(new CloseWatcher(number, window));
}

QWidget* Window(int number) {
    const auto found = Windows().find(number);
    return found == Windows().end() ? nullptr : found->second.data();
}

void RegisterGadget(int number, int window, QWidget* gadget) {
    Gadgets()[number] = RegisteredGadget{gadget, window};
}

QWidget* Gadget(int number) {
    const auto found = Gadgets().find(number);
    return found == Gadgets().end() ? nullptr : found->second.widget.data();
}

int GadgetWindow(int number) {
    const auto found = Gadgets().find(number);
    // Gives -1 both for an unknown number and for a gadget that has been destroyed.
    if (found == Gadgets().end() || found->second.widget.isNull())
        return -1;
    return found->second.window;
}

void BindMenuItem(QAction* action, int window, int item) {
    // The action is the context object, so the connection ends when the action is deleted.
    QObject::connect(action, &QAction::triggered, action, [window, item] {
        PostEvent({EventKind::Menu, window, item, EventType::None});
    });
}

// The edges count as outside. For example, a box at (10, 10) sized 20 x 20 has its right edge at
// 30, so only x from 11 to 29 passes.
bool StrictlyInside(const QRect& box, QPoint point) {
    const int right = box.left() + box.width();
    const int bottom = box.top() + box.height();
    return box.left() < point.x() && point.x() < right && box.top() < point.y() &&
           point.y() < bottom;
}

bool MouseOverGadget(int number) {
    const QWidget* gadget = Gadget(number);
    if (gadget == nullptr)
        return false;
    // Both the box and QCursor::pos are in global coordinates.
    const QRect onScreen(gadget->mapToGlobal(QPoint(0, 0)), gadget->size());
    return StrictlyInside(onScreen, QCursor::pos());
}

void RunOnGuiThread(const std::function<void()>& work) {
    if (OnGuiThread()) {
        work();
        return;
    }
    // BlockingQueuedConnection makes the caller wait until the GUI thread has run work, which
    // keeps the reference capture valid.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&work] { work(); }, Qt::BlockingQueuedConnection);
}

// ---------------------------------------------------------------------------
// Canvas.

Canvas::Canvas(int number, int window, const QRect& geometry, bool capture, QWidget* parent)
    : QWidget(parent), number_(number), window_(window), capture_(capture),
      picture_(geometry.size(), QImage::Format_RGB32) {
    // The canvas shows black until the first Draw.
    picture_.fill(Qt::black);
    setGeometry(geometry);
    setMouseTracking(true);
    // paintEvent covers the whole widget with the same-sized image, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Registration lets Gadget and CanvasGadget find this canvas by its number.
    RegisterGadget(number, window, this);
}

Canvas::~Canvas() = default;

void Canvas::Draw(const std::function<void(QImage&)>& paint) {
    {
        // paintEvent and Picture wait on the same mutex, so they never see a half-drawn image.
        const QMutexLocker lock(&mutex_);
        paint(picture_);
    }
    // update() is only called on the GUI thread; from other threads the call is queued to this
    // object.
    if (OnGuiThread())
        update();
    else
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
}

QImage Canvas::Picture() const {
    const QMutexLocker lock(&mutex_);
    QImage copy = picture_;
    // detach forces a deep copy, so later Draw calls do not change the caller's image.
    copy.detach();
    return copy;
}

void Canvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QMutexLocker lock(&mutex_);
    painter.drawImage(0, 0, picture_);
}

void Canvas::Report(EventType type) {
    PostEvent({EventKind::Gadget, window_, number_, type});
}

void Canvas::Enter() {
    // The hovering_ check stops a second MouseEnter; a disabled or hidden canvas reports nothing.
    if (hovering_ || !isEnabled() || !isVisible())
        return;
    hovering_ = true;
    Report(EventType::MouseEnter);
}

void Canvas::enterEvent(QEnterEvent* /*event*/) {
    Enter();
}

void Canvas::leaveEvent(QEvent* /*event*/) {
    if (!hovering_)
        return;
    hovering_ = false;
    Report(EventType::MouseLeave);
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
    // The first movement over an enabled canvas counts as entering it, also
    // when the cursor came in while the canvas was disabled.
    if (!pressed_ && rect().contains(event->position().toPoint()))
        Enter();
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    // Other buttons are ignored, so they never set pressed_.
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    Report(EventType::LeftDown);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a press on this canvas is ignored.
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    // Qt sends the release to the pressed widget in any case; a canvas
    // without capture reports it only when it happens over the canvas.
    if (capture_ || rect().contains(event->position().toPoint()))
        Report(EventType::LeftUp);
}

void Canvas::changeEvent(QEvent* event) {
    // Disabling clears hover and press without reporting MouseLeave or LeftUp, so the next entry
    // reports MouseEnter again.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        hovering_ = false;
        pressed_ = false;
    }
    QWidget::changeEvent(event);
}

void Canvas::hideEvent(QHideEvent* event) {
    // Hiding resets the state in the same way, without sending any event.
    hovering_ = false;
    pressed_ = false;
    QWidget::hideEvent(event);
}

Canvas* CanvasGadget(int number) {
    // Gives null when the gadget is missing, destroyed or not a Canvas.
    return qobject_cast<Canvas*>(Gadget(number));
}

void PaintButton(int number, ButtonState state) {
    Canvas* canvas = CanvasGadget(number);
    if (canvas == nullptr)
        return;
    const QString caption = canvas->Caption();
    // Draw runs the painter at once, so capturing state and caption by reference is enough.
    canvas->Draw([&](QImage& picture) { DrawButton(picture, state, caption); });
}

void PaintCaptionButton(int number, ButtonState state) {
    Canvas* canvas = CanvasGadget(number);
    if (canvas == nullptr)
        return;
    const QString caption = canvas->Caption();
    // The caption goes through DrawCaptionButton, which draws the glyph characters of the caption
    // buttons.
    canvas->Draw([&](QImage& picture) { DrawCaptionButton(picture, state, caption); });
}

} // namespace tarnix
