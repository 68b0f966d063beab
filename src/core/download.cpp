#include "core/download.hpp"

#include "core/convert.hpp"
#include "core/files.hpp"
#include "core/http.hpp"
#include "core/lang.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSubtitleTool = "tarnixsubs";
constexpr std::string_view kNoSubtitles = "No";
constexpr std::string_view kSubtitleFilter = "SRT (*.srt)|*.srt";
// The subtitle tool is ended after this long; the download goes on without.
constexpr auto kSubtitleToolLimit = std::chrono::seconds(60);
constexpr std::size_t kSubtitleAnswerLimit = 64 * 1024;
// Shown when the output file has been created, before the first data.
constexpr std::string_view kDownloadStarting = "Статус: Сваляне";
// The status line and progress bar are redrawn at most this often.
constexpr auto kRefreshInterval = std::chrono::milliseconds(50);

std::string Text(std::string_view key) {
    return LangString("Main", key);
}

std::string FileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int Percent(std::int64_t done, std::int64_t total) {
    if (total <= 0)
        return 0;
    const double percent = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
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

// A path is handed to the system as a C string: one that holds a NUL would
// name another file than it says, so it names none.
std::string WholePath(std::string path) {
    if (path.find('\0') != std::string::npos)
        path.clear();
    return path;
}

DownloadFailure FailureOf(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Complete:
        return DownloadFailure::None;
    case TransferOutcome::NotOpened:
        return DownloadFailure::NotOpened;
    case TransferOutcome::Refused:
        return DownloadFailure::Refused;
    case TransferOutcome::Cancelled:
        return DownloadFailure::Cancelled;
    case TransferOutcome::CannotCreate:
        return DownloadFailure::CannotCreate;
    case TransferOutcome::Incomplete:
        return DownloadFailure::Incomplete;
    case TransferOutcome::WriteFailed:
        return DownloadFailure::WriteFailed;
    case TransferOutcome::Stopped:
        return DownloadFailure::Stopped;
    case TransferOutcome::Empty:
        return DownloadFailure::NoData;
    }
    return DownloadFailure::Incomplete;
}

} // namespace

// ---------------------------------------------------------------- helpers

