// The Download button: which site a link belongs to, the YouTube quality
// choice, and the download worker with the main window as its front end.
#pragma once

#include <chrono>

#include "core/run/download.hpp"
#include "core/run/queue.hpp"
#include "core/run/speed.hpp"
#include "gui/mainwindow.hpp"
#include "gui/notice.hpp"
#include "gui/quality.hpp"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnix {

// The engine's save dialog filter as Qt name filters: "Description|*.ext"
// pairs (patterns separated by ";") become "Description (*.ext)", keeping a
// description that already ends with its patterns in brackets as it is; a
// description without patterns stands for every file ("AVI Файл (*)").
QStringList QtNameFilters(std::string_view filter);

// The user's videos folder (QStandardPaths::MoviesLocation), or the home
// folder when that does not exist.
QString VideosFolder();

// Where the save dialog opens for a suggestion without a folder. In portable
// mode the current folder, as always; otherwise the folder last chosen in a
// save dialog of this run, and before the first choice the videos folder.
class SaveDialogFolder {
  public:
    QString StartFolder() const;
    // A file chosen in a save dialog: its folder is where the next one opens.
    void Remember(const QString& chosenFile);

  private:
    QString last_;
};

// The main window as the download worker's front end. The worker calls it
// from its own thread; every change is carried out on the GUI thread.
class WindowFrontEnd : public DownloadFrontEnd {
  public:
    explicit WindowFrontEnd(MainWindow& window) : window_(window) {}

    void SetStatus(const std::string& text) override;
    // The status line and the progress bar as always; the stage and figures
    // also go to `onProgress` (on the worker's thread), when set.
    void Progress(const RunProgress& progress) override;
    void OnProgress(std::function<void(const RunProgress&)> onProgress) {
        onProgress_ = std::move(onProgress);
    }
    void DrawProgress(int percent, bool hideText) override;
    void SetBusy(bool busy) override;
    // Speed and time left join the next status text (the transfer's own).
    void TransferProgress(std::int64_t written, std::int64_t announced) override;
    // A save dialog on the GUI thread, owned by the window in front, that
    // asks before a file is replaced. `suggestedName` is a name in the
    // current folder or a full path.
    std::string AskSavePath(const std::string& caption, const std::string& suggestedName,
                            const std::string& filter) override;
    // The choice window on the GUI thread, for a run whose recipe handed on
    // to readers with several choices; waits until the user picks one,
    // cancels, or the run is stopped.
    int ChooseMedia(const std::vector<MediaChoice>& choices) override;
    void SetChoiceWindow(QualityWindow* choices) { choices_ = choices; }
    // The program is closing: no dialog opens any more, even for a run that
    // answered its Stop (a conversion stopped asks where its download goes).
    void EndDialogs() { dialogsEnded_.store(true); }

  private:
    MainWindow& window_;
    std::atomic<bool> dialogsEnded_{false};
    QualityWindow* choices_ = nullptr; // GUI thread only
    SaveDialogFolder folder_;          // GUI thread only
    std::function<void(const RunProgress&)> onProgress_;
    // The worker's thread only.
    SpeedMeter speed_;
    std::string pendingFigures_;
};

// Serves the Download button of `window`: a site's link starts a worker on a
// thread of its own and turns the window busy; any other web link is read on
// a thread of its own (the window busy meanwhile, Stop ending the reading):
// YouTube's quality list is offered in the quality window's five slots,
// several choices of any other reader in the same window as a list, and a
// lone choice starts at once. A link of no kind does nothing. The GUI thread
// never waits for a worker.
//
// Every link goes through the queue: Download while a run is under way, or
// with several links in the field, adds them, and the queue runs its
// waiting entries one after the other, each with the settings of the moment
// it begins. Stop ends the current run (the next one begins); StopAll ends
// it and stops every waiting entry.
class LinkDispatcher : public QObject {
  public:
    // Becomes the window's dispatchLink action and serves window 2.
    // `environment` names the sites' hosts (the real ones by default).
    explicit LinkDispatcher(MainWindow& window, DownloadEnvironment environment = {});
    // Waits (processing events) for the threads it started.
    ~LinkDispatcher() override;

