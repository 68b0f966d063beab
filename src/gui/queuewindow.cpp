/*
 * Shows a LinkDispatcher's queue in a skinned sub-window and turns clicks on its buttons into
 * queue operations. The constructor installs lambdas capturing this into the main window's
 * actions, its handler for WindowQueue and the dispatcher's queue-change hook, and the destructor
 * clears each of them again. Open builds the window and list on demand. A button's release reaches
 * Act, which changes the queue and calls QueueChanged, and the hook then calls Refresh to rebuild
 * the list. A close request destroys the window, and until the next Open, Refresh and HandleEvent
 * do nothing.
 */
#include "gui/queuewindow.hpp"

#include "core/config/lang.hpp"
#include "core/text/text.hpp"
#include "gui/dispatch.hpp"
#include "gui/frame.hpp"
#include "gui/mainwindow.hpp"
#include "gui/skins.hpp"
#include "gui/subwindow.hpp"

#include <QFileInfo>
#include <QFontMetrics>
#include <QListWidget>

#include <algorithm>
#include <iterator>
#include <vector>

namespace tarnix {
namespace {

// Looks the key up in the language file's "Main" section.
QString Text(std::string_view key) {
    return QString::fromStdString(LangString("Main", key));
}

// The return after the switch covers a value that matches none of the enumerators.
std::string_view StateKey(QueueState state) {
    switch (state) {
    case QueueState::Waiting:
        return "Queue waiting";
    case QueueState::Reading:
        return "Queue reading";
    case QueueState::Downloading:
        return "Queue downloading";
    case QueueState::Converting:
        return "Queue converting";
    case QueueState::Saved:
        return "Queue saved";
    case QueueState::Failed:
        return "Queue failed";
    case QueueState::Stopped:
        return "Queue stopped";
    case QueueState::Skipped:
        return "Queue skipped";
    }
    return "Queue waiting";
}

// The buttons under the list, left to right, with their language keys.
struct QueueButton {
    int gadget;
    const char* key;
};
// This order sets both the left-to-right layout in Open and the button widths, which Open indexes
// by the same position.
constexpr QueueButton kButtons[] = {
    {GadgetQueueUp, "Queue up"},       {GadgetQueueRemove, "Queue remove"},
    {GadgetQueueRetry, "Queue retry"}, {GadgetQueueFolder, "Queue folder"},
    {GadgetQueueStopAll, "Stop All"},
};
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 25;
constexpr int kMargin = 10;
constexpr int kButtonGap = 5;

// Keeps the list and any other gadget of the window out of the button painting and Act.
bool IsQueueButton(int gadget) {
    for (const QueueButton& button : kButtons) {
        if (button.gadget == gadget)
            return true;
    }
    return false;
}

} // namespace

// A title that is still empty shows the link instead. The percent appears only while the state is
// under way and known (not negative), the size only when above zero, and a reason only for Failed.
// A downloading entry at 40% with a size thus reads "title — <state text> 40%, <SizeText>".
QString QueueEntryText(const QueueEntry& entry) {
    QString text = QString::fromStdString(entry.title.empty() ? entry.link : entry.title);
    text += QStringLiteral(" \u2014 ") + Text(StateKey(entry.state));
    const bool underWay = UnderWay(entry.state);
    if (underWay && entry.percent >= 0)
        text += QStringLiteral(" %1%").arg(entry.percent);
    if (entry.size > 0)
        text += QStringLiteral(", ") + QString::fromStdString(SizeText(entry.size));
    if (entry.state == QueueState::Failed && !entry.reason.empty())
        text += QStringLiteral(": ") + QString::fromStdString(entry.reason);
    return text;
}

QueueWindow::QueueWindow(MainWindow& main, LinkDispatcher& dispatcher)
    : main_(main), dispatcher_(dispatcher) {
    main_.Actions().showQueue = [this] { Open(); };
    main_.Actions().stopAll = [this] { dispatcher_.StopAll(); };
    // The buttons exist only while the window is open, so a skin repaint before Open or after
    // closing is skipped.
    main_.Actions().repaintSkinned = [this] {
        if (window_ == nullptr)
            return;
        for (const QueueButton& button : kButtons)
            PaintButton(button.gadget, ButtonState::Normal);
    };
    main_.SetWindowHandler(WindowQueue, [this](const UiEvent& event) { HandleEvent(event); });
    dispatcher_.OnQueueChange([this] { Refresh(); });
}

// Each hook holds this, so each is cleared to keep callers from reaching a destroyed window;
// window_ itself goes with the unique_ptr.
QueueWindow::~QueueWindow() {
    dispatcher_.OnQueueChange(nullptr);
    main_.Actions().showQueue = nullptr;
    main_.Actions().stopAll = nullptr;
    main_.Actions().repaintSkinned = nullptr;
    main_.SetWindowHandler(WindowQueue, nullptr);
}

bool QueueWindow::Open() {
    // A second Open only raises the existing window.
    if (window_ != nullptr) {
        window_->raise();
        window_->activateWindow();
        return true;
    }
    // Each button as wide as its caption needs in the window's language, the
    // window as wide as its row of buttons.
    const QFontMetrics metrics(SkinFont(FontText));
    std::vector<int> widths;
    // Each button adds its width plus one gap, and this start takes the surplus gap back. Five
    // buttons of 76 give 20 - 5 + 5 × 81 = 420.
    int row = 2 * kMargin - kButtonGap;
    for (const QueueButton& button : kButtons) {
        // The caption's advance plus 14, but never under kButtonWidth.
        widths.push_back(std::max(kButtonWidth, metrics.horizontalAdvance(Text(button.key)) + 14));
        row += widths.back() + kButtonGap;
    }
    const int width = std::max(kQueueWidth, row);
    window_ = CreateSubWindow(WindowQueue, &main_, QSize(width, kQueueHeight), Text("Queue title"),
                              /*closeBox=*/true);
    // On failure list_ stays null, so Refresh keeps returning early.
    if (window_ == nullptr)
        return false;
    // The list is a child of window_ and is deleted with it; list_ only observes it.
    list_ = new QListWidget(window_.get());
    // Three margins (above the list, between the list and the buttons, below the buttons) and one
    // button row: 230 - 30 - 25 = 175.
    const int listHeight = kQueueHeight - 3 * kMargin - kButtonHeight;
    list_->setGeometry(kMargin, kMargin, width - 2 * kMargin, listHeight);
    list_->setFont(SkinFont(FontText));
    // A long entry is cut at its end; its tooltip shows it whole.
    list_->setTextElideMode(Qt::ElideRight);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RegisterGadget(GadgetQueueList, WindowQueue, list_);
    int x = kMargin;
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        const QueueButton& button = kButtons[i];
        auto* canvas =
            new Canvas(button.gadget, WindowQueue,
                       QRect(x, kQueueHeight - kMargin - kButtonHeight, widths[i], kButtonHeight),
                       /*capture=*/true, window_.get());
        canvas->SetCaption(Text(button.key));
        PaintButton(button.gadget, ButtonState::Normal);
        x += widths[i] + kButtonGap;
    }
    CloseOnEscape(window_.get(), WindowQueue);
    // Moved by its top rows and painted in the skin, as the main window is.
    InstallFrameProcedure(window_.get());
    // Filled before show, so the window never appears empty.
    Refresh();
    window_->show();
    return true;
}

