// The Download button: which site a link belongs to, the YouTube quality
// choice, and the download worker with the main window as its front end.
#pragma once

#include <chrono>

#include "core/run/download.hpp"
#include "core/run/speed.hpp"
#include "gui/mainwindow.hpp"
#include "gui/notice.hpp"
#include "gui/quality.hpp"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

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
class LinkDispatcher : public QObject {
  public:
    // Becomes the window's dispatchLink action and serves window 2.
    // `environment` names the sites' hosts (the real ones by default).
    explicit LinkDispatcher(MainWindow& window, DownloadEnvironment environment = {});
    // Waits (processing events) for the threads it started.
    ~LinkDispatcher() override;

    // The release of Download: reads the link field and acts on it.
    void Dispatch();

    // Whether a worker or a page reading started here is still running.
    bool Running() const { return threads_.load() > 0; }

    // At the end of the program: stops a running download or page reading
    // as the Stop button does and waits up to `limit` for it to clean up (its
    // ".part" and work files); no save dialog opens after it. True when
    // nothing is left running.
    bool StopAndWait(std::chrono::milliseconds limit);

    QualityWindow& Quality() { return quality_; }

    // Where the notice of a run that ends while the window is not active
    // goes (NoticeFor); the session bus by default. An empty function sends
    // nothing.
    void SetNoticeSender(NoticeSender sender) { sendNotice_ = std::move(sender); }

  private:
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
};

} // namespace tarnix