    // The release of Download: reads the link field and acts on it.
    void Dispatch();

    // The queue. After changing it from outside, call QueueChanged.
    LinkQueue& Queue() { return queue_; }
    const LinkQueue& Queue() const { return queue_; }
    // Keeps the queue in `file` from now on: reads it (runs broken off by a
    // crash or the program's end wait again, saved entries are left out)
    // and begins its waiting entries.
    void KeepQueueIn(const std::filesystem::path& file);
    // Adds the links to the queue (those no reader takes are left out) and
    // begins the next one when nothing runs. The number added.
    int Enqueue(const QStringList& links);
    // Ends the current run and stops every waiting entry.
    void StopAll();
    // Writes the queue file, tells the listener and begins the next entry
    // when nothing runs.
    void QueueChanged();
    // The entry being worked on, 0 when none.
    std::uint64_t Current() const { return current_; }
    // Called after every change of the queue (GUI thread).
    void OnQueueChange(std::function<void()> listener) { queueListener_ = std::move(listener); }

    // Whether a worker or a page reading started here is still running.
    bool Running() const { return threads_.load() > 0; }

    // At the end of the program: stops a running download or page reading
    // and waits up to `limit` for it to clean up (its work files; a ".part"
    // that can be continued stays for the next start, which begins the run
    // again); no save dialog opens after it. True when nothing is left
    // running.
    bool StopAndWait(std::chrono::milliseconds limit);

    QualityWindow& Quality() { return quality_; }

    // Where the notice of a run that ends while the window is not active
    // goes (NoticeFor); the session bus by default. An empty function sends
    // nothing.
    void SetNoticeSender(NoticeSender sender) { sendNotice_ = std::move(sender); }

  private:
    bool Busy() const;
    // Begins the first waiting entry unless one is under way.
    void StartNext();
    void RunLink(const std::string& link);
    // The current entry ended in `state`.
    void EntryEnded(QueueState state, const QString& reason = {}, const std::string& saved = {});
    void TakeProgress(const RunProgress& progress);
    void SaveQueueFile();
    void QueueEnded();
    void ReadBeforeRun(const std::string& link);
    void OfferChoices(const ReaderRegistry::Found& found);
    // The clips of a page of several, in the choice window; the chosen one
    // goes on as a page of one clip.
    void OfferClips(const std::string& link, const LinkReader& reader,
                    const std::vector<MediaInfo>& clips);
    // One clip: its lone choice starts, several open the choice window.
    void OfferClip(const std::string& link, const LinkReader& reader, const MediaInfo& clip);
    // Starts the worker on a choice made before the run.
    void StartChosen(const std::string& link, const LinkReader& reader, const MediaChoice& choice,
                     const std::string& title, std::vector<SubtitleSource> subtitles = {});
    void StartWorker(const std::string& link, const LinkReader& reader);
    void RunEnded(const DownloadOutcome& outcome);
    // "Stopped" in the status line for a moment, then the idle text.
    void ShowStopped();
    void WaitForWorker() const;
    void WaitForThreads() const;

    MainWindow& window_;
    DownloadEnvironment environment_;
    ReaderRegistry readers_; // read-only once made; shared by the threads
    WindowFrontEnd frontEnd_;
    QualityWindow quality_;
    NoticeSender sendNotice_ = DesktopNoticeSender();
    QTimer stopped_;
    bool reading_ = false;
    bool closing_ = false;
    std::atomic<int> threads_{0};
    std::atomic<int> workers_{0};

    LinkQueue queue_;
    std::filesystem::path queueFile_;
    std::function<void()> queueListener_;
    std::uint64_t current_ = 0;
    bool stoppingAll_ = false;
    bool programEnds_ = false;
    bool startPending_ = false;
    // The entries begun since the queue was last idle, and how the last run
    // ended: the notice at the queue's end.
    std::vector<std::uint64_t> batch_;
    std::optional<DownloadOutcome> lastOutcome_;
};

} // namespace tarnix