std::string FileExtension(std::string_view path) {
    const std::string name = FileNamePart(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string SubtitlePathFor(std::string_view videoPath) {
    const std::size_t slash = videoPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = videoPath.rfind('.');
    if (dot == std::string_view::npos || dot < nameStart)
        return std::string(videoPath) + ".srt";
    return std::string(videoPath.substr(0, dot)) + ".srt";
}

std::string WithExtension(std::string chosen, std::string_view ext) {
    if (!chosen.empty() && FileExtension(chosen) != ext)
        chosen += "." + std::string(ext);
    return chosen;
}

std::string MediaFilter(std::string_view ext) {
    return AsciiUpper(ext) + " Видео (*." + std::string(ext) + ")|*." + std::string(ext);
}

std::string DownloadingStatus(std::int64_t written, std::int64_t announced) {
    // With no size announced there is no second figure to show.
    const std::string sizes =
        announced > 0 ? SizeText(written) + " / " + SizeText(announced) : SizeText(written);
    return ReplaceAll(Text("Downloading"), "%P", sizes);
}

std::string DownloadOutcome::Describe() const {
    switch (failure) {
    case DownloadFailure::None:
        return "saved " + savedPath;
    case DownloadFailure::NoMedia:
        return "no media found";
    case DownloadFailure::NotOpened:
        return "the media address did not answer";
    case DownloadFailure::Refused:
        return "server refused: " + std::to_string(httpStatus);
    case DownloadFailure::Cancelled:
        return "cancelled";
    case DownloadFailure::CannotCreate:
        return "cannot create the file";
    case DownloadFailure::Incomplete:
        return "transfer incomplete";
    case DownloadFailure::WriteFailed:
        return "cannot write the file (disk full?)";
    case DownloadFailure::Stopped:
        return "stopped";
    case DownloadFailure::ConversionFailed:
        return savedPath.empty() ? "conversion failed"
                                 : "conversion failed, kept the download as " + savedPath;
    case DownloadFailure::NoData:
        return "the server sent no data";
    }
    return "failed";
}

LinkDispatch DispatchLink(std::string_view link, const SiteHosts& hosts, const HttpLimits& limits) {
    LinkDispatch dispatch;
    const LinkSite site = MatchLink(link, hosts);
    dispatch.action = site.action;
    dispatch.kind = site.kind;
    if (site.action == LinkAction::ChooseQuality) {
        const std::string formatMap = FetchFormatMap(link, limits);
        if (formatMap.empty())
            dispatch.action = LinkAction::Ignore;
        else
            dispatch.qualities = ReadFormatMap(formatMap);
    }
    return dispatch;
}

// ---------------------------------------------------------------- worker

DownloadWorker::DownloadWorker(SharedState& shared, Settings settings, DownloadFrontEnd& frontEnd,
                               DownloadEnvironment environment)
    : shared_(shared), settings_(std::move(settings)), frontEnd_(frontEnd),
      environment_(std::move(environment)) {}

HttpLimits DownloadWorker::PageLimits() const {
    HttpLimits limits = environment_.limits;
    limits.stopFlag = &shared_.stopFlag;
    return limits;
}

std::string DownloadWorker::Title() {
    return FileStem(ClipTitle(link_, shared_.directMode, kind_, PageLimits()));
}

std::string DownloadWorker::DownloadTarget(bool forConversion) {
    if (forConversion)
        return WorkFile("temp." + extension_);
    if (settings_.saveMode == 1)
        return settings_.saveFolder + Title() + "." + extension_;
    const std::string title = Title();
    // Stop during the title's page: no dialog opens after it.
    if (Stopped())
        return {};
    const std::string chosen = frontEnd_.AskSavePath(Text("Save"), title, MediaFilter(extension_));
    return frontEnd_.SavePathIsExact() ? chosen : WithExtension(chosen, extension_);
}

std::string DownloadWorker::WorkFile(std::string_view name) const {
    return runFolder_ + "/" + std::string(name);
}

bool DownloadWorker::MakeRunFolder() {
    // A hidden folder of this run's own with a random name: neither a clip's
    // title nor a second run at the same time can ever meet its work files.
    const fs::path parent =
        environment_.workFolder.empty() ? fs::path(".") : environment_.workFolder;
    runFolder_ = MakeUniqueFolder(parent, ".tarnix-");
    return !runFolder_.empty();
}

void DownloadWorker::RemoveRunFolder() {
    // Only an empty folder goes: a converted file kept after a failed move
    // stays where the user was told it is.
    if (!runFolder_.empty())
        RemoveEmptyFolder(runFolder_);
    runFolder_.clear();
}

DownloadOutcome DownloadWorker::Run(const std::string& link, SiteKind kind) {
    link_ = link;
    kind_ = kind;
    extension_ = shared_.mediaExtension;
    downloadedPath_.clear();
    conversionName_.clear();
    runFolder_.clear();
    DownloadOutcome outcome;

    frontEnd_.SetStatus(Text("Preparing"));
    std::string mediaUrl;
    if (shared_.directMode) {
        mediaUrl = shared_.chosenMediaUrl;
    } else if (auto found = FindMediaAddress(kind, link, environment_.hosts, PageLimits())) {
        mediaUrl = std::move(*found);
    }
    const bool forConversion = settings_.conversionEnabled != 0;
    if (Stopped()) {
        outcome.failure = DownloadFailure::Stopped;
    } else if (LinkHost(mediaUrl).empty()) {
        // An address without a host ("http://" from an answer without one) is no media.
        outcome.failure = DownloadFailure::NoMedia;
    } else if (forConversion && !MakeRunFolder()) {
        outcome.failure = DownloadFailure::CannotCreate;
    } else if (Transfer(mediaUrl, outcome)) {
        if (settings_.conversionEnabled != 0) {
            if (Stopped()) {
                // Stopped between the transfer and the conversion: the work
                // file goes, as it would during the conversion.
                RemoveQuietly(downloadedPath_);
                outcome.failure = DownloadFailure::Stopped;
            } else {
                Convert(outcome);
            }
        }
        // A file already saved stays saved; Stop only skips the subtitles.
        if (outcome.failure != DownloadFailure::Stopped && !outcome.savedPath.empty() &&
            settings_.subtitleMode != 2 && !Stopped())
            FetchSubtitles(outcome);
    }
    RemoveRunFolder();
    Finish(outcome);
    return outcome;
}

bool DownloadWorker::Transfer(const std::string& mediaUrl, DownloadOutcome& outcome) {
    const bool forConversion = settings_.conversionEnabled != 0;
    Throttle throttle;
    MediaTransfer transfer;
    transfer.address = mediaUrl;
    transfer.bufferBytes = static_cast<std::size_t>(settings_.bufferBytes);
    transfer.stopFlag = &shared_.stopFlag;
    transfer.limits = environment_.limits;
    transfer.retry = environment_.retry;
    transfer.connections = ConnectionsFromSetting(settings_.connections);
    transfer.chooseTarget = [this, forConversion](std::int64_t) {
        std::string target = Stopped() ? std::string() : WholePath(DownloadTarget(forConversion));
        if (!target.empty())
            frontEnd_.SetStatus(std::string(kDownloadStarting));
        return target;
    };
    transfer.onProgress = [this, &throttle](std::int64_t written, std::int64_t announced) {
        if (!throttle.Due())
            return;
        frontEnd_.TransferProgress(written, announced);
        frontEnd_.SetStatus(DownloadingStatus(written, announced));
        frontEnd_.DrawProgress(Percent(written, announced), false);
    };
    transfer.onRetry = [this](int tryNumber, int tries) {
        frontEnd_.SetStatus(ReplaceAll(Text("Retrying"), "%N",
                                       std::to_string(tryNumber) + "/" + std::to_string(tries)));
    };

    const TransferResult result = TransferMedia(transfer);
    outcome.httpStatus = result.status;
    outcome.failure = FailureOf(result.outcome);
    // No target because of Stop is a stop, not a cancelled dialog.
    if (outcome.failure == DownloadFailure::Cancelled && Stopped())
        outcome.failure = DownloadFailure::Stopped;
    if (result.fileCreated) {
        // The last figures, whatever the throttle let through.
        frontEnd_.TransferProgress(result.written, result.announced);
        frontEnd_.SetStatus(DownloadingStatus(result.written, result.announced));
        frontEnd_.DrawProgress(Percent(result.written, result.announced), false);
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
    const std::string converted = WorkFile("converted." + ext);
    conversionName_ = Title() + "." + ext;
    frontEnd_.SetStatus(Text("Converting"));
    frontEnd_.DrawProgress(0, false);

    ConverterRun run;
    run.arguments = ConverterArguments(settings_.templateArgs, downloadedPath_, converted);
    run.stopFlag = &shared_.stopFlag;
    run.converterProcess = &shared_.converterProcess;
    run.onDuration = [this](std::int32_t seconds) { shared_.mediaDuration = seconds; };
    run.onPercent = [this](int percent) { frontEnd_.DrawProgress(percent, false); };
    ConverterResult result = RunConverter(run);
    shared_.mediaDuration = 0;

    // A converter that says it finished but left nothing has failed.
    std::error_code error;
    const auto convertedSize = fs::file_size(Utf8Path(converted), error);
    if (result == ConverterResult::Finished && (error || convertedSize == 0))
        result = ConverterResult::Failed;

    if (result == ConverterResult::Stopped || Stopped()) {
        RemoveQuietly(converted);
        RemoveQuietly(downloadedPath_);
        outcome.failure = DownloadFailure::Stopped;
        return;
    }
    if (result == ConverterResult::Failed) {
        RemoveQuietly(converted);
        KeepUnconverted(outcome);
        return;
    }

    std::string destination;
    if (settings_.saveMode == 1)
        destination = settings_.saveFolder + conversionName_;
    else
        destination =
            frontEnd_.AskSavePath(Text("Save"), conversionName_, AsciiUpper(ext) + " Файл");
    destination = WholePath(std::move(destination));
    if (destination.empty()) {
        RemoveQuietly(converted);
        RemoveQuietly(downloadedPath_);
        outcome.failure = DownloadFailure::Cancelled;
        return;
    }
    if (!MoveFileReplacing(converted, destination)) {
        // The converted file stays where it is; nothing is lost.
        outcome.failure = DownloadFailure::WriteFailed;
        outcome.savedPath = converted;
        RemoveQuietly(downloadedPath_);
        return;
    }
    RemoveQuietly(downloadedPath_);
    outcome.savedPath = destination;
}

void DownloadWorker::KeepUnconverted(DownloadOutcome& outcome) {
    outcome.failure = DownloadFailure::ConversionFailed;
    const std::string target = WholePath(DownloadTarget(false));
    if (target.empty()) {
        RemoveQuietly(downloadedPath_); // the user chose not to keep it
        if (Stopped())
            outcome.failure = DownloadFailure::Stopped;
        return;
    }
    if (MoveFileReplacing(downloadedPath_, target)) {
        outcome.savedPath = target;
    } else {
        outcome.savedPath = downloadedPath_;
    }
}

void DownloadWorker::FetchSubtitles(DownloadOutcome& outcome) {
    const std::string tool = FindProgram(kSubtitleTool);
    if (tool.empty())
        return;
    auto child = ChildProcess::Start({tool, link_}, {"", ChildInput::DevNull, true});
    if (!child)
        return;
    // The tool is waited for as long as the user lets it and no longer than
    // its time limit; a tool that is ended leaves no subtitles.
    const auto deadline = std::chrono::steady_clock::now() + kSubtitleToolLimit;
    std::string output;
    bool open = true;
    while (open && !Stopped() && std::chrono::steady_clock::now() < deadline) {
        open = child->ReadSome(output, 100);
        if (output.size() > kSubtitleAnswerLimit)
            output.resize(kSubtitleAnswerLimit);
    }
    const std::string answer = DecodeText(output, TextEncoding::Ansi);
    // The answer names a file the tool wrote into the current folder: a
    // plain name of printable characters, nothing that leads elsewhere.
    const bool plainName = !answer.empty() && answer.find('/') == std::string::npos &&
                           answer.front() != '.' && answer.ends_with(".srt") &&
                           PrintableText(answer) == answer;
    if (open) {
        child->Terminate(true);
        child->Wait();
        if (plainName)
            RemoveQuietly(answer);
        return;
    }
    child->Wait();
    if (answer == kNoSubtitles || !plainName)
        return;
    if (Stopped()) {
        RemoveQuietly(answer);
        return;
    }

    frontEnd_.SetStatus(Text("Subtitles"));
    std::string destination;
    if (settings_.subtitleMode == 0) {
        destination = SubtitlePathFor(outcome.savedPath);
    } else {
        // The dialog opens beside the video, with its name.
        destination = WholePath(frontEnd_.AskSavePath(
            Text("Save"), SubtitlePathFor(outcome.savedPath), std::string(kSubtitleFilter)));
        if (destination.empty()) {
            RemoveQuietly(answer);
            return;
        }
    }
    if (MoveFileReplacing(answer, destination))
        outcome.subtitlePath = destination;
    else
        RemoveQuietly(answer); // the tool's work file never piles up here
}

void DownloadWorker::Finish(const DownloadOutcome& outcome) {
    const bool quiet = outcome.failure == DownloadFailure::None ||
                       outcome.failure == DownloadFailure::Stopped ||
                       outcome.failure == DownloadFailure::Cancelled;
    frontEnd_.SetBusy(false);
    shared_.stopFlag = 0;
    frontEnd_.DrawProgress(0, true);
    frontEnd_.SetStatus(Text(quiet ? "Idle" : "Failed"));
    shared_.mediaExtension = "FLV";
    shared_.directMode = false;
}

} // namespace tarnix
