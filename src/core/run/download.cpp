#include "core/run/download.hpp"

#include "core/extract/ytdlp_runner.hpp"

#include "core/config/lang.hpp"
#include "core/convert/convert.hpp"
#include "core/net/http.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/run/save_target.hpp"
#include "core/stream/stream_download.hpp"
#include "core/text/text.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// The status line and progress bar are redrawn at most this often.
constexpr auto kRefreshInterval = std::chrono::milliseconds(50);

std::string Text(std::string_view key) {
    return LangString("Main", key);
}

std::string FileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Lets a refresh through at most every kRefreshInterval.
class Throttle {
  public:
    bool Due() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < kRefreshInterval)
            return false;
        last_ = now;
        return true;
    }

  private:
    std::chrono::steady_clock::time_point last_{};
};

// The figures of bytes on their way, at most every kRefreshInterval. Those
// held back are shown before a retry's status: that status would otherwise
// follow figures older than the bytes written.
class HeldFigures {
  public:
    explicit HeldFigures(DownloadFrontEnd& frontEnd) : frontEnd_(frontEnd) {}

    void Update(std::int64_t done, std::int64_t total) {
        held_ = {done, total};
        if (throttle_.Due())
            Flush();
    }
    void Flush() {
        if (held_)
            frontEnd_.Progress({RunStage::Downloading, held_->first, held_->second});
        held_.reset();
    }

  private:
    DownloadFrontEnd& frontEnd_;
    Throttle throttle_;
    std::optional<std::pair<std::int64_t, std::int64_t>> held_;
};

// A path is handed to the system as a C string: one that holds a NUL would
// name another file than it says, so it names none.
std::string WholePath(std::string path) {
    if (path.find('\0') != std::string::npos)
        path.clear();
    return path;
}

} // namespace

// ---------------------------------------------------------------- helpers

