#include "gui/notice.hpp"

#include "core/config/lang.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace tarnix {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A service that never answers must not keep a call open for long.
constexpr int kCallLimitMs = 5000;

QString Text(std::string_view key) {
    return QString::fromStdString(LangString("Main", key));
}

QString FileName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName();
}

} // namespace

QString FailureReason(const DownloadOutcome& outcome) {
    const std::string_view key = FailureReasonKey(outcome.failure, !outcome.savedPath.empty());
    if (key.empty())
        return {};
    QString reason = Text(key);
    if (outcome.failure == DownloadFailure::Refused)
        reason.replace(QStringLiteral("%N"), QString::number(outcome.httpStatus));
    else if (outcome.failure == DownloadFailure::ConversionFailed)
        reason.replace(QStringLiteral("%F"), FileName(outcome.savedPath));
    // What the page, the stream or yt-dlp said, as they said it.
    if (!outcome.reason.Empty() && outcome.failure != DownloadFailure::Stopped)
        reason +=
            QStringLiteral(" (%1)").arg(QString::fromStdString(ReasonInLanguage(outcome.reason)));
    return reason;
}

namespace {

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

std::optional<DesktopNotice> NoticeFor(const DownloadOutcome& outcome) {
    if (outcome.failure == DownloadFailure::None)
        return DesktopNotice{Text("Notice saved"), FileName(outcome.savedPath)};
    const QString reason = FailureReason(outcome);
    if (reason.isEmpty())
        return std::nullopt;
    return DesktopNotice{Text("Notice failed"), reason};
}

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

NoticeSender SessionBusNoticeSender() {
    return [](const DesktopNotice& notice) {
        SendDesktopNotice(notice, QDBusConnection::sessionBus());
    };
}

} // namespace tarnix
