#include "gui/quality.hpp"

#include "core/config/lang.hpp"
#include "gui/mainwindow.hpp"
#include "gui/painters.hpp"
#include "gui/subwindow.hpp"

#include <QRadioButton>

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

bool QualityWindow::Open(const QualityList& list, std::function<void()> onConfirmed) {
    if (window_ != nullptr)
        Close();
    window_ = CreateSubWindow(WindowQuality, &main_, QSize(kQualityWidth, kQualityHeight),
                              QString::fromLatin1(kQualityTitle), /*closeBox=*/true);
    if (window_ == nullptr)
        return false;
    ServeSubWindowsWithFrameProcedure();
    main_.setEnabled(false);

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
    auto* ok = new Canvas(GadgetQualityOk, WindowQuality, QRect(110, 100, 70, 25),
                          /*capture=*/true, window_.get());
    auto* cancel = new Canvas(GadgetQualityCancel, WindowQuality, QRect(30, 100, 70, 25),
                              /*capture=*/true, window_.get());
    cancel->SetCaption(QString::fromStdString(LangString("Settings", "Cancel")));
    ok->SetCaption(QStringLiteral("OK"));
    PaintButton(GadgetQualityOk, ButtonState::Normal);
    PaintButton(GadgetQualityCancel, ButtonState::Normal);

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
    CloseOnEscape(window_.get(), WindowQuality);
    onConfirmed_ = std::move(onConfirmed);
    window_->show();
    return true;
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
        main_.setEnabled(true);
        Close();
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
        if (event.number == GadgetQualityOk) {
            Confirm();
        } else {
            main_.setEnabled(true);
            Close();
        }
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

void QualityWindow::Close() {
    window_.reset();
    onConfirmed_ = nullptr;
}

} // namespace tarnix
