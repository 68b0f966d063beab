// Notices on a freedesktop desktop: org.freedesktop.Notifications on the
// session bus.
#include "gui/notice_linux.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

namespace tarnix {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A service that never answers must not keep a call open for long.
constexpr int kCallLimitMs = 5000;

void Notify(const DesktopNotice& notice, const QDBusConnection& bus, bool markup) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnix"));
    call << QStringLiteral("Tarnix") << 0U << QStringLiteral("tarnix") << notice.title
         << (markup ? notice.body.toHtmlEscaped() : notice.body) << QStringList() << hints << -1;
    // The notification's number is of no use here: no answer is awaited.
    call.setAutoStartService(true);
    bus.send(call);
}

} // namespace

void SendDesktopNotice(const DesktopNotice& notice, const QDBusConnection& bus) {
    if (!bus.isConnected())
        return;
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kCallLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, notice, bus] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // No service (or no answer in time): no notification.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return;
        const QStringList capabilities = reply.arguments().value(0).toStringList();
        Notify(notice, bus, capabilities.contains(QStringLiteral("body-markup")));
    });
}

NoticeSender DesktopNoticeSender() {
    return [](const DesktopNotice& notice) {
        SendDesktopNotice(notice, QDBusConnection::sessionBus());
    };
}

} // namespace tarnix
