// One window per user: the running window holds a lock file in the queue
// folder, and a second start of the program hands its links to it through
// the folder's "inbox" instead of opening a window of its own.
//
// A hand-over is one file, written whole under a temporary name and renamed
// into the inbox (QSaveFile), one link a line; the running window watches
// the inbox (and looks into it every few seconds as well, for file systems
// that do not report changes), takes every file that is there and removes
// it. Files that come while no window runs wait for the next one. The folder
// is the user's own: it is made, and kept, readable and writable by its
// owner alone where the system has such permissions. A lock left by a window
// that ended without removing it (a crash) is taken over: QLockFile knows
// that its process is gone.
//
// Only QtCore: the Windows build has no QtNetwork.
#pragma once

#include <QFileSystemWatcher>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace tarnix {

// The queue folder's lock and inbox.
QString WindowLockFile(const QString& queueFolder);
QString InboxFolder(const QString& queueFolder);

// Makes `folder` when missing and keeps it to its owner (0700). False when
// it is not there afterwards or its permissions could not be set.
bool MakeOwnFolder(const QString& folder);

// The claim of the one window: held while it lives.
class WindowInstance {
  public:
    // Takes the lock in `queueFolder` (made when missing). Null when another
    // window holds it. A folder that cannot be made gives a claim all the
    // same (without a lock): the window opens.
    static std::unique_ptr<WindowInstance> Claim(const QString& queueFolder);
    bool Locked() const { return lock_ != nullptr && lock_->isLocked(); }

  private:
    std::unique_ptr<QLockFile> lock_;
};

// Writes `links` (possibly none: the running window only comes to the
// front) as a new file into the inbox of `queueFolder`. False when it could
// not be written.
bool HandLinksOver(const QString& queueFolder, const QStringList& links);

// The links of a hand-over file's text: one a line, blank lines skipped.
QStringList HandedLinks(const QByteArray& text);

// The running window's side: every hand-over file in the inbox, now and
// whenever one comes, is read, removed and given to `take` (GUI thread), in
// the order they were written.
class Inbox : public QObject {
  public:
    Inbox(const QString& queueFolder, std::function<void(const QStringList&)> take);
    // Takes what is there now.
    void TakeAll();

  private:
    QString folder_;
    std::function<void(const QStringList&)> take_;
    QFileSystemWatcher watcher_;
    QTimer poll_;
};

} // namespace tarnix
