/*
 * The borderless main window: it builds the link field, the status line, the waiting count, the
 * progress bar and the button canvases, registers them as gadgets of WindowMain, paints its own
 * frame and clips itself to a rounded mask. Commands come as UiEvents that RunEventLoop takes one
 * at a time from WaitEvent; HandleEvent handles the main window's own events and passes any other
 * window's event to the handler stored for it. Buttons change their look on enter, leave and press
 * and act on release through the callbacks in actions_. Methods that change state or read texts go
 * through RunOnGuiThread.
 */
#include "gui/mainwindow.hpp"

#include "core/config/maker.hpp"
#include "core/platform/process.hpp"

#include "core/config/ini.hpp"
#include "core/config/lang.hpp"
#include "gui/frame.hpp"
#include "gui/icons.hpp"
#include "gui/linksin.hpp"
#include "gui/painters.hpp"
#include "gui/skins.hpp"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tarnix {
namespace {

// Looks the key up in the "Main" group of the language texts; the moment defaults to Building, and
// ApplyLanguage passes Relabelling only for the Download caption.
QString Text(std::string_view key, LangMoment moment = LangMoment::Building) {
    return QString::fromStdString(LangString("Main", key, moment));
}

// Only these three are painted by PaintCaptionButton; PaintGadget sends every other button to
// PaintButton.
bool IsCaptionButton(int gadget) {
    return gadget == GadgetMenu || gadget == GadgetClose || gadget == GadgetMinimize;
}

// HandleGadget ignores any gadget outside this list, so the link field, status line, waiting count
// and progress bar get no hover or press painting.
bool IsButton(int gadget) {
    switch (gadget) {
    case GadgetMenu:
    case GadgetStop:
    case GadgetDownload:
    case GadgetClose:
    case GadgetMinimize:
    case GadgetUpdate:
    case GadgetSettings:
        return true;
    default:
        return false;
    }
}

// An unset callback is skipped, so a button or menu item whose action was never assigned does
// nothing.
void Run(const std::function<void()>& action) {
    if (action)
        action();
}

} // namespace

// The status line: a group box whose title is the status. A title wider
// than the box is cut with an ellipsis, and the whole text is the box's tip.
class StatusLine : public QGroupBox {
  public:
    StatusLine(const QString& text, QWidget* parent) : QGroupBox(parent) { SetWhole(text); }

    void SetWhole(const QString& text) {
        whole_ = text;
        Fit();
    }
    const QString& Whole() const { return whole_; }

  protected:
    void changeEvent(QEvent* event) override {
        QGroupBox::changeEvent(event);
        // Font and style changes alter the measured label, so the title is fitted again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            Fit();
    }
    void resizeEvent(QResizeEvent* event) override {
        QGroupBox::resizeEvent(event);
        Fit();
    }

  private:
    // An "&" of the status is itself, not the mark of a shortcut.
    static QString Escaped(QString text) {
        // Used both for setTitle and for measuring, so "A&B" shows as typed and is measured at its
        // shown width.
        return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    }

    // Whether `title` fits the box, measured as the style lays it out: within
    // the margin on the right that it keeps on the left.
    bool Fits(const QString& title) const {
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        option.text = Escaped(title);
        const QRect label =
            style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        // The label must end before a right margin equal to its left offset: with the label
        // starting at x 8 in a 340-wide box, its right edge must be below 332.
        return label.right() < width() - std::max(0, label.left());
    }

    // Shows the whole text and clears the tip when it fits; otherwise a binary search finds the
    // longest prefix that fits with the ellipsis, and the tip carries the whole text.
    void Fit() {
        if (Fits(whole_)) {
            setTitle(Escaped(whole_));
            setToolTip({});
            return;
        }
        // The longest beginning that fits with the ellipsis.
        auto cut = [this](qsizetype length) {
            // A cut between the two halves of a surrogate pair steps back one unit so no half
            // character shows; trailing blanks are trimmed before the ellipsis.
            if (length > 0 && whole_[length - 1].isHighSurrogate())
                --length;
            return whole_.left(length).trimmed() + QChar(0x2026);
        };
        // Invariant: a cut at fits fits (length 0, the ellipsis alone, counts as fitting without
        // being measured) and a cut at tooLong does not; for a 50-unit text the first test is
        // length 25, and the loop ends with tooLong one above fits.
        qsizetype fits = 0;
        qsizetype tooLong = whole_.size();
        while (tooLong - fits > 1) {
            const qsizetype middle = (fits + tooLong) / 2;
            if (Fits(cut(middle)))
                fits = middle;
            else
                tooLong = middle;
        }
        setTitle(Escaped(cut(fits)));
        setToolTip(whole_);
    }