std::string FileExtension(std::string_view path) {
    const std::string name = FileNamePart(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string WithExtension(std::string chosen, std::string_view ext) {
    if (!chosen.empty() && FileExtension(chosen) != ext)
        chosen += "." + std::string(ext);
    return chosen;
}

std::string WithOtherExtension(std::string path, std::string_view ext) {
    const std::string current = FileExtension(path);
    if (current.empty() || EqualsIgnoreAsciiCase(current, ext))
        return path;
    path.resize(path.size() - current.size());
    return path + std::string(ext);
}

PathConversion ConversionForPath(std::string_view path, std::string_view media,
                                 std::string_view converted) {
    const std::string named = FileExtension(path);
    if (named.empty() || EqualsIgnoreAsciiCase(named, converted))
        return PathConversion::Convert;
    if (EqualsIgnoreAsciiCase(named, media))
        return PathConversion::KeepMedia;
    return PathConversion::Refuse;
}

std::string MediaFilter(std::string_view ext) {
    return AsciiUpper(ext) + " Видео (*." + std::string(ext) + ")|*." + std::string(ext);
}

std::string DownloadOutcome::Describe() const {
    if (reason.Empty() || failure == DownloadFailure::Stopped)
        return DescribeFailure(failure, httpStatus, savedPath);
    if (ReasonReplacesFailure(failure, reason))
        return EnglishReason(reason);
    return DescribeFailure(failure, httpStatus, savedPath) + ": " + EnglishReason(reason);
}

// ---------------------------------------------------------------- worker

DownloadWorker::DownloadWorker(SharedState& shared, Settings settings, DownloadFrontEnd& frontEnd,
                               DownloadEnvironment environment)
    : shared_(shared), settings_(std::move(settings)), frontEnd_(frontEnd),
      environment_(std::move(environment)), fetch_(shared_.stop, environment_.limits) {}

std::string DownloadWorker::Title() {
    if (!title_.empty())
        return FileStem(title_);
    return FileStem(readBy_->Title(readLink_, Context()));
}

bool DownloadWorker::Replaces() const {
    return settings_.saveMode != SaveMode::IntoFolder && frontEnd_.SavePathReplaces();
}

std::string DownloadWorker::Place(const std::string& from, const std::string& destination) const {
    if (Replaces())
        return MoveFileReplacing(from, destination) ? destination : std::string();
    return PlaceWithoutReplacing(from, destination, SubtitlesBeside());
}

std::string DownloadWorker::InSaveFolder(const std::string& name) const {
    // A folder that is not there yet is made, as for tarnixget -o DIR/; one
    // whose path would name another (a NUL in it) is left to fail later.
    const std::string folder = WholePath(settings_.saveFolder);
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(Utf8Path(folder), error);
    }
    return InFolder(settings_.saveFolder, name);
}

std::string DownloadWorker::DownloadTarget(bool forConversion) {
    if (forConversion)
        return workFolder_->File("temp." + extension_);
    if (settings_.saveMode == SaveMode::IntoFolder) {
        const std::string wanted = InSaveFolder(Title() + "." + extension_);
        // A run broken off under one of these names left its ".part" to be
        // continued: the run again takes that name.
        return environment_.resumePart ? FirstFreeOrKeptName(wanted, SubtitlesBeside())
                                       : FirstFreeName(wanted, SubtitlesBeside());
    }
    const std::string title = Title();
    // Stop during the title's page: no dialog opens after it.
    if (Stopped())
        return {};
    const std::string chosen = frontEnd_.AskSavePath(Text("Save"), title, MediaFilter(extension_));
    return frontEnd_.SavePathIsExact() ? chosen : WithExtension(chosen, extension_);
}

DownloadOutcome DownloadWorker::Run(const std::string& link, const LinkReader& reader) {
    link_ = readLink_ = link;
    reader_ = readBy_ = &reader;
    title_.clear();
    subtitles_.clear();
    extension_ = shared_.mediaExtension;
    downloadedPath_.clear();
    conversionName_.clear();
    workFolder_.reset();
    DownloadOutcome outcome;

    frontEnd_.Progress({RunStage::Preparing});
    if (const std::optional<MediaChoice> choice = Choose(outcome))
        Fetch(*choice, outcome);
    // The run's work folder goes (when empty) whatever happened.
    workFolder_.reset();
    Finish(outcome);
    return outcome;
}

// The media the run fetches: the choice made before the run, or what an
// in-run reader finds now. Nothing, with the reason set, when there is none.
std::optional<MediaChoice> DownloadWorker::Choose(DownloadOutcome& outcome) {
    MediaChoice choice;
    if (shared_.directMode) {
        choice = shared_.chosen;
        title_ = shared_.chosenTitle;
        subtitles_ = shared_.chosenSubtitles;
    } else if (reader_->When() == ReadTime::InRun) {
        LinkReading reading = reader_->Read(link_, Context());
        // A site whose recipe finds nothing today may still answer the
        // readers after it (its player's options, its page, yt-dlp).
        if (!reading.HasChoices() && environment_.readers != nullptr && !Stopped()) {
            ReaderRegistry::Found onward =
                environment_.readers->ReadOnward(link_, Context(), reader_);
            if (onward.reader != nullptr) {
                readBy_ = onward.reader;
                readLink_ = onward.link;
            }
            reading = std::move(onward.reading);
        }
        if (reading.HasChoices()) {
            const int picked = PickChoice(reading.info.choices);
            if (picked < 0) {
                outcome.failure = Stopped() ? DownloadFailure::Stopped : DownloadFailure::Cancelled;
                return std::nullopt;
            }
            choice = std::move(reading.info.choices[static_cast<std::size_t>(picked)]);
            title_ = reading.info.title;
            subtitles_ = std::move(reading.info.subtitles);
        } else if (reading.failure.code != ReasonCode::NoMedia) {
            outcome.reason = reading.failure;
        }
    }
    if (Stopped()) {
        outcome.failure = DownloadFailure::Stopped;
        outcome.reason = {};
        return std::nullopt;
    }
    // An address without a host ("http://" from an answer without one) is no
    // media; a choice left to a tool has no address of its own.
    if (choice.kind != MediaKind::Tool && LinkHost(choice.address).empty()) {
        outcome.failure = DownloadFailure::NoMedia;
        return std::nullopt;
    }
    if (!choice.extension.empty())
        extension_ = choice.extension;
    return choice;
}

// The choice of several that the front end picks; one is taken as it is.
int DownloadWorker::PickChoice(const std::vector<MediaChoice>& choices) {
    if (choices.size() < 2)
        return 0;
    const int picked = frontEnd_.ChooseMedia(choices);
    return picked >= 0 && static_cast<std::size_t>(picked) < choices.size() && !Stopped() ? picked
                                                                                          : -1;
}

void DownloadWorker::Fetch(const MediaChoice& choice, DownloadOutcome& outcome) {
    // Streams and yt-dlp's choices without a type of their own end as MP4;
    // a stream's audio alone as M4A.
    const bool streamAudio = (choice.kind == MediaKind::Hls || choice.kind == MediaKind::Dash) &&
                             choice.extension == "m4a";
    if (choice.kind != MediaKind::File && !streamAudio &&
        (choice.kind != MediaKind::Tool || extension_.empty()))
        extension_ = "mp4";
    convert_ = settings_.conversionEnabled != 0;
    // A save path known before the run names the file's format: the
    // conversion's, the media's own (saved as it comes), or neither (nothing
    // is fetched).
    const std::string fixed = frontEnd_.FixedSavePath();
    if (convert_ && !fixed.empty()) {
        switch (ConversionForPath(fixed, extension_, settings_.templateExt)) {
        case PathConversion::Convert:
            break;
        case PathConversion::KeepMedia:
            convert_ = false;
            break;
        case PathConversion::Refuse:
            outcome.failure = DownloadFailure::Cancelled;
            outcome.clash = {FileExtension(fixed), settings_.templateExt, extension_};
            return;
        }
    }
    const bool forConversion = convert_;
    if (choice.kind == MediaKind::File && forConversion) {
        workFolder_ = WorkFolder::Make(environment_.workFolder);
        if (!workFolder_) {
            outcome.failure = DownloadFailure::CannotCreate;
            return;
        }
    }
    const bool fetched = choice.kind == MediaKind::File ? Transfer(choice, outcome)
                                                        : StreamDownload(choice, outcome);
    if (!fetched)
        return;
    if (forConversion) {
        if (Stopped()) {
            // Stopped between the transfer and the conversion: the complete
            // download is kept, as it would be during the conversion.
            shared_.stop.Reset();
            KeepUnconverted(outcome, DownloadFailure::Stopped);
        } else {
            Convert(outcome);
        }
    }
    // A file already saved stays saved; Stop only skips the subtitles.
    if (outcome.failure != DownloadFailure::Stopped && !outcome.savedPath.empty() &&
        settings_.subtitleMode != SubtitleMode::None && !Stopped())
        SaveSubtitles(choice, outcome);
}

void DownloadWorker::SaveSubtitles(const MediaChoice& choice, DownloadOutcome& outcome) {
    const std::vector<SubtitleSource> sources = SubtitlesForGroup(subtitles_, choice.subtitleGroup);
    if (sources.empty()) {
        outcome.subtitlePath = FetchSubtitles(link_, outcome.savedPath, settings_.subtitleMode,
                                              frontEnd_, shared_.stop);
        if (!outcome.subtitlePath.empty())
            outcome.subtitlePaths.push_back(outcome.subtitlePath);
        return;
    }
    const WebSubtitlesResult saved = SaveWebSubtitles(
        sources, PreferredSubtitleLanguages(settings_.subtitleLanguages, LanguageCode()),
        outcome.savedPath, settings_.subtitleMode, frontEnd_, fetch_,
        [this, &choice] { return HlsVideoStartMs(choice, fetch_); });
    outcome.subtitlePaths = saved.paths;
    if (!saved.paths.empty())
        outcome.subtitlePath = saved.paths.front();
    outcome.subtitleFailure = saved.failure;
}

// An HLS or DASH choice (fetched by the stream engine) or one left to
// yt-dlp: fetched into one file in the run's work folder, which then goes on
// like a transferred file (placed as the saved file, or converted).
bool DownloadWorker::StreamDownload(const MediaChoice& choice, DownloadOutcome& outcome) {
    const bool isStream = choice.kind == MediaKind::Hls || choice.kind == MediaKind::Dash;
    if (!isStream && choice.kind != MediaKind::Tool) {
        outcome.failure = DownloadFailure::StreamUnsupported;
        return false;
    }
    const bool forConversion = convert_; // extension_ is set by Fetch
    workFolder_ = WorkFolder::Make(environment_.workFolder);
    if (!workFolder_) {
        outcome.failure = DownloadFailure::CannotCreate;
        return false;
    }
    const std::string fetched = workFolder_->File("temp." + extension_); // DownloadTarget(true)
    frontEnd_.Progress({RunStage::Starting});
    if (!(isStream ? FetchStream(choice, fetched, outcome)
                   : FetchWithTool(choice, fetched, outcome)))
        return false;
    if (forConversion) {
        downloadedPath_ = fetched;
        return true;
    }
    const std::string target = Stopped() ? std::string() : WholePath(DownloadTarget(false));
    if (target.empty()) {
        RemoveQuietly(fetched);
        outcome.failure = Stopped() ? DownloadFailure::Stopped : DownloadFailure::Cancelled;
        return false;
    }
    const std::string placed = Place(fetched, target);
    if (placed.empty()) {
        RemoveQuietly(fetched);
        outcome.failure = DownloadFailure::CannotCreate;
        return false;
    }
    downloadedPath_ = outcome.savedPath = placed;
    return true;
}

bool DownloadWorker::FetchStream(const MediaChoice& choice, const std::string& path,
                                 DownloadOutcome& outcome) {
    HeldFigures figures(frontEnd_);
    StreamDownloadOptions options;
    options.workFolder = workFolder_->Path();
    options.outputName = std::filesystem::path(path).filename().string();
    options.quality = choice.variant;
    options.stop = &shared_.stop;
    options.connections = ConnectionsFromSetting(settings_.connections);
    options.limits = environment_.limits;
    options.retry = environment_.retry;
    options.request.headers = choice.headers;
    options.request.referer = choice.referer;
    options.request.cookies = choice.cookies;
    options.request.pageCookies = choice.pageCookies;
    options.request.userAgent = choice.userAgent;
    options.manifest = choice.manifest;
    options.converterProcess = &shared_.converterProcess;
    options.onProgress = [&figures](std::int64_t written, std::int64_t estimated) {
        figures.Update(written, estimated);
    };
    options.onRetry = [this, &figures](int tryNumber, int tries) {
        figures.Flush();
        RunProgress retrying{RunStage::Retrying};
        retrying.tryNumber = tryNumber;
        retrying.tries = tries;
        frontEnd_.Progress(retrying);
    };
    const StreamDownloadResult result = DownloadStream(choice.address, options);
    if (result.outcome == StreamDownloadOutcome::Done) {
        // The last figures, whatever the throttle let through: with every
        // fragment in, the estimate gives way to the size itself.
        frontEnd_.Progress({RunStage::Downloading, result.bytes, result.bytes});
        return true;
    }
    if (result.outcome == StreamDownloadOutcome::Stopped || Stopped()) {
        outcome.failure = DownloadFailure::Stopped;
    } else {
        outcome.failure = DownloadFailure::Incomplete;
        outcome.reason = result.reason;
    }
    return false;
}

bool DownloadWorker::FetchWithTool(const MediaChoice& choice, const std::string& path,
                                   DownloadOutcome& outcome) {
    Throttle throttle;
    YtDlpRunOptions options;
    options.stopFlag = shared_.stop.Flag();
    options.timeLimitSeconds = 0; // a long clip takes as long as it takes; Stop ends it
    const ToolResult result =
        DownloadWithYtDlp(readLink_, choice.formatId, path, options, [&](double percent) {
            if (!throttle.Due())
                return;
            RunProgress downloading{RunStage::Downloading};
            downloading.percent = static_cast<int>(percent);
            frontEnd_.Progress(downloading);
        });
    if (result.outcome == ToolOutcome::Saved)
        return true;
    if (result.outcome == ToolOutcome::Stopped || Stopped()) {
        outcome.failure = DownloadFailure::Stopped;
    } else {
        outcome.failure = DownloadFailure::Incomplete;
        outcome.reason = result.failure;
    }
    return false;
}

bool DownloadWorker::Transfer(const MediaChoice& choice, DownloadOutcome& outcome) {
    const bool forConversion = convert_;
    HeldFigures figures(frontEnd_);
    MediaTransfer transfer;
    transfer.address = choice.address;
    transfer.request.headers = choice.headers;
    transfer.request.referer = choice.referer;
    transfer.request.cookies = choice.cookies;
    transfer.request.pageCookies = choice.pageCookies;
    transfer.request.userAgent = choice.userAgent;
    transfer.bufferBytes = static_cast<std::size_t>(settings_.bufferBytes);
    transfer.stopFlag = shared_.stop.Flag();
    transfer.limits = environment_.limits;
    transfer.retry = environment_.retry;
    transfer.connections = ConnectionsFromSetting(settings_.connections);
    transfer.chooseTarget = [this, forConversion](std::int64_t) {
        std::string target = Stopped() ? std::string() : WholePath(DownloadTarget(forConversion));
        if (!target.empty())
            frontEnd_.Progress({RunStage::Starting});
        return target;
    };
    if (!forConversion && !Replaces())
        transfer.place = [this](const std::string& part, const std::string& target) {
            return PlaceWithoutReplacing(part, target, SubtitlesBeside());
        };
    // A ".part" kept for later is one the user will find beside the clip,
    // never one in the run's work folder.
    transfer.keepPartOnStop = environment_.keepPartOnStop && !forConversion;
    transfer.resumePart = environment_.resumePart && !forConversion;
    transfer.onProgress = [&figures](std::int64_t written, std::int64_t announced) {
        figures.Update(written, announced);
    };
    transfer.onRetry = [this, &figures](int tryNumber, int tries) {
        figures.Flush();
        RunProgress retrying{RunStage::Retrying};
        retrying.tryNumber = tryNumber;
        retrying.tries = tries;
        frontEnd_.Progress(retrying);
    };

    const TransferResult result = TransferMedia(transfer);
    outcome.httpStatus = result.status;
    outcome.failure = FailureOfTransfer(result.outcome);
    // No target because of Stop is a stop, not a cancelled dialog.
    if (outcome.failure == DownloadFailure::Cancelled && Stopped())
        outcome.failure = DownloadFailure::Stopped;
    if (result.fileCreated) {
        // The last figures, whatever the throttle let through.
        frontEnd_.Progress({RunStage::Downloading, result.written, result.announced});
    }
    if (outcome.failure != DownloadFailure::None)
        return false;
    downloadedPath_ = result.target;
    if (!forConversion)
        outcome.savedPath = result.target;
    return true;
}

void DownloadWorker::Convert(DownloadOutcome& outcome) {
    const std::string& ext = settings_.templateExt;
    // Nothing else writes into the run's folder: the converter starts with
    // no file at its output, as a template without "-y" needs.
    const std::string converted = workFolder_->File("converted." + ext);
    conversionName_ = Title() + "." + ext;
    frontEnd_.Progress({RunStage::Converting});

    ConverterRun run;
    run.arguments = ConverterArguments(settings_.templateArgs, downloadedPath_, converted);
    run.stopFlag = shared_.stop.Flag();
    run.converterProcess = &shared_.converterProcess;
    run.onDuration = [this](std::int32_t seconds) { shared_.mediaDuration = seconds; };
    run.onPercent = [this](int percent) {
        RunProgress converting{RunStage::Converting};
        converting.percent = percent;
        frontEnd_.Progress(converting);
    };
    ConverterResult result = RunConverter(run);
    shared_.mediaDuration = 0;

    // A converter that says it finished but left nothing has failed.
    std::error_code error;
    const auto convertedSize = fs::file_size(Utf8Path(converted), error);
    if (result == ConverterResult::Finished && (error || convertedSize == 0))
        result = ConverterResult::Failed;

    if (result == ConverterResult::Stopped || Stopped()) {
        // Stop ends the conversion, not the clip: the download is complete
        // and is saved as it came. The Stop is answered, so that the save
        // dialog of ask mode opens for it.
        RemoveQuietly(converted);
        shared_.stop.Reset();
        KeepUnconverted(outcome, DownloadFailure::Stopped);
        return;
    }
    if (result == ConverterResult::Failed) {
        RemoveQuietly(converted);
        KeepUnconverted(outcome, DownloadFailure::ConversionFailed);
        return;
    }

    std::string destination;
    if (settings_.saveMode == SaveMode::IntoFolder) {
        destination = FirstFreeName(InSaveFolder(conversionName_), SubtitlesBeside());
    } else {
        destination = frontEnd_.AskSavePath(Text("Save"), conversionName_,
                                            AsciiUpper(ext) + " Файл|*." + ext);
        // A name typed in the dialog with another extension gets the
        // converted file's own after it.
        if (!destination.empty() && !frontEnd_.SavePathIsExact() &&
            !EqualsIgnoreAsciiCase(FileExtension(destination), ext))
            destination += "." + ext;
    }
    destination = WholePath(std::move(destination));
    if (destination.empty()) {
        RemoveQuietly(converted);
        RemoveQuietly(downloadedPath_);
        outcome.failure = DownloadFailure::Cancelled;
        return;
    }
    const std::string placed = Place(converted, destination);
    if (placed.empty()) {
        // The save folder refused the file: the work folder keeps nothing
        // the user would have to find.
        outcome.failure = DownloadFailure::WriteFailed;
        RemoveQuietly(converted);
        RemoveQuietly(downloadedPath_);
        return;
    }
    RemoveQuietly(downloadedPath_);
    outcome.savedPath = placed;
}

void DownloadWorker::KeepUnconverted(DownloadOutcome& outcome, DownloadFailure why) {
    outcome.failure = why;
    // The save dialog that follows is for the download as it came.
    if (why == DownloadFailure::ConversionFailed)
        frontEnd_.Progress({RunStage::KeptUnconverted});
    const std::string target = WholePath(DownloadTarget(false));
    if (target.empty()) {
        RemoveQuietly(downloadedPath_); // the user chose not to keep it
        if (Stopped())
            outcome.failure = DownloadFailure::Stopped;
        return;
    }
    // A path given exactly for the converted file ("-o film.avi") would lie
    // about the download: it takes the download's extension, beside any file
    // of that name.
    if (frontEnd_.SavePathIsExact()) {
        const std::string own = WithOtherExtension(target, extension_);
        if (own != target) {
            outcome.savedPath = PlaceWithoutReplacing(downloadedPath_, own, SubtitlesBeside());
            if (outcome.savedPath.empty()) {
                RemoveQuietly(downloadedPath_);
                outcome.failure = DownloadFailure::WriteFailed;
            }
            return;
        }
    }
    outcome.savedPath = Place(downloadedPath_, target);
    if (outcome.savedPath.empty()) {
        RemoveQuietly(downloadedPath_);
        outcome.failure = DownloadFailure::WriteFailed;
    }
}

void DownloadWorker::Finish(const DownloadOutcome& outcome) {
    frontEnd_.SetBusy(false);
    shared_.stop.Reset();
    RunProgress ended{RunStage::Ended};
    ended.failure = outcome.failure;
    frontEnd_.Progress(ended);
    shared_.mediaExtension = "FLV";
    shared_.directMode = false;
    shared_.chosen = MediaChoice{};
    shared_.chosenTitle.clear();
    shared_.chosenSubtitles.clear();
}

} // namespace tarnix
