#include "gui/dispatch.hpp"

#include "core/config/lang.hpp"
#include "core/config/paths.hpp"
#include "core/text/text.hpp"

#include "gui/linksin.hpp"
#include "gui/threads.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <thread>

namespace tarnix {
namespace {

// The subtitle languages the choice window lists: the sources of the first
// choice's group, each with its name, the preferred one selected. None
// when every language is wanted, or when there are fewer than two.
struct SubtitleOffer {
    std::vector<SubtitleSource> sources;
    std::vector<std::string> names;
    int preferred = 0;
};

SubtitleOffer OfferOfSubtitles(const std::vector<SubtitleSource>& subtitles,
                               const std::string& group, const Settings& settings) {
    SubtitleOffer offer;
    const std::vector<std::string> preferred =
        PreferredSubtitleLanguages(settings.subtitleLanguages, LanguageCode());
    if (WantsAllLanguages(preferred))
        return offer;
    for (const SubtitleSource& source : SubtitlesForGroup(subtitles, group))
        if (source.format != SubtitleFormat::Unsupported)
            offer.sources.push_back(source);
    if (offer.sources.size() < 2) {
        offer.sources.clear();
        return offer;
    }
    for (const SubtitleSource& source : offer.sources) {
        std::string name = PrintableText(SubtitleName(source));
        if (!source.language.empty() && name != source.language)
            name += " (" + PrintableText(source.language) + ")";
        offer.names.push_back(std::move(name));
    }
    offer.preferred = std::max(0, ChooseSubtitle(offer.sources, preferred));
    return offer;
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Text(std::string_view key) {
    return QString::fromStdString(LangString("Main", key));
}

// How long the status line says "Stopped" before it turns idle.
constexpr int kStoppedShownMs = 2000;

// What the status line says while a link is read before its run: the host
// being read, or "Preparing" for a link without one.
QString ReadingStatus(const std::string& link) {
    const QString host = QUrl::fromUserInput(FromUtf8(link)).host();
    if (host.isEmpty())
        return Text("Preparing");
    return Text("Reading").replace(QStringLiteral("%H"), host);
}

// Processes events until `done` holds; for the short moments in which a
// thread needs the GUI thread to finish.
template <typename Done> void ProcessEventsUntil(Done done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

QStringList QtNameFilters(std::string_view filter) {
    QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    if (filter.empty())
        return filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns.isEmpty())
            patterns = QStringLiteral("*");
        const QString bracketed = QStringLiteral("(") + patterns + QStringLiteral(")");
        if (description.endsWith(bracketed))
            filters << description;
        else if (description.isEmpty())
            filters << bracketed;
        else
            filters << description + QLatin1Char(' ') + bracketed;
    }
    return filters;
}

// ---------------------------------------------------------------------------

QString VideosFolder() {
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

QString SaveDialogFolder::StartFolder() const {
    if (PortableMode())
        return QDir::currentPath();
    return last_.isEmpty() ? VideosFolder() : last_;
}

void SaveDialogFolder::Remember(const QString& chosenFile) {
    if (!PortableMode() && !chosenFile.isEmpty())
        last_ = QFileInfo(chosenFile).absolutePath();
}

// ---------------------------------------------------------------------------

void WindowFrontEnd::SetStatus(const std::string& text) {
    std::string shown = text;
    if (!pendingFigures_.empty()) {
        shown += "  " + pendingFigures_;
        pendingFigures_.clear();
    }
    window_.SetStatusText(QString::fromStdString(shown));
}

void WindowFrontEnd::Progress(const RunProgress& progress) {
    DownloadFrontEnd::Progress(progress);
    if (onProgress_)
        onProgress_(progress);
}

void WindowFrontEnd::TransferProgress(std::int64_t written, std::int64_t announced) {
    const SpeedFigures figures =
        FiguresOf(written, announced, speed_.Add(std::chrono::steady_clock::now(), written));
    pendingFigures_.clear();
    if (figures.speed.empty())
        return;
    // "%S, %T left"; with no size known there is no time left to tell.
    pendingFigures_ = figures.timeLeft.empty()
                          ? figures.speed
                          : ReplaceAll(ReplaceAll(LangString("Main", "Speed"), "%S", figures.speed),
                                       "%T", figures.timeLeft);
}

void WindowFrontEnd::DrawProgress(int percent, bool hideText) {
    window_.DrawProgress(percent, hideText);
}

void WindowFrontEnd::SetBusy(bool busy) {
    window_.SetBusy(busy ? BusyState::Busy : BusyState::Idle);
}

std::string WindowFrontEnd::AskSavePath(const std::string& caption,
                                        const std::string& suggestedName,
                                        const std::string& filter) {
    std::string chosen;
    RunOnGuiThread([&] {
        // A Stop or Close that came while the worker asked opens no dialog.
        if (window_.Shared().stop.Requested() || dialogsEnded_.load())
            return;
        QWidget* owner = QApplication::activeWindow();
        if (owner == nullptr)
            owner = &window_;
        QFileDialog dialog(owner, QString::fromStdString(caption));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(QtNameFilters(filter));
        const QString suggested = QString::fromStdString(suggestedName);
        const QFileInfo suggestion(suggested);
        if (suggestion.isAbsolute()) {
            dialog.setDirectory(suggestion.absolutePath());
            dialog.selectFile(suggestion.fileName());
        } else {
            dialog.setDirectory(folder_.StartFolder());
            dialog.selectFile(suggested);
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            const QString file = dialog.selectedFiles().constFirst();
            folder_.Remember(file);
            chosen = file.toStdString();
        }
    });
    return chosen;
}

int WindowFrontEnd::ChooseMedia(const std::vector<MediaChoice>& choices) {
    int picked = -1;
    RunOnGuiThread([&] {
        const StopToken& stop = window_.Shared().stop;
        if (choices_ == nullptr || choices_->IsOpen() || stop.Requested())
            return;
        QEventLoop waiting;
        const bool opened = choices_->OpenChoices(
            choices, [&](std::size_t index) { picked = static_cast<int>(index); });
        if (!opened)
            return;
        // Closed with or without a choice, or Stop (the program's end): the
        // run goes on.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (choices_->IsOpen() && stop.Requested())
                choices_->Dismiss();
            if (!choices_->IsOpen())
                waiting.quit();
        });
        watch.start(50);
        waiting.exec();
    });
    return picked;
}

// ---------------------------------------------------------------------------

LinkDispatcher::LinkDispatcher(MainWindow& window, DownloadEnvironment environment)
    : window_(window), environment_(std::move(environment)),
      readers_(StandardReaders(environment_.hosts)), frontEnd_(window), quality_(window) {
    window_.Actions().dispatchLink = [this] { Dispatch(); };
    window_.SetSiteHosts(environment_.hosts);
    environment_.readers = &readers_;
    // A run that a crash or the program's end broke off begins again at its
    // turn: its ".part" is continued when the server still has that file.
    // Stop leaves nothing behind.
    environment_.resumePart = true;
    environment_.keepPartOnStop = false;
    frontEnd_.SetChoiceWindow(&quality_);
    // Closing the choice without one leaves nothing being prepared: the
    // link it was asked for is skipped. (A choice asked inside a run ends
    // that run instead.)
    quality_.OnDismissed([this] {
        window_.SetStatusText(QString::fromStdString(LangString("Main", "Idle")));
        if (current_ != 0 && workers_.load() == 0 && !reading_)
            EntryEnded(stoppingAll_ ? QueueState::Stopped : QueueState::Skipped);
    });
    frontEnd_.OnProgress([this](const RunProgress& progress) {
        QMetaObject::invokeMethod(
            this, [this, progress] { TakeProgress(progress); }, Qt::QueuedConnection);
    });
    // "Stopped" turns idle unless something else has been said meanwhile.
    stopped_.setSingleShot(true);
    stopped_.setInterval(kStoppedShownMs);
    connect(&stopped_, &QTimer::timeout, this, [this] {
        if (window_.StatusText() == Text("Stopped"))
            window_.SetStatusText(Text("Idle"));
    });
}

LinkDispatcher::~LinkDispatcher() {
    closing_ = true;
    window_.Actions().dispatchLink = nullptr;
    // A page still being read ends now rather than at its time limit.
    if (reading_)
        window_.Shared().stop.Request();
    WaitForThreads();
}

bool LinkDispatcher::Busy() const {
    return current_ != 0 || reading_ || quality_.IsOpen() || workers_.load() > 0;
}

void LinkDispatcher::Dispatch() {
    const QStringList links = LinksInText(window_.LinkText());
    if (links.isEmpty())
        return;
    // One link while nothing runs: a link nothing here reads says so.
    if (links.size() == 1 && !Busy() &&
        readers_.ReaderFor(links.front().toStdString()) == nullptr) {
        window_.SetSavedFile({});
        window_.SetStatusText(QString::fromStdString(LangString("Main", "Reason unknown link")));
        return;
    }
    // Taken into the queue: the field is free for the next link.
    const bool queued = Busy() || links.size() > 1;
    if (Enqueue(links) > 0 && queued)
        window_.ClearLink();
}

int LinkDispatcher::Enqueue(const QStringList& links) {
    std::vector<std::string> readable;
    for (const QString& link : links) {
        const std::string text = link.trimmed().toStdString();
        if (!text.empty() && readers_.ReaderFor(text) != nullptr)
            readable.push_back(text);
    }
    if (readable.empty())
        return 0;
    queue_.Add(readable);
    QueueChanged();
    StartNext();
    return static_cast<int>(readable.size());
}

void LinkDispatcher::KeepQueueIn(const std::filesystem::path& file) {
    queueFile_ = file;
    LinkQueue kept = LoadQueue(file);
    kept.RequeueUnderWay();
    // What was saved is done; what failed or was stopped stays, to be tried
    // again from the queue window.
    for (const QueueEntry& entry : kept.Entries()) {
        if (entry.state != QueueState::Saved)
            queue_.Append(entry);
    }
    QueueChanged();
}

void LinkDispatcher::StopAll() {
    stoppingAll_ = current_ != 0;
    queue_.StopWaiting();
    if (current_ != 0) {
        window_.Shared().stop.Request();
        // A choice that waits for the user is the current run's.
        if (quality_.IsOpen() && workers_.load() == 0)
            quality_.Dismiss();
    }
    QueueChanged();
}

void LinkDispatcher::QueueChanged() {
    SaveQueueFile();
    window_.SetWaitingCount(queue_.WaitingCount());
    if (queueListener_)
        queueListener_();
    // Begun from the event loop, so that whoever changed the queue is done.
    if (!startPending_ && !closing_ && !programEnds_ && current_ == 0 &&
        queue_.NextWaiting() != nullptr) {
        startPending_ = true;
        QTimer::singleShot(0, this, [this] {
            startPending_ = false;
            StartNext();
        });
    }
}

void LinkDispatcher::SaveQueueFile() {
    if (!queueFile_.empty())
        SaveQueue(queueFile_, queue_);
}

void LinkDispatcher::StartNext() {
    if (closing_ || programEnds_ || Busy())
        return;
    QueueEntry* entry = queue_.NextWaiting();
    if (entry == nullptr) {
        QueueEnded();
        return;
    }
    current_ = entry->id;
    entry->state = QueueState::Reading;
    batch_.push_back(entry->id);
    const std::string link = entry->link;
    QueueChanged();
    RunLink(link);
}

void LinkDispatcher::RunLink(const std::string& link) {
    // Every run of the queue begins as the first one did: the last worker
    // left its media extension behind ("FLV"), which is no default.
    WaitForWorker();
    window_.Shared().mediaExtension = "flv";
    const LinkReader* reader = readers_.ReaderFor(link);
    if (reader == nullptr) {
        EntryEnded(QueueState::Failed,
                   QString::fromStdString(LangString("Main", "Reason unknown link")));
        return;
    }
    if (reader->When() == ReadTime::BeforeRun) {
        ReadBeforeRun(link);
        return;
    }
    window_.Shared().directMode = false;
    StartWorker(link, *reader);
}

void LinkDispatcher::EntryEnded(QueueState state, const QString& reason, const std::string& saved) {
    if (programEnds_)
        return;
    if (QueueEntry* entry = queue_.Find(current_)) {
        entry->state = state;
        entry->reason = reason.toStdString();
        entry->savedPath = saved;
        if (state == QueueState::Saved) {
            entry->percent = 100;
            if (entry->title.empty())
                entry->title =
                    QFileInfo(QString::fromStdString(saved)).completeBaseName().toStdString();
        }
    }
    current_ = 0;
    stoppingAll_ = false;
    QueueChanged();
    if (queue_.NextWaiting() == nullptr)
        QueueEnded();
}

void LinkDispatcher::TakeProgress(const RunProgress& progress) {
    QueueEntry* entry = queue_.Find(current_);
    if (entry == nullptr || !UnderWay(entry->state))
        return;
    QueueState state = entry->state;
    switch (progress.stage) {
    case RunStage::Starting:
    case RunStage::Downloading:
    case RunStage::Retrying:
        state = QueueState::Downloading;
        if (progress.total > 0)
            entry->size = progress.total;
        else if (progress.done > 0)
            entry->size = progress.done;
        if (progress.percent >= 0)
            entry->percent = progress.percent;
        else if (progress.total > 0)
            entry->percent = static_cast<int>(progress.done * 100 / progress.total);
        break;
    case RunStage::Converting:
        state = QueueState::Converting;
        entry->percent = progress.percent;
        break;
    default:
        return;
    }
    // The file is written when the state changes; the figures go with it.
    if (state != entry->state) {
        entry->state = state;
        QueueChanged();
    } else if (queueListener_) {
        queueListener_();
    }
}

void LinkDispatcher::QueueEnded() {
    if (batch_.empty())
        return;
    const std::vector<std::uint64_t> batch = std::move(batch_);
    batch_.clear();
    const std::optional<DownloadOutcome> last = std::move(lastOutcome_);
    lastOutcome_.reset();
    if (!sendNotice_ || window_.isActiveWindow())
        return;
    // One link is told as it always was; several by their tally.
    if (batch.size() == 1) {
        if (!last)
            return;
        if (const std::optional<DesktopNotice> notice = NoticeFor(*last))
            sendNotice_(*notice);
        return;
    }
    const QueueTally tally = queue_.TallyOf(batch);
    if (tally.saved + tally.failed > 0)
        sendNotice_(QueueNotice(tally.saved, tally.failed));
}

void LinkDispatcher::ReadBeforeRun(const std::string& link) {
    // The page is read on a thread of its own while the window stays as busy
    // as during a download: Stop (and Close, the end of the program) ends the
    // reading, for it belongs to the run it leads to; Download and the link
    // field wait.
    reading_ = true;
    stopped_.stop();
    window_.Shared().stop.Reset();
    window_.SetSavedFile({});
    window_.SetStatusText(ReadingStatus(link));
    window_.SetBusy(BusyState::Busy);
    ++threads_;
    HttpLimits limits = environment_.limits;
    limits.proxy = window_.CurrentSettings().proxy;
    const bool started = StartDetachedThread([this, link, limits] {
        const PageFetcher fetch(window_.Shared().stop, limits);
        ReaderRegistry::Found found = readers_.ReadOnward(link, {fetch, environment_.hosts});
        QMetaObject::invokeMethod(
            this, [this, found = std::move(found)] { OfferChoices(found); }, Qt::QueuedConnection);
        --threads_;
    });
    if (!started) {
        --threads_;
        reading_ = false;
        window_.SetBusy(BusyState::Idle);
    }
}

void LinkDispatcher::OfferChoices(const ReaderRegistry::Found& found) {
    reading_ = false;
    const bool stopped = window_.Shared().stop.Requested();
    // The window takes input again; what was found starts a run or opens the
    // choice window, which takes the input itself.
    if (!closing_)
        window_.SetBusy(BusyState::Idle);
    // An unreadable page, an empty list or a Stop offers nothing; the status
    // line says why.
    if (closing_ || found.reader == nullptr || stopped) {
        window_.Shared().stop.Reset();
        if (closing_)
            return;
        if (stopped) {
            ShowStopped();
            EntryEnded(QueueState::Stopped);
            return;
        }
        // A page that failed is no site without an address: the reason says
        // what went wrong, in the language's words.
        const Reason& why = found.reading.failure;
        const bool said = !why.Empty() && why.code != ReasonCode::NoMedia;
        const std::string reason =
            said ? ReasonInLanguage(why) : LangString("Main", "Reason no media");
        window_.SetStatusText(QString::fromStdString(said ? FailedBecause(why) : reason));
        // The queue's entry says "failed" itself: the reason alone follows.
        EntryEnded(QueueState::Failed, QString::fromStdString(reason));
        return;
    }
    WaitForWorker();
    const std::string link = found.link;
    const LinkReader& reader = *found.reader;
    if (found.reading.qualities) {
        quality_.Open(*found.reading.qualities,
                      [this, link, &reader] { StartWorker(link, reader); });
        return;
    }
    // A page of several clips: the clip first, then its qualities.
    if (!found.reading.moreClips.empty()) {
        OfferClips(link, reader, ClipsOf(found.reading));
        return;
    }
    OfferClip(link, reader, found.reading.info);
}

void LinkDispatcher::OfferClips(const std::string& link, const LinkReader& reader,
                                const std::vector<MediaInfo>& clips) {
    std::vector<std::string> titles;
    for (const MediaInfo& clip : clips)
        titles.push_back(clip.title);
    quality_.OpenClips(titles, [this, link, &reader, clips](std::size_t index) {
        OfferClip(link, reader, clips[index]);
    });
}

void LinkDispatcher::OfferClip(const std::string& link, const LinkReader& reader,
                               const MediaInfo& clip) {
    const std::vector<MediaChoice>& choices = clip.choices;
    const std::string title = clip.title;
    if (QueueEntry* entry = queue_.Find(current_); entry != nullptr && !title.empty()) {
        entry->title = title;
        QueueChanged();
    }
    const std::vector<SubtitleSource>& subtitles = clip.subtitles;
    const SubtitleOffer offer =
        OfferOfSubtitles(subtitles, choices.front().subtitleGroup, window_.CurrentSettings());
    // A lone choice starts at once; several, or several languages, are
    // offered in the same window.
    if (choices.size() == 1 && offer.sources.size() < 2) {
        StartChosen(link, reader, choices.front(), title, subtitles);
        return;
    }
    quality_.OfferSubtitles(offer.names, offer.preferred);
    quality_.OpenChoices(
        choices, [this, link, &reader, choices, title, offer, subtitles](std::size_t index) {
            const int language = quality_.ChosenSubtitle();
            StartChosen(
                link, reader, choices[index], title,
                language >= 0 && static_cast<std::size_t>(language) < offer.sources.size()
                    ? std::vector<SubtitleSource>{offer.sources[static_cast<std::size_t>(language)]}
                    : subtitles);
        });
}

void LinkDispatcher::StartChosen(const std::string& link, const LinkReader& reader,
                                 const MediaChoice& choice, const std::string& title,
                                 std::vector<SubtitleSource> subtitles) {
    SharedState& shared = window_.Shared();
    shared.chosen = choice;
    shared.chosenTitle = title;
    shared.chosenSubtitles = std::move(subtitles);
    shared.directMode = true;
    StartWorker(link, reader);
}

void LinkDispatcher::StartWorker(const std::string& link, const LinkReader& reader) {
    const Settings settings = window_.CurrentSettings();
    stopped_.stop();
    // A Stop that reached the last run after it ended must not stop this one.
    window_.Shared().stop.Reset();
    window_.SetSavedFile({});
    DownloadEnvironment environment = environment_;
    environment.limits.proxy = settings.proxy;
    ++threads_;
    ++workers_;
    const bool started = StartDetachedThread([this, link, &reader, settings, environment] {
        EnsureWorkFolder(environment.workFolder); // a failure shows as one to create the file
        DownloadWorker worker(window_.Shared(), settings, frontEnd_, environment);
        const DownloadOutcome outcome = worker.Run(link, reader);
        QMetaObject::invokeMethod(
            this, [this, outcome] { RunEnded(outcome); }, Qt::QueuedConnection);
        --workers_;
        --threads_;
    });
    if (!started) {
        --workers_;
        --threads_;
        window_.Shared().directMode = false;
        EntryEnded(QueueState::Failed);
        return;
    }
    window_.SetBusy(BusyState::Busy);
}

// The status line tells how the run ended: where the file went (a click
// opens its folder) or why there is none. The queue's end, while the user
// looks elsewhere, is also told on the desktop.
void LinkDispatcher::RunEnded(const DownloadOutcome& outcome) {
    if (closing_)
        return;
    window_.SetSavedFile(QString::fromStdString(outcome.savedPath));
    const QString reason = FailureReason(outcome);
    if (!reason.isEmpty())
        window_.SetStatusText(reason);
    else if (outcome.failure == DownloadFailure::None && !outcome.subtitleFailure.Empty())
        window_.SetStatusText(
            QString::fromStdString(ReplaceAll(LangString("Main", "Saved without subtitles"), "%R",
                                              ReasonInLanguage(outcome.subtitleFailure))));
    else if (outcome.failure == DownloadFailure::None)
        window_.SetStatusText(QString::fromStdString(LangString("Main", "Saved")));
    else if (outcome.failure == DownloadFailure::Stopped)
        ShowStopped();
    lastOutcome_ = outcome;
    QueueState state = QueueState::Failed;
    if (outcome.failure == DownloadFailure::None)
        state = QueueState::Saved;
    else if (outcome.failure == DownloadFailure::Stopped)
        state = QueueState::Stopped;
    else if (outcome.failure == DownloadFailure::Cancelled)
        state = stoppingAll_ ? QueueState::Stopped : QueueState::Skipped;
    EntryEnded(state, state == QueueState::Failed ? reason : QString(), outcome.savedPath);
}

void LinkDispatcher::ShowStopped() {
    window_.SetStatusText(Text("Stopped"));
    stopped_.start();
}

// A worker that has turned the window idle may still be writing its last
// status and resetting the shared values; the next download waits for that.
void LinkDispatcher::WaitForWorker() const {
    ProcessEventsUntil([this] { return workers_.load() == 0; });
}

bool LinkDispatcher::StopAndWait(std::chrono::milliseconds limit) {
    // The program ends: the run under way stays so in the queue file, to be
    // begun again at the next start, and nothing further begins.
    programEnds_ = true;
    if (threads_.load() == 0)
        return true;
    frontEnd_.EndDialogs();
    window_.Shared().stop.RequestForLater();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ProcessEventsUntil([this, deadline] {
        return threads_.load() == 0 || std::chrono::steady_clock::now() >= deadline;
    });
    return threads_.load() == 0;
}

void LinkDispatcher::WaitForThreads() const {
    ProcessEventsUntil([this] { return threads_.load() == 0; });
}

} // namespace tarnix