    QString whole_;
};

// The count of waiting links in the title bar, left of the caption buttons:
// a click on it shows the queue.
class WaitingCount : public QLabel {
  public:
    // clicked points at the window's showQueue callback instead of copying it, so a click runs
    // whatever callback is assigned by then.
    WaitingCount(QWidget* parent, std::function<void()>* clicked)
        : QLabel(parent), clicked_(clicked) {
        // Window coordinates, ending at x 272, just left of the menu button at 275.
        setGeometry(150, 3, 122, 16);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setFont(SkinFont(FontText));
        setCursor(Qt::PointingHandCursor);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, Qt::white);
        setPalette(colours);
        setAttribute(Qt::WA_TranslucentBackground);
        // Hidden until SetWaitingCount receives a positive count.
        hide();
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release only, and only once showQueue has been set.
        if (event->button() == Qt::LeftButton && *clicked_)
            (*clicked_)();
    }

  private:
    std::function<void()>* clicked_;
};

QRegion MainWindowRegion(QSize size) {
    const int width = size.width();
    const int height = size.height();
    // (a) The rounded rectangle over the whole window: a row inside the
    // corner ellipse (11 x 11) keeps the pixels whose centres lie inside it.
    constexpr double radius = 11 / 2.0;
    // Example with radius 5.5: row 0 lies 5.0 from the corner centre, the half chord is about
    // 2.29, and the inset is ceil(2.71) = 3 pixels on each side; rows 1 and 2 get insets 2 and 1,
    // and rows from 3 on are full until the bottom corner.
    QRegion region;
    for (int row = 0; row < height; ++row) {
        double fromCentre = 0;
        if (row + 0.5 < radius)
            fromCentre = radius - (row + 0.5);
        else if (row + 0.5 > height - radius)
            fromCentre = row + 0.5 - (height - radius);
        int inset = 0;
        if (fromCentre > 0) {
            const double halfChord = radius * std::sqrt(1 - std::pow(fromCentre / radius, 2));
            inset = std::max(0, static_cast<int>(std::ceil(radius - halfChord - 0.5)));
        }
        region += QRect(inset, row, width - 2 * inset, 1);
    }
    // (b) The plain rectangle that squares the bottom corners, one column
    // short of the right edge.
    region += QRect(0, 20, width - 1, height - 20);
    // Part (b) refills the bottom corners from row 20 down across columns 0 to width − 2, so only
    // the last column keeps the bottom rounding.
    return region;
}

int ReadSkinSetting(const std::filesystem::path& folder) {
    IniFile ini;
    ini.Open(folder / kSettingsFileName);
    ini.SelectGroup(kSettingsGroup);
    // The skin number, with 0 as the default passed to GetInt.
    return ini.GetInt("skin", 0);
}

void TerminateConverter(SharedState& shared) {
    EndProcessNow(shared.converterProcess.load());
}

// ---------------------------------------------------------------------------

MainWindow::MainWindow(SharedState& shared, Settings& settings)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), shared_(shared), settings_(settings) {
    setWindowTitle(QString::fromLatin1(kMainTitle));
    setFixedSize(kMainWidth, kMainHeight);
    // paintEvent covers every pixel with its own surface, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!Logo().isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(Logo())));
    // Centres the window on the primary screen's available area; without a screen it keeps its
    // default place.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - kMainWidth) / 2,
             area.y() + (area.height() - kMainHeight) / 2);
    }
    // Registration makes the window reachable as Window(WindowMain), which the frame procedure and
    // RequestFrameRepaint use.
    RegisterWindow(WindowMain, this);
    setAcceptDrops(true);

    CreateControls();
    CreateMenu();

    actions_.openDownloadPage = [] {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(DownloadPageAddress())));
    };
    actions_.openFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    // The hook lets a skin change repaint this window; the destructor clears it so no hook is left
    // pointing at a destroyed window.
    SetSkinRepaintHook([this] { RepaintSkinned(); });
}

