// The desktop notification at the end of a download that ended while the
// window was not in front: what it says, and where it goes (the freedesktop
// notification service on Linux, a notification area balloon on Windows).
#pragma once

#include "core/run/download.hpp"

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

// What the end of a queue of several links tells the desktop: "Notice
// queue" with the tally ("5 saved, 1 failed").
DesktopNotice QueueNotice(int saved, int failed);

// Why a run failed, in the current language ("The server refused (404)."),
// as the status line and the notice say it; empty for a run that saved its
// file or that the user ended.
QString FailureReason(const DownloadOutcome& outcome);

// Where the window's notices go; by default the desktop's own notices. A
// desktop without them shows nothing and reports nothing. GUI thread.
using NoticeSender = std::function<void(const DesktopNotice&)>;
NoticeSender DesktopNoticeSender();

} // namespace tarnix
