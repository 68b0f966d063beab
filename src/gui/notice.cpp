/*
 * Turns a finished download's outcome into the texts the status line and desktop notices show.
 * FailureReason picks a key with FailureReasonKey, fills its placeholders and appends the
 * outcome's own reason, while NoticeFor wraps that reason, or the saved file's name, under a title
 * from the "Main" language section. An empty key gives an empty reason, which NoticeFor turns into
 * no notice at all.
 */
#include "gui/notice.hpp"

#include "core/config/lang.hpp"

#include <QFileInfo>

namespace tarnix {
namespace {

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
    // A reason that says all needs no "the transfer broke off" before it.
    if (ReasonReplacesFailure(outcome.failure, outcome.reason))
        return QString::fromStdString(FailedBecause(outcome.reason));
    QString reason = Text(key);
    // %N takes the HTTP status (a refusal with 404 reads 404), and %F takes only the file name of
    // the saved path, without its folder.
    if (outcome.failure == DownloadFailure::Refused)
        reason.replace(QStringLiteral("%N"), QString::number(outcome.httpStatus));
    else if (outcome.failure == DownloadFailure::ConversionFailed ||
             outcome.failure == DownloadFailure::Stopped)
        reason.replace(QStringLiteral("%F"), FileName(outcome.savedPath));
    // What the page, the stream or yt-dlp said, as they said it.
    if (!outcome.reason.Empty() && outcome.failure != DownloadFailure::Stopped)
        reason +=
            QStringLiteral(" (%1)").arg(QString::fromStdString(ReasonInLanguage(outcome.reason)));
    return reason;
}

DesktopNotice QueueNotice(int saved, int failed) {
    QString tally = Text("Queue tally");
    // Both placeholders are replaced in place: with saved 5 and failed 1, %S becomes 5 and %F
    // becomes 1.
    tally.replace(QStringLiteral("%S"), QString::number(saved))
        .replace(QStringLiteral("%F"), QString::number(failed));
    return {Text("Notice queue"), tally};
}

std::optional<DesktopNotice> NoticeFor(const DownloadOutcome& outcome) {
    // Success is tested before FailureReason, so a saved clip gets a notice whatever key
    // FailureReasonKey would give.
    if (outcome.failure == DownloadFailure::None)
        return DesktopNotice{Text("Notice saved"), FileName(outcome.savedPath)};
    const QString reason = FailureReason(outcome);
    if (reason.isEmpty())
        return std::nullopt;
    return DesktopNotice{Text("Notice failed"), reason};
}

} // namespace tarnix
