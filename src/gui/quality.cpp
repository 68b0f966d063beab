#include "gui/quality.hpp"

#include "core/config/lang.hpp"
#include "core/formats/media_type.hpp"
#include "core/text/text.hpp"
#include "gui/mainwindow.hpp"
#include "gui/painters.hpp"
#include "gui/subwindow.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <map>

namespace tarnix {
namespace {

// Where the options stand, in slot order.
constexpr std::array<QRect, kQualityCount> kOptionPlaces = {{
    {10, 10, 80, 20},
    {100, 10, 80, 20},
    {10, 40, 80, 20},
    {100, 40, 80, 20},
    {10, 70, 80, 20},
}};

QRadioButton* Option(std::size_t slot) {
    return qobject_cast<QRadioButton*>(Gadget(QualityOption(slot)));
}

QRadioButton* ChoiceAt(std::size_t index) {
    return qobject_cast<QRadioButton*>(Gadget(ChoiceOption(index)));
}

// The list of choices keeps the five-slot form's grid: columns at least 80
// wide and 10 apart, rows 30 apart; a label wider than the limit is cut
// with an ellipsis and shown whole as the option's tip.
constexpr int kMargin = 10;
constexpr int kColumnGap = 10;
constexpr int kRowPitch = 30;
constexpr int kMinColumn = 80;
constexpr int kMaxColumn = 240;
// From the bottom of the options to the bottom of the window: the gap, the
// buttons and the margin below them.
constexpr int kBelowOptions = kMargin + 25 + kMargin;
// The row of the subtitle languages, between the options and the buttons.
constexpr int kSubtitleRow = 28;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Text(std::string_view group, std::string_view key) {
    return FromUtf8(LangString(group, key));
}

} // namespace

QualityWindow::QualityWindow(MainWindow& main) : main_(main) {
    main_.SetWindowHandler(WindowQuality, [this](const UiEvent& event) { HandleEvent(event); });
}

QualityWindow::~QualityWindow() {
    main_.SetWindowHandler(WindowQuality, nullptr);
    if (window_ != nullptr) {
        window_.reset();
        main_.setEnabled(true);
    }
}

bool QualityWindow::Create(const QString& title) {
    if (window_ != nullptr)
        Close();
    window_ = CreateSubWindow(WindowQuality, &main_, QSize(kQualityWidth, kQualityHeight), title,
                              /*closeBox=*/true);
    if (window_ == nullptr)
        return false;
    ServeSubWindowsWithFrameProcedure();
    main_.setEnabled(false);
    return true;
}

void QualityWindow::AddButtons(const QString& okText, const QString& cancelText) {
    auto* ok = new Canvas(GadgetQualityOk, WindowQuality, QRect(110, 100, 70, 25),
                          /*capture=*/true, window_.get());
    auto* cancel = new Canvas(GadgetQualityCancel, WindowQuality, QRect(30, 100, 70, 25),
                              /*capture=*/true, window_.get());
    cancel->SetCaption(cancelText);
    ok->SetCaption(okText);
    PaintButton(GadgetQualityOk, ButtonState::Normal);
    PaintButton(GadgetQualityCancel, ButtonState::Normal);
    CloseOnEscape(window_.get(), WindowQuality);
    // Enter presses OK while it can be pressed.
    OnEnter(window_.get(), [] {
        if (const QWidget* button = Gadget(GadgetQualityOk); button && button->isEnabled())
            PostEvent({EventKind::Gadget, WindowQuality, GadgetQualityOk, EventType::LeftUp});
    });
}

bool QualityWindow::Open(const QualityList& list, std::function<void()> onConfirmed) {
    if (!Create(QString::fromLatin1(kQualityTitle)))
        return false;

    // The options form one group (radio buttons of one parent exclude each
    // other), each disabled until the list names its format.
    for (std::size_t slot = 0; slot < kQualityCount; ++slot) {
        auto* option = new QRadioButton(
            QString::fromUtf8(kQualityFormats[slot].label.data(),
                              static_cast<int>(kQualityFormats[slot].label.size())),
            window_.get());
        option->setGeometry(kOptionPlaces[slot]);
        option->setEnabled(false);
        RegisterGadget(QualityOption(slot), WindowQuality, option);
    }
    AddButtons(QStringLiteral("OK"), Text("Settings", "Cancel"));
    QWidget* ok = Gadget(GadgetQualityOk);

    urls_ = list.urls;
    bool anyEnabled = false;
    for (std::size_t slot = 0; slot < kQualityCount; ++slot) {
        if (!list.enabled[slot])
            continue;
        anyEnabled = true;
        Option(slot)->setEnabled(true);
    }
    if (list.selected >= 0 && static_cast<std::size_t>(list.selected) < kQualityCount)
        Option(static_cast<std::size_t>(list.selected))->setChecked(true);
    // Nothing to confirm without an offered quality.
    if (!anyEnabled) {
        ok->setEnabled(false);
        PaintButton(GadgetQualityOk, ButtonState::Disabled);
    }

    FitOptions();
    onConfirmed_ = std::move(onConfirmed);
    window_->show();
    return true;
}

bool QualityWindow::OpenChoices(const std::vector<MediaChoice>& choices,
                                std::function<void(std::size_t)> onChosen) {
    return OpenList(ChoiceNamesApart(choices), Text("Main", "Choice title"), std::move(onChosen));
}

bool QualityWindow::OpenClips(const std::vector<std::string>& titles,
                              std::function<void(std::size_t)> onChosen) {
    std::vector<std::string> labels;
    for (const std::string& title : titles)
        labels.push_back(PrintableText(title));
    return OpenList(labels, Text("Main", "Clip title"), std::move(onChosen));
}

bool QualityWindow::OpenList(const std::vector<std::string>& labels, const QString& title,
                             std::function<void(std::size_t)> onChosen) {
    if (labels.empty() || !Create(title))
        return false;
    // The options stand on a sheet of their own inside a scrolling area
    // without a frame or a background of its own, so that a short list
    // looks like the five-slot form and a long one scrolls under the same
    // buttons. Options of one parent exclude each other.
    auto* area = new QScrollArea(window_.get());
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->verticalScrollBar()->setSingleStep(kRowPitch);
    auto* sheet = new QWidget;
    for (std::size_t index = 0; index < labels.size(); ++index) {
        // "&" stays itself rather than marking a shortcut.
        auto* option = new QRadioButton(
            FromUtf8(labels[index]).replace(QLatin1Char('&'), QStringLiteral("&&")), sheet);
        RegisterGadget(ChoiceOption(index), WindowQuality, option);
        // The selected option is always in view, also when the arrow keys
        // move the selection past the visible rows.
        QObject::connect(option, &QRadioButton::toggled, area, [area, option](bool checked) {
            if (checked)
                area->ensureWidgetVisible(option, 0, 0);
        });
    }
    area->setWidget(sheet);
    sheet->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    AddButtons(Text("Main", "Choice OK"), Text("Main", "Choice Cancel"));
    AddSubtitleList(window_.get());
    choiceCount_ = labels.size();
    LayOutChoices();
    ChoiceAt(0)->setChecked(true);
    ChoiceAt(0)->setFocus();

    onChosen_ = std::move(onChosen);
    window_->show();
    return true;
}

// "Subtitles: [English]" when the clip has more than one language.
void QualityWindow::AddSubtitleList(QWidget* parent) {
    chosenSubtitle_ = -1;
    subtitlesListed_ = subtitleNames_.size() > 1;
    const std::vector<std::string> names = std::move(subtitleNames_);
    subtitleNames_.clear();
    if (!subtitlesListed_)
        return;
    auto* label = new QLabel(Text("Main", "Choice subtitles"), parent);
    label->setObjectName(QStringLiteral("subtitlesLabel"));
    auto* list = new QComboBox(parent);
    for (const std::string& name : names)
        list->addItem(FromUtf8(name));
    list->setCurrentIndex(std::clamp(subtitleSelected_, 0, static_cast<int>(names.size()) - 1));
    RegisterGadget(kGadgetChoiceSubtitles, WindowQuality, list);
}

// Two columns as wide as the widest label needs (within the limit), rows
// 30 apart; the window takes the height of the rows it shows and stays
// centred over the main window, the buttons at its bottom right.
void QualityWindow::LayOutChoices() {
    auto* area = window_->findChild<QScrollArea*>();
    QWidget* sheet = area->widget();
    int column = kMinColumn;
    int rowHeight = kOptionPlaces[0].height();
    for (std::size_t index = 0; index < choiceCount_; ++index) {
        QRadioButton* option = ChoiceAt(index);
        if (option->sizeHint().width() > kMaxColumn) {
            const QString whole = option->text();
            const int room = kMaxColumn - (option->sizeHint().width() -
                                           option->fontMetrics().horizontalAdvance(whole));
            option->setText(option->fontMetrics().elidedText(whole, Qt::ElideRight, room));
            option->setToolTip(whole);
        }
        column = std::max(column, std::min(kMaxColumn, option->sizeHint().width()));
        rowHeight = std::max(rowHeight, option->sizeHint().height());
    }
    const int rows = static_cast<int>((choiceCount_ + 1) / 2);
    const int shownRows = std::min(rows, kChoiceRowsShown);
    for (std::size_t index = 0; index < choiceCount_; ++index) {
        const int x = kMargin + static_cast<int>(index % 2) * (column + kColumnGap);
        const int y = static_cast<int>(index / 2) * kRowPitch;
        ChoiceAt(index)->setGeometry(x, y, column, rowHeight);
    }
    const int sheetWidth = kMargin + 2 * column + kColumnGap + kMargin;
    sheet->resize(sheetWidth, (rows - 1) * kRowPitch + rowHeight);
    const int areaHeight = (shownRows - 1) * kRowPitch + rowHeight;
    const int scrollBar = rows > shownRows ? area->verticalScrollBar()->sizeHint().width() : 0;

    const int width = std::max(kQualityWidth, sheetWidth + scrollBar);
    const int subtitleRow = subtitlesListed_ ? kSubtitleRow : 0;
    const int height = std::max(kQualityHeight, kMargin + areaHeight + subtitleRow + kBelowOptions);
    area->setGeometry(0, kMargin, width, areaHeight);
    if (subtitlesListed_) {
        auto* label = window_->findChild<QLabel*>(QStringLiteral("subtitlesLabel"));
        QWidget* list = Gadget(kGadgetChoiceSubtitles);
        const int top = kMargin + areaHeight + kMargin;
        const int labelWidth = label->sizeHint().width();
        label->setGeometry(kMargin, top, labelWidth, 20);
        list->setGeometry(kMargin + labelWidth + 6, top - 1,
                          std::max(80, width - 2 * kMargin - labelWidth - 6), 22);
    }
    const QRect over = main_.geometry();
    window_->setFixedSize(width, height);
    window_->setGeometry(over.x() + (over.width() - width) / 2,
                         over.y() + (over.height() - height) / 2, width, height);
    const int buttonsTop = height - kMargin - 25;
    Gadget(GadgetQualityOk)->move(width - 80, buttonsTop);
    Gadget(GadgetQualityCancel)->move(width - 160, buttonsTop);
}

// The options get the width their labels need at the window's font and
// scale ("1080p (HD)" too); the window widens when two columns need it.
void QualityWindow::FitOptions() {
    int column = kOptionPlaces[0].width();
    for (std::size_t slot = 0; slot < kQualityCount; ++slot)
        column = std::max(column, Option(slot)->sizeHint().width());
    const int gap = kOptionPlaces[1].left() - kOptionPlaces[0].right() - 1;
    for (std::size_t slot = 0; slot < kQualityCount; ++slot) {
        QRect place = kOptionPlaces[slot];
        if (place.left() != kOptionPlaces[0].left())
            place.moveLeft(kOptionPlaces[0].left() + column + gap);
        place.setWidth(column);
        place.setHeight(std::max(place.height(), Option(slot)->sizeHint().height()));
        Option(slot)->setGeometry(place);
    }
    const int width = std::max(kQualityWidth, 2 * kOptionPlaces[0].left() + 2 * column + gap);
    if (width != window_->width()) {
        // Still centred over the main window.
        window_->setFixedSize(width, kQualityHeight);
        window_->setGeometry(main_.geometry().x() + (main_.geometry().width() - width) / 2,
                             window_->geometry().y(), width, kQualityHeight);
        // The buttons keep their places from the right edge.
        for (const int button : {GadgetQualityOk, GadgetQualityCancel})
            if (QWidget* widget = Gadget(button))
                widget->move(widget->x() + width - kQualityWidth, widget->y());
    }
}

void QualityWindow::HandleEvent(const UiEvent& event) {
    if (window_ == nullptr)
        return;
    if (event.kind == EventKind::CloseRequest) {
        Dismiss();
        return;
    }
    if (event.kind != EventKind::Gadget ||
        (event.number != GadgetQualityOk && event.number != GadgetQualityCancel))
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
    case EventType::LeftUp:
        PaintButton(event.number, ButtonState::Normal);
        if (event.number != GadgetQualityOk)
            Dismiss();
        else if (choiceCount_ > 0)
            ConfirmChoice();
        else
            Confirm();
        break;
    case EventType::None:
        break;
    }
}

