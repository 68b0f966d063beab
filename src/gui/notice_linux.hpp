// Notices through the freedesktop notification service.
#pragma once

#include "gui/notice.hpp"

#include <QDBusConnection>

namespace tarnix {

// Hands `notice` to org.freedesktop.Notifications on `bus` without waiting:
// the service is first asked for its capabilities, and the body is escaped
// only for a service that reads markup. No bus or no service: nothing
// happens and nothing is reported. GUI thread.
void SendDesktopNotice(const DesktopNotice& notice, const QDBusConnection& bus);

} // namespace tarnix
