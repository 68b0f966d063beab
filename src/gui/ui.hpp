// The thin window layer. Windows and their controls ("gadgets") are addressed
// by fixed small numbers, and what the user does with them arrives as events
// in one queue that the one event loop of the program reads with WaitEvent.
//
// - A window is registered under its number; a request to close it (window
//   manager, Alt+F4) does not close it but queues a close-request event, so
//   the loop decides.
// - Menu items and shortcuts queue menu events with their item number.
// - A canvas gadget keeps its picture in a QImage and shows it on every
//   repaint; it reports mouse enter, mouse leave, left button down and left
//   button up. A canvas with capture keeps the mouse from the press to the
//   release (Qt's implicit grab), so the release reaches it wherever the
//   cursor is. A disabled or hidden canvas reports nothing.
//
// Everything here belongs to the GUI thread, except where a function says
// otherwise: Canvas::Draw and Canvas::Picture may be called from any thread,
// and RunOnGuiThread carries work over to the GUI thread.
#pragma once

#include "gui/painters.hpp"

#include <QImage>
#include <QMutex>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;

namespace tarnix {

// ---------------------------------------------------------------------------
// Numbers. Gadget numbers are unique across all windows.

enum WindowNumber : int {
    WindowMain = 0,
    WindowSettings = 1,
    WindowQuality = 2,
    WindowAbout = 3,
    WindowQueue = 4,
};

enum GadgetNumber : int {
    // Main window.
    GadgetLink = 0,
    GadgetDownload = 1,
    GadgetStatus = 2,
    GadgetStop = 3,
    GadgetProgress = 4,
    GadgetSettings = 5,
    GadgetUpdate = 6,
    GadgetWaiting = 45, // the count of waiting links; a click shows the queue
    GadgetMenu = 32,
    GadgetClose = 41,
    GadgetMinimize = 42,
};

// Items of the main window's popup menu.
enum MenuNumber : int {
    MenuHelp = 0,
    MenuAbout = 1,
    MenuSettings = 2,
    MenuQueue = 3,
    MenuStopAll = 4,
};

// ---------------------------------------------------------------------------
// Events.

enum class EventKind {
    CloseRequest, // the window was asked to close
    Menu,         // a menu item (or its shortcut): `number` is the item
    Gadget,       // a gadget: `number` is the gadget, `type` what happened
};

enum class EventType {
    None, // close requests and menu events
    MouseEnter,
    MouseLeave,
    LeftDown,
    LeftUp,
};

struct UiEvent {
    EventKind kind = EventKind::Gadget;
    int window = -1;
    int number = -1;
    EventType type = EventType::None;

    friend bool operator==(const UiEvent&, const UiEvent&) = default;
};

// Appends an event to the queue. Any thread (from another thread the event
// is handed to the GUI thread first).
void PostEvent(const UiEvent& event);

// Processes Qt events, waiting for them without a time limit, until the queue
// holds an event; then takes the oldest one.
UiEvent WaitEvent();

// The oldest queued event, taken from the queue, or none when it is empty.
// Does not process Qt events.
std::optional<UiEvent> TakeEvent();

// Empties the queue.
void ClearEvents();

// ---------------------------------------------------------------------------
// Windows and gadgets by number.

// Registers `window` under `number` (replacing any earlier one): from now on a
// close request to it queues a CloseRequest event instead of closing it. The
// registration ends when the window is destroyed.
void RegisterWindow(int number, QWidget* window);

// The window registered under `number`, or nullptr.
QWidget* Window(int number);

// Registers `gadget` under `number` as a control of window `window`
// (replacing any earlier one); the registration ends when it is destroyed.
void RegisterGadget(int number, int window, QWidget* gadget);

// The gadget registered under `number`, or nullptr.
QWidget* Gadget(int number);

// The window number that gadget `number` was registered with, or -1.
int GadgetWindow(int number);

// Makes `action` queue a menu event (window `window`, item `item`) when it is
// triggered.
void BindMenuItem(QAction* action, int window, int item);

// Whether `point` lies strictly inside `box`, with the box's right and
// bottom boundary at left + width and top + height:
// left < x < left + width and top < y < top + height.
bool StrictlyInside(const QRect& box, QPoint point);

// Whether the mouse cursor lies strictly inside gadget `number` on the
// screen (StrictlyInside of its screen rectangle and the cursor position).
// False for an unknown gadget.
bool MouseOverGadget(int number);

// Runs `work` on the GUI thread and returns once it has run: at once when
// called on the GUI thread, otherwise through the GUI thread's event queue
// (so the GUI thread must be processing events).
void RunOnGuiThread(const std::function<void()>& work);

// ---------------------------------------------------------------------------
// Canvas gadgets.

class Canvas : public QWidget {
    Q_OBJECT

  public:
    // A canvas at `geometry` in `parent`, registered as gadget `number` of
    // window `window`. Its picture starts black, in the canvas's size.
    Canvas(int number, int window, const QRect& geometry, bool capture, QWidget* parent);
    ~Canvas() override;

    int Number() const { return number_; }
    int WindowNumber() const { return window_; }

    // The text its painter draws. GUI thread.
    void SetCaption(const QString& caption) { caption_ = caption; }
    const QString& Caption() const { return caption_; }

    // Runs `paint` on the picture while holding the canvas's lock, so that two
    // drawings never interleave, then has the canvas shown anew. Any thread.
    void Draw(const std::function<void(QImage&)>& paint);

    // A copy of the picture, taken under the lock. Any thread.
    QImage Picture() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void Report(EventType type);
    void Enter();

    const int number_;
    const int window_;
    const bool capture_;
    QString caption_;
    bool hovering_ = false;
    bool pressed_ = false;
    mutable QMutex mutex_;
    QImage picture_;
};

// The canvas registered under `number`, or nullptr.
Canvas* CanvasGadget(int number);

// Paints canvas gadget `number` with DrawButton or DrawCaptionButton in
// `state` and its own caption. Nothing for an unknown gadget. GUI thread.
void PaintButton(int number, ButtonState state);
void PaintCaptionButton(int number, ButtonState state);

} // namespace tarnix