void QualityWindow::Confirm() {
    int selected = -1;
    for (std::size_t slot = 0; slot < kQualityCount && selected < 0; ++slot) {
        if (Option(slot)->isChecked())
            selected = static_cast<int>(slot);
    }
    SharedState& shared = main_.Shared();
    if (!ConfirmQuality(urls_, selected, shared.chosen.address, shared.mediaExtension))
        return;
    shared.directMode = true;
    const std::function<void()> confirmed = std::move(onConfirmed_);
    main_.setEnabled(true);
    Close();
    if (confirmed)
        confirmed();
}

void QualityWindow::ConfirmChoice() {
    for (std::size_t index = 0; index < choiceCount_; ++index) {
        if (!ChoiceAt(index)->isChecked())
            continue;
        const std::function<void(std::size_t)> chosen = std::move(onChosen_);
        if (subtitlesListed_)
            if (auto* list = qobject_cast<QComboBox*>(Gadget(kGadgetChoiceSubtitles)))
                chosenSubtitle_ = list->currentIndex();
        main_.setEnabled(true);
        Close();
        if (chosen)
            chosen(index);
        return;
    }
}

void QualityWindow::Dismiss() {
    main_.setEnabled(true);
    Close();
    if (onDismissed_)
        onDismissed_();
}

void QualityWindow::Close() {
    window_.reset();
    onConfirmed_ = nullptr;
    onChosen_ = nullptr;
    choiceCount_ = 0;
    subtitlesListed_ = false;
}

} // namespace tarnix