void QueueWindow::Refresh() {
    if (list_ == nullptr || window_ == nullptr)
        return;
    // The selection is taken by id before clear() and restored by matching id; 0 means nothing was
    // selected.
    const std::uint64_t selected = SelectedId();
    list_->clear();
    for (const QueueEntry& entry : dispatcher_.Queue().Entries()) {
        auto* item = new QListWidgetItem(QueueEntryText(entry), list_);
        // SelectedId reads this id back from the current item.
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(entry.id));
        // The tooltip repeats the full text, since the list cuts long rows.
        item->setToolTip(QString::fromStdString(entry.link) + QStringLiteral("\n") + item->text());
        if (entry.id == selected)
            list_->setCurrentItem(item);
    }
}

std::uint64_t QueueWindow::SelectedId() const {
    if (list_ == nullptr || list_->currentItem() == nullptr)
        return 0;
    return list_->currentItem()->data(Qt::UserRole).value<qulonglong>();
}

// The id may be 0 when nothing is selected; LinkQueue decides what that does. Only MoveUp, Remove
// and Retry report a change and lead to QueueChanged; Folder and Stop All return early.
void QueueWindow::Act(int gadget) {
    LinkQueue& queue = dispatcher_.Queue();
    const std::uint64_t id = SelectedId();
    bool changed = false;
    switch (gadget) {
    case GadgetQueueUp:
        changed = queue.MoveUp(id);
        break;
    case GadgetQueueRemove:
        changed = queue.Remove(id);
        break;
    case GadgetQueueRetry:
        changed = queue.Retry(id);
        break;
    case GadgetQueueFolder:
        // Opens the directory that holds the saved file, only if the entry exists, has a saved
        // path and an openFolder action is set.
        if (const QueueEntry* entry = queue.Find(id);
            entry != nullptr && !entry->savedPath.empty() && main_.Actions().openFolder)
            main_.Actions().openFolder(
                QFileInfo(QString::fromStdString(entry->savedPath)).absolutePath());
        return;
    case GadgetQueueStopAll:
        dispatcher_.StopAll();
        return;
    default:
        return;
    }
    if (changed)
        dispatcher_.QueueChanged();
}

void QueueWindow::HandleEvent(const UiEvent& event) {
    if (window_ == nullptr)
        return;
    // list_ is cleared first because reset() deletes the list along with the window.
    if (event.kind == EventKind::CloseRequest) {
        list_ = nullptr;
        window_.reset();
        return;
    }
    if (event.kind != EventKind::Gadget || !IsQueueButton(event.number))
        return;
    switch (event.type) {
    case EventType::MouseEnter:
        PaintButton(event.number, ButtonState::Hover);
        break;
    case EventType::MouseLeave:
        PaintButton(event.number, ButtonState::Normal);
        break;
    case EventType::LeftDown:
        PaintButton(event.number, ButtonState::Pressed);
        break;
    // The button's look after release depends on whether the pointer is still over it; Act runs on
    // each LeftUp either way.
    case EventType::LeftUp:
        PaintButton(event.number,
                    MouseOverGadget(event.number) ? ButtonState::Hover : ButtonState::Normal);
        Act(event.number);
        break;
    case EventType::None:
        break;
    }
}

} // namespace tarnix
