// The main window: a borderless, skinned 361 x 170 window with the link
// field, the Download, Settings, Update and Stop buttons, the status frame
// with the progress bar, the three caption buttons and the popup menu; and
// the one event loop that serves every window of the program.
//
// Threads: the window belongs to the GUI thread. SetStatusText, DrawProgress,
// SetBusy, ShowUpdateButton and LinkText may also be called from other
// threads (the download worker, the update check); they return once the
// change is done (DrawProgress draws on the calling thread, under the
// progress canvas's lock).
#pragma once

#include "core/config/settings.hpp"
#include "core/extract/sites.hpp"
#include "core/run/download.hpp"
#include "gui/ui.hpp"

#include <QRegion>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>

class QAction;
class QLineEdit;
class QMenu;

namespace tarnix {

class StatusLine;

inline constexpr int kMainWidth = 361;
inline constexpr int kMainHeight = 170;
inline constexpr const char* kMainTitle = "Tarnix 1.9.0";

// The argument of SetBusy: Busy while a download runs, Idle otherwise.
enum class BusyState : int {
    Busy = 0,
    Idle = 1,
};

// The clipping of the main window: a rectangle of `size` with rounded top
// corners (an 11 x 11 corner ellipse) and square bottom corners, except that
// the rightmost column follows the rounded corner at the bottom right too.
QRegion MainWindowRegion(QSize size);

// The "skin" value of settings.ini in `folder` (0 when missing).
int ReadSkinSetting(const std::filesystem::path& folder = {});

// Terminates the running converter, if any (shared.converterProcess), at once.
void TerminateConverter(SharedState& shared);

// What the main window does for the buttons and menu items whose work lies
// elsewhere. An empty function does nothing.
struct MainWindowActions {
    std::function<void()> dispatchLink;     // Download released
    std::function<void()> showSettings;     // Settings released, or its menu item
    std::function<void()> openSupportPage;  // Help menu item, or F1
    std::function<void()> showAbout;        // About menu item
    std::function<void()> openDownloadPage; // Update released (set to open DownloadPageAddress)
    // A click on the status line after a download: opens the folder in the
    // desktop's file manager (QDesktopServices::openUrl).
    std::function<void(const QString& folder)> openFolder;
    std::function<void()> showQueue; // the queue's menu item, or a click on the waiting count
    std::function<void()> stopAll;   // the menu item that stops the whole queue
    // After a skin change, for the windows beside this one (the queue's).
    std::function<void()> repaintSkinned;
    // Several links dropped on the window at once.
    std::function<void(const QStringList& links)> enqueueLinks;
};

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // Creates the window (hidden; centred on the screen) with its controls in
    // their start states, texts from LangString, the frame procedure, the
    // popup menu and F1, and registers it as window 0. Needs the skin
    // images and fonts (RenderSkinImages, CreateSkinFonts).
    MainWindow(SharedState& shared, Settings& settings);
    ~MainWindow() override;

    MainWindowActions& Actions() { return actions_; }
    SharedState& Shared() { return shared_; }
    Settings& CurrentSettings() { return settings_; }

    // Events of window `window` (other than 0) go to `handler`.
    void SetWindowHandler(int window, std::function<void(const UiEvent&)> handler);

    // Clips the window to MainWindowRegion and repaints it.
    void ApplyRegion();

    // Runs the event loop until the window is asked to close or its Close
    // button is released.
    void RunEventLoop();

    // One pass of the loop: dispatches `event` by its window.
    void HandleEvent(const UiEvent& event);

    bool QuitRequested() const { return quitRequested_; }

    // Busy: Stop enabled and painted Normal; Settings and Update disabled,
    // painted Disabled. Idle: the reverse. The link field and Download stay
    // as they are: while a run is under way they add links to the queue. The
    // visibility of Update does not change. Any thread.
    void SetBusy(BusyState state);

    // Puts the current language's texts on the window: the captions of
    // Download (its relabelling text), Status (idle text), Stop, Update and
    // Settings, and the menu items. Does not repaint the canvas buttons.
    void ApplyLanguage();

    // Redraws everything skinned after a skin change (RefreshSkin's hook):
    // progress bar empty, frame, caption buttons Normal, Download, Update and
    // Settings Normal, Stop Disabled.
    void RepaintSkinned();

    // The status line. Any thread. A text too long for the line shows cut
    // with an ellipsis and whole as the line's tip; StatusText is the whole.
    void SetStatusText(const QString& text);
    QString StatusText() const;

    // The file the last download saved (empty: none): a click on the status
    // line opens its folder. GUI thread.
    void SetSavedFile(const QString& path) { savedFile_ = path; }
    const QString& SavedFile() const { return savedFile_; }
    // What a click on the status line does: opens the saved file's folder.
    void StatusClicked();

    // The progress bar at `percent`, with or without its text. Any thread.
    void DrawProgress(int percent, bool hideText);

    // Makes the Update button visible (it stays visible). Any thread.
    void ShowUpdateButton();

    // The link as it stands in the link field. Any thread.
    QString LinkText() const;

    // Puts `link` in the link field, selected and with the keyboard focus, so
    // that one key replaces it. Nothing for the empty text.
    void PutLink(const QString& link);
    // Empties the link field (its links went into the queue).
    void ClearLink();

    // The count of waiting links beside the title ("2 чакащи"); hidden at 0.
    void SetWaitingCount(int waiting);
    QString WaitingText() const;

    // When the link field is empty (and enabled), takes the clipboard's text
    // if it is a link of a served site (ClipboardLink), as PutLink does. True
    // when the field took it. The window does this itself whenever it comes
    // to the front.
    bool TakeClipboardLink();

    // The sites whose links the clipboard rule takes (the real ones by
    // default); the dispatcher sets the ones it serves.
    void SetSiteHosts(const SiteHosts& hosts) { hosts_ = hosts; }

    QMenu* PopupMenu() const { return menu_; }
    QAction* MenuItem(int item) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A link dropped anywhere on the window lands in the link field.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void CreateMenu();
    void HandleOwnEvent(const UiEvent& event);
    void HandleMenuItem(int item);
    void HandleGadget(int gadget, EventType type);
    void PaintGadget(int gadget, ButtonState state);
    void PaintAfterRelease(int gadget);
    void OpenPopupMenu();

    SharedState& shared_;
    Settings& settings_;
    MainWindowActions actions_;
    std::map<int, std::function<void(const UiEvent&)>> windowHandlers_;
    bool quitRequested_ = false;
    SiteHosts hosts_ = RealSiteHosts();
    QString savedFile_;

    QLineEdit* link_ = nullptr;
    class WaitingCount* waiting_ = nullptr;
    int waitingCount_ = 0;
    StatusLine* status_ = nullptr;
    Canvas* progress_ = nullptr;
    QMenu* menu_ = nullptr;
    std::map<int, QAction*> menuItems_;
};

} // namespace tarnix
