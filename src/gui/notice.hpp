// The desktop notification at the end of a download that ended while the
// window was not in front: what it says, and how it reaches the desktop (the
// freedesktop notification service on the session bus).
#pragma once

#include "core/run/download.hpp"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <optional>

namespace tarnix {

struct DesktopNotice {
    QString title;
    QString body;

    friend bool operator==(const DesktopNotice&, const DesktopNotice&) = default;
};

// What a finished run tells the desktop, in the current language: a saved
// clip gives "Notice saved" with the file's name; a failure "Notice failed"
// with its reason. A run the user ended (Stop, a cancelled save dialog) says
// nothing.
std::optional<DesktopNotice> NoticeFor(const DownloadOutcome& outcome);

// Why a run failed, in the current language ("The server refused (404)."),
// as the status line and the notice say it; empty for a run that saved its
// file or that the user ended.
QString FailureReason(const DownloadOutcome& outcome);

// Hands `notice` to org.freedesktop.Notifications on `bus` without waiting:
// the service is first asked for its capabilities, and the body is escaped
// only for a service that reads markup. No bus or no service: nothing
// happens and nothing is reported. GUI thread.
void SendDesktopNotice(const DesktopNotice& notice, const QDBusConnection& bus);

// Where the window's notices go; by default the session bus.
using NoticeSender = std::function<void(const DesktopNotice&)>;
NoticeSender SessionBusNoticeSender();

} // namespace tarnix