MainWindow::~MainWindow() {
    SetSkinRepaintHook(nullptr);
}

void MainWindow::CreateControls() {
    link_ = new QLineEdit(this);
    link_->setGeometry(10, 35, 340, 20);
    link_->setFrame(false);
    // A drop on the field replaces the link as a drop anywhere else on the
    // window does, instead of being inserted into the text.
    link_->setAcceptDrops(false);
    RegisterGadget(GadgetLink, WindowMain, link_);
    // Enter (and the keypad's Enter) in the field presses Download.
    connect(link_, &QLineEdit::returnPressed, this, [] {
        // Posted as a release of Download, Enter takes the same path as a click: HandleGadget runs
        // the dispatchLink action.
        PostEvent({EventKind::Gadget, WindowMain, GadgetDownload, EventType::LeftUp});
    });

    auto* download =
        new Canvas(GadgetDownload, WindowMain, QRect(240, 74, 110, 30), /*capture=*/true, this);

    status_ = new StatusLine(Text("Idle"), this);
    status_->setGeometry(10, 107, 340, 55);
    RegisterGadget(GadgetStatus, WindowMain, status_);
    // The window filters the status line's events so that a left release on it reaches
    // StatusClicked.
    status_->installEventFilter(this);

    auto* stop = new Canvas(GadgetStop, WindowMain, QRect(275, 124, 70, 30), true, this);
    auto* update = new Canvas(GadgetUpdate, WindowMain, QRect(110, 74, 80, 30), true, this);
    auto* settings = new Canvas(GadgetSettings, WindowMain, QRect(10, 74, 90, 30), true, this);

    stop->SetCaption(Text("Stop"));
    settings->SetCaption(Text("Settings"));
    download->SetCaption(Text("Download"));
    update->SetCaption(Text("Update"));
    // Stop starts painted disabled to match its disabled widget below; SetBusy later changes both
    // together.
    PaintButton(GadgetStop, ButtonState::Disabled);
    PaintButton(GadgetDownload, ButtonState::Normal);
    PaintButton(GadgetSettings, ButtonState::Normal);
    PaintButton(GadgetUpdate, ButtonState::Normal);

    // The caption buttons carry the symbol characters that the painter turns
    // into a triangle, a bar and a cross.
    auto* menu = new Canvas(GadgetMenu, WindowMain, QRect(275, 0, 24, 21), true, this);
    auto* close = new Canvas(GadgetClose, WindowMain, QRect(321, 0, 24, 21), true, this);
    auto* minimize = new Canvas(GadgetMinimize, WindowMain, QRect(298, 0, 24, 21), true, this);
    menu->SetCaption(QStringLiteral("6"));
    close->SetCaption(QStringLiteral("r"));
    minimize->SetCaption(QStringLiteral("0"));
    PaintCaptionButton(GadgetMenu, ButtonState::Normal);
    PaintCaptionButton(GadgetClose, ButtonState::Normal);
    PaintCaptionButton(GadgetMinimize, ButtonState::Normal);

    stop->setEnabled(false);
    // Hidden until ShowUpdateButton shows it.
    update->hide();
    link_->setFont(SkinFont(FontText));
    // The shared frame procedure lets the window be dragged by its top rows and repaints the frame
    // on moves and resizes.
    InstallFrameProcedure(this);

    // The label keeps the address of actions_.showQueue, a member of this same window.
    waiting_ = new WaitingCount(this, &actions_.showQueue);
    RegisterGadget(GadgetWaiting, WindowMain, waiting_);

    progress_ = new Canvas(GadgetProgress, WindowMain,
                           QRect(17, 124, kProgressBarWidth, kProgressBarHeight),
                           /*capture=*/false, this);
    QWidget::update();
    // Starts as an empty bar without its percentage text.
    DrawProgress(0, true);
}

