// The queue window (window 4): every link of the queue with its title once
// known, its state and its size, and the skinned buttons that move an entry
// up, remove it, try it again, open its saved file's folder, and stop the
// whole queue. Unlike the other small windows it leaves the main window
// usable, so that links can be added while it is open.
#pragma once

#include "core/run/queue.hpp"
#include "gui/ui.hpp"

#include <QString>
#include <QWidget>

#include <memory>

class QListWidget;

namespace tarnix {

class LinkDispatcher;
class MainWindow;

enum QueueGadget : int {
    GadgetQueueList = 70,
    GadgetQueueUp = 71,
    GadgetQueueRemove = 72,
    GadgetQueueRetry = 73,
    GadgetQueueFolder = 74,
    GadgetQueueStopAll = 75,
};

inline constexpr int kQueueWidth = 420;
inline constexpr int kQueueHeight = 230;

// One entry as the list shows it: "Title — state 40%, 1.50 MB" (the link
// while no title is known; a failure's reason after its state).
QString QueueEntryText(const QueueEntry& entry);

class QueueWindow {
  public:
    // Becomes the main window's showQueue and stopAll actions and serves
    // window 4 of its event loop.
    QueueWindow(MainWindow& main, LinkDispatcher& dispatcher);
    ~QueueWindow();
    QueueWindow(const QueueWindow&) = delete;
    QueueWindow& operator=(const QueueWindow&) = delete;

    // Opens the window beside the main window, or brings it to the front.
    bool Open();
    bool IsOpen() const { return window_ != nullptr; }
    QWidget* Widget() const { return window_.get(); }
    QListWidget* List() const { return list_; }

    // Shows the queue anew, keeping the selected entry selected.
    void Refresh();

    // An event of window 4: the buttons, and the close box.
    void HandleEvent(const UiEvent& event);

  private:
    std::uint64_t SelectedId() const;
    void Act(int gadget);

    MainWindow& main_;
    LinkDispatcher& dispatcher_;
    std::unique_ptr<QWidget> window_;
    QListWidget* list_ = nullptr;
};

} // namespace tarnix
