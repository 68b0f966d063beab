#include "gui/about.hpp"

#include "core/config/maker.hpp"
#include "gui/icons.hpp"
#include "gui/mainwindow.hpp"
#include "gui/subwindow.hpp"

#include <QLabel>
#include <QPushButton>

namespace tarnix {

AboutWindow::AboutWindow(MainWindow& main) : main_(main) {
    main_.Actions().showAbout = [this] { Open(); };
    main_.SetWindowHandler(WindowAbout, [this](const UiEvent& event) { HandleEvent(event); });
}

AboutWindow::~AboutWindow() {
    main_.Actions().showAbout = nullptr;
    main_.SetWindowHandler(WindowAbout, nullptr);
    if (window_ != nullptr) {
        window_.reset();
        main_.setEnabled(true);
    }
}

bool AboutWindow::Open() {
    window_.reset();
    // No system menu: no close box either.
    window_ = CreateSubWindow(WindowAbout, &main_, QSize(kAboutWidth, kAboutHeight), QString(),
                              /*closeBox=*/false);
    if (window_ == nullptr)
        return false;

    auto* logo = new QLabel(window_.get());
    logo->setGeometry(10, 10, 48, 48);
    logo->setPixmap(QPixmap::fromImage(Logo()));
    RegisterGadget(GadgetAboutLogo, WindowAbout, logo);

    auto* ok = new QPushButton(QStringLiteral("OK"), window_.get());
    ok->setGeometry(160, 80, 60, 25);
    RegisterGadget(GadgetAboutOk, WindowAbout, ok);
    QObject::connect(ok, &QPushButton::clicked, ok, [] {
        PostEvent({EventKind::Gadget, WindowAbout, GadgetAboutOk, EventType::LeftUp});
    });
    CloseOnEscape(window_.get(), WindowAbout);

    auto* title = new QLabel(QString::fromLatin1(kAboutTitle), window_.get());
    title->setGeometry(60, 10, 160, 20);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    RegisterGadget(GadgetAboutTitle, WindowAbout, title);

    // The lines are joined by CR LF; a label breaks lines at LF alone.
    QString information = QString::fromStdString(BuildInformation());
    information.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto* info = new QLabel(information, window_.get());
    info->setGeometry(60, 30, 160, 80);
    info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    RegisterGadget(GadgetAboutInfo, WindowAbout, info);

    // The information label reaches over OK. Labels take no mouse input, as
    // static text does not, and OK stays on top, so it can be seen and
    // clicked whole.
    for (QLabel* label : {logo, title, info})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    ok->raise();

    window_->show();
    main_.setEnabled(false);
    return true;
}

void AboutWindow::HandleEvent(const UiEvent& event) {
    if (window_ == nullptr)
        return;
    if (event.kind == EventKind::CloseRequest) {
        main_.setEnabled(true);
        window_.reset();
    } else if (event.kind == EventKind::Gadget && event.number == GadgetAboutOk) {
        window_.reset();
        main_.setEnabled(true);
    }
}

} // namespace tarnix