void MainWindow::CreateMenu() {
    menu_ = new QMenu(this);
    // Each item is bound to a menu number of WindowMain and kept in menuItems_, where MenuItem and
    // ApplyLanguage find it; a null icon leaves the item without one.
    auto add = [this](int item, const QString& text, const QImage& icon) {
        QAction* action = menu_->addAction(text);
        if (!icon.isNull())
            action->setIcon(QIcon(QPixmap::fromImage(icon)));
        BindMenuItem(action, WindowMain, item);
        menuItems_[item] = action;
    };
    add(MenuHelp, Text("Help Menu"), DrawHelpIcon());
    menu_->addSeparator();
    add(MenuSettings, Text("Settings"), QImage());
    add(MenuQueue, Text("Queue Menu"), QImage());
    add(MenuStopAll, Text("Stop All"), QImage());
    menu_->addSeparator();
    add(MenuAbout, Text("About Menu"), DrawAboutIcon());

    // Opening and closing the menu repaints the frame, as the frame
    // procedure does for the window's own moves.
    connect(menu_, &QMenu::aboutToShow, this, [] { RequestFrameRepaint(); });
    connect(menu_, &QMenu::aboutToHide, this, [] { RequestFrameRepaint(); });

    // F1 posts the same Menu event as choosing Help, while this window is active.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [] {
        PostEvent({EventKind::Menu, WindowMain, MenuHelp, EventType::None});
    });
}

QAction* MainWindow::MenuItem(int item) const {
    const auto found = menuItems_.find(item);
    // nullptr for a number CreateMenu never added.
    return found == menuItems_.end() ? nullptr : found->second;
}

void MainWindow::SetWindowHandler(int window, std::function<void(const UiEvent&)> handler) {
    // A later handler for the same window replaces the earlier one.
    windowHandlers_[window] = std::move(handler);
}

void MainWindow::ApplyRegion() {
    // Built from the current size, so call it once the size is final; repaint paints at once
    // instead of at the next pass of the event loop.
    setMask(MainWindowRegion(size()));
    repaint();
}

void MainWindow::paintEvent(QPaintEvent* /*event*/) {
    // The whole surface: the window's own background, then the frame.
    QImage surface(size(), QImage::Format_RGB32);
    // The palette's Button colour is the ground the frame is drawn on; the whole surface is
    // composed off screen and drawn with one drawImage.
    surface.fill(palette().color(QPalette::Button));
    PaintFrame(surface, windowTitle());
    QPainter painter(this);
    painter.drawImage(0, 0, surface);
}

