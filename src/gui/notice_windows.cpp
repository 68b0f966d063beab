// Notices on Windows: a balloon from the notification area. The icon is
// shown only while a balloon is up, so it never stays behind in the tray.
#include "gui/notice.hpp"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tarnix {
namespace {

// How long the balloon asks to stay; the icon goes a little after it.
constexpr int kBalloonMs = 10000;

QSystemTrayIcon* TrayIcon() {
    static QSystemTrayIcon* icon = [] {
        auto* tray = new QSystemTrayIcon(QApplication::windowIcon(), qApp);
        tray->setToolTip(QStringLiteral("Tarnix"));
        auto* hide = new QTimer(tray);
        hide->setSingleShot(true);
        hide->setInterval(kBalloonMs + 2000);
        QObject::connect(hide, &QTimer::timeout, tray, &QSystemTrayIcon::hide);
        QObject::connect(tray, &QSystemTrayIcon::messageClicked, tray, &QSystemTrayIcon::hide);
        tray->setProperty("hideTimer", QVariant::fromValue(static_cast<QObject*>(hide)));
        return tray;
    }();
    return icon;
}

} // namespace

NoticeSender DesktopNoticeSender() {
    return [](const DesktopNotice& notice) {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        QSystemTrayIcon* tray = TrayIcon();
        tray->show();
        tray->showMessage(notice.title, notice.body, QSystemTrayIcon::Information, kBalloonMs);
        if (auto* hide = qobject_cast<QTimer*>(tray->property("hideTimer").value<QObject*>()))
            hide->start();
    };
}

} // namespace tarnix
