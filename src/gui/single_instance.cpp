#include "gui/single_instance.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

namespace tarnix {
namespace {

constexpr const char* kHandOverSuffix = ".links";
// A hand-over file larger than this is no list of links: it is removed unread.
constexpr qint64 kMostHandOverBytes = 1024 * 1024;
// How often the inbox is looked into besides the watcher's reports.
constexpr int kPollMs = 3000;

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

} // namespace

QString WindowLockFile(const QString& queueFolder) {
    return QDir(queueFolder).filePath(QStringLiteral("window.lock"));
}

QString InboxFolder(const QString& queueFolder) {
    return QDir(queueFolder).filePath(QStringLiteral("inbox"));
}

bool MakeOwnFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    return QFile::setPermissions(folder, kOwnerOnly);
}

std::unique_ptr<WindowInstance> WindowInstance::Claim(const QString& queueFolder) {
    auto instance = std::unique_ptr<WindowInstance>(new WindowInstance);
    if (!MakeOwnFolder(queueFolder))
        return instance;
    auto lock = std::make_unique<QLockFile>(WindowLockFile(queueFolder));
    // Held as long as the window runs, however long: never stale by age,
    // only when its process is gone.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        instance->lock_ = std::move(lock);
        return instance;
    }
    if (lock->error() == QLockFile::LockFailedError)
        return nullptr;
    // No lock to be had (a folder that takes no files): the window opens.
    return instance;
}

bool HandLinksOver(const QString& queueFolder, const QStringList& links) {
    const QString inbox = InboxFolder(queueFolder);
    if (!MakeOwnFolder(queueFolder) || !MakeOwnFolder(inbox))
        return false;
    // Names in the order of writing (within a millisecond, by a count of
    // the process's own), never the same twice.
    static int written = 0;
    const QString name = QStringLiteral("%1-%2-%3-%4%5")
                             .arg(QDateTime::currentMSecsSinceEpoch(), 14, 10, QLatin1Char('0'))
                             .arg(QCoreApplication::applicationPid())
                             .arg(++written, 6, 10, QLatin1Char('0'))
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                             .arg(QLatin1String(kHandOverSuffix));
    QSaveFile file(QDir(inbox).filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString& link : links)
        file.write(link.trimmed().toUtf8() + '\n');
    return file.commit();
}

QStringList HandedLinks(const QByteArray& text) {
    QStringList links;
    for (const QByteArray& line : text.split('\n')) {
        const QString link = QString::fromUtf8(line).trimmed();
        if (!link.isEmpty())
            links << link;
    }
    return links;
}

Inbox::Inbox(const QString& queueFolder, std::function<void(const QStringList&)> take)
    : folder_(InboxFolder(queueFolder)), take_(std::move(take)) {
    if (MakeOwnFolder(folder_))
        watcher_.addPath(folder_);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { TakeAll(); });
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { TakeAll(); });
    poll_.start();
}

void Inbox::TakeAll() {
    const QDir inbox(folder_);
    const QStringList names = inbox.entryList(
        {QStringLiteral("*") + QLatin1String(kHandOverSuffix)}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(inbox.filePath(name));
        QByteArray text;
        if (file.size() <= kMostHandOverBytes && file.open(QIODevice::ReadOnly))
            text = file.readAll();
        file.close();
        // Taken once it is removed, so that it is never taken twice.
        if (!file.remove())
            continue;
        take_(HandedLinks(text));
    }
}

} // namespace tarnix