// ---------------------------------------------------------------------------
// Links from outside: drops and the clipboard.

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only while the field is enabled and the drop carries a link.
    if (link_->isEnabled() && !DroppedLink(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (link_->isEnabled() && !DroppedLink(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// One link lands in the field; several go into the queue at once.
void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList links = DroppedLinks(*event->mimeData());
    const QString link = DroppedLink(*event->mimeData());
    if (!link_->isEnabled() || link.isEmpty())
        return;
    event->acceptProposedAction();
    if (links.size() > 1 && actions_.enqueueLinks)
        actions_.enqueueLinks(links);
    else
        PutLink(link);
    activateWindow();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Each activation offers the clipboard's link, which TakeClipboardLink places only in an
    // empty, enabled field.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        TakeClipboardLink();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == status_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        StatusClicked();
    // Returning the base result lets the status line still receive its own release.
    return QWidget::eventFilter(watched, event);
}

void MainWindow::StatusClicked() {
    // Does nothing until savedFile_ names a file; then it opens the folder holding it.
    if (savedFile_.isEmpty() || !actions_.openFolder)
        return;
    actions_.openFolder(QFileInfo(savedFile_).absolutePath());
}

void MainWindow::ClearLink() {
    link_->clear();
    // Focus returns to the field so the next link can be typed at once.
    link_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::SetWaitingCount(int waiting) {
    // The count is kept so ApplyLanguage can rebuild the text in a new language.
    waitingCount_ = waiting;
    if (waiting <= 0) {
        waiting_->hide();
        return;
    }
    // Every %N of the translated "Waiting" text becomes the number, for example 3.
    waiting_->setText(Text("Waiting").replace(QStringLiteral("%N"), QString::number(waiting)));
    waiting_->show();
}

QString MainWindow::WaitingText() const {
    // Empty while the label is hidden, even if it still holds an old text.
    return waiting_->isVisible() ? waiting_->text() : QString();
}

void MainWindow::PutLink(const QString& link) {
    if (link.isEmpty() || !link_->isEnabled())
        return;
    link_->setText(link);
    // The whole link is selected, so typing replaces it.
    link_->selectAll();
    link_->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::TakeClipboardLink() {
    // Never overwrites a link already in the field and never fills a disabled field; returns
    // whether a link was placed.
    if (!link_->text().isEmpty() || !link_->isEnabled())
        return false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    // Only one word that MatchLink assigns to a served site passes, checked against this window's
    // hosts_.
    const QString link = ClipboardLink(clipboard->text(), hosts_);
    if (link.isEmpty())
        return false;
    PutLink(link);
    return true;
}

// ---------------------------------------------------------------------------
// The event loop.

void MainWindow::RunEventLoop() {
    // Runs until a CloseRequest event or a release on the Close button sets quitRequested_; each
    // event is handled to the end before the next is taken.
    while (!quitRequested_)
        HandleEvent(WaitEvent());
}

void MainWindow::HandleEvent(const UiEvent& event) {
    // Events of any other window go to the handler SetWindowHandler stored for it and are dropped
    // when none is stored.
    if (event.window == WindowMain) {
        HandleOwnEvent(event);
        return;
    }
    const auto handler = windowHandlers_.find(event.window);
    if (handler != windowHandlers_.end() && handler->second)
        handler->second(event);
}

void MainWindow::HandleOwnEvent(const UiEvent& event) {
    switch (event.kind) {
    case EventKind::CloseRequest:
        quitRequested_ = true;
        break;
    case EventKind::Menu:
        HandleMenuItem(event.number);
        break;
    case EventKind::Gadget:
        HandleGadget(event.number, event.type);
        break;
    }
}

void MainWindow::HandleMenuItem(int item) {
    switch (item) {
    case MenuHelp:
        Run(actions_.openSupportPage);
        break;
    case MenuAbout:
        Run(actions_.showAbout);
        break;
    case MenuSettings:
        Run(actions_.showSettings);
        break;
    case MenuQueue:
        Run(actions_.showQueue);
        break;
    case MenuStopAll:
        Run(actions_.stopAll);
        break;
    default:
        break;
    }
}

void MainWindow::PaintGadget(int gadget, ButtonState state) {
    if (IsCaptionButton(gadget))
        PaintCaptionButton(gadget, state);
    else
        PaintButton(gadget, state);
}

void MainWindow::PaintAfterRelease(int gadget) {
    // The hover look when the cursor is still on the button after release, otherwise the normal
    // look.
    PaintGadget(gadget, MouseOverGadget(gadget) ? ButtonState::Hover : ButtonState::Normal);
}

void MainWindow::HandleGadget(int gadget, EventType type) {
    // Non-button gadgets stop here; for buttons, enter, leave and press only change the look, and
    // the release runs the action below.
    if (!IsButton(gadget))
        return;
    switch (type) {
    case EventType::MouseEnter:
        PaintGadget(gadget, ButtonState::Hover);
        return;
    case EventType::MouseLeave:
        PaintGadget(gadget, ButtonState::Normal);
        return;
    case EventType::LeftDown:
        PaintGadget(gadget, ButtonState::Pressed);
        return;
    case EventType::LeftUp:
        break;
    case EventType::None:
        return;
    }

    // The release: the button's action, wherever the cursor is now.
    switch (gadget) {
    case GadgetMenu:
        PaintAfterRelease(gadget);
        OpenPopupMenu();
        break;
    case GadgetStop:
        PaintAfterRelease(gadget);
        shared_.stop.Request();
        break;
    case GadgetDownload:
        PaintAfterRelease(gadget);
        Run(actions_.dispatchLink);
        break;
    case GadgetClose:
        // Close, Minimize and Settings return to the normal look instead of going through
        // PaintAfterRelease.
        PaintGadget(gadget, ButtonState::Normal);
        quitRequested_ = true;
        break;
    case GadgetMinimize:
        PaintGadget(gadget, ButtonState::Normal);
        showMinimized();
        break;
    case GadgetUpdate:
        PaintAfterRelease(gadget);
        Run(actions_.openDownloadPage);
        break;
    case GadgetSettings:
        PaintGadget(gadget, ButtonState::Normal);
        Run(actions_.showSettings);
        break;
    default:
        break;
    }
}

void MainWindow::OpenPopupMenu() {
    const QWidget* button = Gadget(GadgetMenu);
    if (button == nullptr)
        return;
    raise();
    activateWindow();
    // The menu opens at the button's bottom-left corner one pixel up: for the 21-pixel-high
    // button, at its local y 20; the window is raised and activated first.
    menu_->popup(button->mapToGlobal(QPoint(0, button->height() - 1)));
}

// ---------------------------------------------------------------------------
// State changes, also from other threads.

void MainWindow::SetBusy(BusyState state) {
    // Through RunOnGuiThread: Idle disables Stop and paints it disabled and enables Settings and
    // Update; busy does the reverse; Download is always painted normal.
    RunOnGuiThread([state] {
        const bool idle = state == BusyState::Idle;
        if (QWidget* stop = Gadget(GadgetStop))
            stop->setEnabled(!idle);
        for (const int gadget : {GadgetSettings, GadgetUpdate}) {
            if (QWidget* widget = Gadget(gadget))
                widget->setEnabled(idle);
        }
        const ButtonState others = idle ? ButtonState::Normal : ButtonState::Disabled;
        PaintButton(GadgetStop, idle ? ButtonState::Disabled : ButtonState::Normal);
        PaintButton(GadgetSettings, others);
        PaintButton(GadgetUpdate, others);
        PaintButton(GadgetDownload, ButtonState::Normal);
    });
}

void MainWindow::ApplyLanguage() {
    if (Canvas* download = CanvasGadget(GadgetDownload))
        download->SetCaption(Text("Download", LangMoment::Relabelling));
    // The status is reset to the idle text, replacing whatever status was shown.
    status_->SetWhole(Text("Idle"));
    if (Canvas* stop = CanvasGadget(GadgetStop))
        stop->SetCaption(Text("Stop"));
    if (Canvas* update = CanvasGadget(GadgetUpdate))
        update->SetCaption(Text("Update"));
    if (Canvas* settings = CanvasGadget(GadgetSettings))
        settings->SetCaption(Text("Settings"));
    menuItems_[MenuHelp]->setText(Text("Help Menu"));
    menuItems_[MenuAbout]->setText(Text("About Menu"));
    menuItems_[MenuSettings]->setText(Text("Settings"));
    menuItems_[MenuQueue]->setText(Text("Queue Menu"));
    menuItems_[MenuStopAll]->setText(Text("Stop All"));
    // Rebuilds the waiting text from the stored count in the new language.
    SetWaitingCount(waitingCount_);
}

void MainWindow::RepaintSkinned() {
    DrawProgress(0, true);
    QWidget::update();
    // Every button is repainted in its resting look, Stop as disabled, and repaintSkinned runs
    // last for whatever else has been attached.
    PaintCaptionButton(GadgetMinimize, ButtonState::Normal);
    PaintCaptionButton(GadgetClose, ButtonState::Normal);
    PaintCaptionButton(GadgetMenu, ButtonState::Normal);
    PaintButton(GadgetDownload, ButtonState::Normal);
    PaintButton(GadgetUpdate, ButtonState::Normal);
    PaintButton(GadgetSettings, ButtonState::Normal);
    PaintButton(GadgetStop, ButtonState::Disabled);
    Run(actions_.repaintSkinned);
}

void MainWindow::SetStatusText(const QString& text) {
    // Goes through RunOnGuiThread so that other threads can set the status.
    RunOnGuiThread([this, &text] { status_->SetWhole(text); });
}

QString MainWindow::StatusText() const {
    QString text;
    // The whole status text is copied into the local on the GUI thread and then returned.
    RunOnGuiThread([this, &text] { text = status_->Whole(); });
    return text;
}

void MainWindow::DrawProgress(int percent, bool hideText) {
    // DrawProgressBar draws into the progress canvas's picture.
    progress_->Draw(
        [percent, hideText](QImage& picture) { DrawProgressBar(picture, percent, hideText); });
}

void MainWindow::ShowUpdateButton() {
    // The button is shown through RunOnGuiThread, so any thread can call this.
    RunOnGuiThread([] {
        if (QWidget* update = Gadget(GadgetUpdate))
            update->show();
    });
}

QString MainWindow::LinkText() const {
    QString text;
    // Like StatusText, the field is read on the GUI thread so that other threads can ask for the
    // link.
    RunOnGuiThread([this, &text] { text = link_->text(); });
    return text;
}

} // namespace tarnix
