/*
 * Downloads an HLS or DASH stream into one MP4 file. The manifest is opened (reusing an answer
 * already fetched when there is one), a choice is picked from the quality text, the choice's plan
 * is built, and its tracks are fetched by FetchStream. The remux runs either beside the fetch
 * through FollowingRemux or afterwards with RemuxTracks, the second also serving as a fallback
 * when the first fails. Between steps the run checks the StopToken, which falls back to a
 * never-stopped token when none is given. Progress passes through ProgressGate so that the figures
 * shown never go backwards. ListStreamChoices shares the manifest step and returns only the
 * choices.
 */
#include "core/stream/stream_download.hpp"

#include "core/convert/convert.hpp"
#include "core/media/manifest_limits.hpp"
#include "core/media/stream_failure.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/stream/fetcher.hpp"
#include "core/stream/follow_remux.hpp"
#include "core/stream/remux.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

namespace tarnix {
namespace {

// Each byte goes through unsigned char, so bytes above 0x7f are never passed to tolower as
// negative values.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Trims only spaces and tabs. An all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "720" or "720p": the height; 0 otherwise.
int HeightOf(std::string_view quality) {
    if (!quality.empty() && (quality.back() == 'p' || quality.back() == 'P'))
        quality.remove_suffix(1);
    // At most five digits, so stoi cannot overflow. "0720p" gives 720, while "p", "1080i" and ""
    // give 0.
    if (quality.empty() || quality.size() > 5 ||
        !std::all_of(quality.begin(), quality.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return 0;
    return std::stoi(std::string(quality));
}

Reason NoSuchQuality(std::string_view quality, const std::vector<StreamChoice>& choices) {
    // The detail holds at most 40 characters of the asked quality. "more" lists every label, for
    // example "1080p, 720p, Audio 128k AAC".
    Reason reason = MakeReason(ReasonCode::NoSuchQuality, std::string(quality.substr(0, 40)));
    for (std::size_t i = 0; i < choices.size(); ++i)
        reason.more += (i > 0 ? ", " : "") + choices[i].label;
    return reason;
}

bool PlainFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

StreamDownloadResult Failed(Reason reason) {
    StreamDownloadResult result;
    result.outcome = StreamDownloadOutcome::Failed;
    result.reason = std::move(reason);
    return result;
}

// A static default, so StopOf can always return a reference that outlives the fetch function
// holding it.
const StopToken kNeverStopped;

const StopToken& StopOf(const StreamDownloadOptions& options) {
    return options.stop != nullptr ? *options.stop : kNeverStopped;
}

bool Stopped(const StreamDownloadOptions& options) {
    return StopOf(options).Requested();
}

// The manifest the reader fetched when there is one, else a fresh copy.
StreamManifest OpenManifest(const std::string& address, const StreamFetch& fetch,
                            const StreamDownloadOptions& options) {
    // An answer whose body exceeds kManifestMaxBytes is not reused; a fresh fetch is made instead,
    // which has its own cap.
    if (options.manifest && options.manifest->body.size() <= kManifestMaxBytes)
        return ReadStreamManifest(*options.manifest, address);
    return OpenStreamManifest(address, fetch);
}

void RemoveTrackFiles(const std::vector<FetchedTrack>& tracks) {
    for (const FetchedTrack& track : tracks)
        RemoveQuietly(track.path);
}

// The fetcher's figures with the plan's estimate in front, never dropping;
// nor does the share done: a larger estimate is taken only as far as it
// keeps the share already shown, the rest of it as the bytes grow.
class ProgressGate {
  public:
    explicit ProgressGate(const StreamDownloadOptions& options) : options_(options) {}

    // Worked example: 50 bytes of 100 are shown (50%), then bytes=60 arrives with total=200. The
    // value kept is 60*100/50=120, so the total becomes 120 and the share stays at 50%. Later,
    // bytes=100 gives 100*120/60=200, and the full estimate of 200 is reached.
    void operator()(std::int64_t bytes, std::int64_t total) {
        if (!options_.onProgress)
            return;
        const std::int64_t before = bytes_;
        bytes_ = std::max(bytes_, bytes);
        // The total is never below the bytes done or the previous total.
        std::int64_t whole = std::max({total_, total, bytes_});
        if (before > 0 && whole > total_) {
            // bytes_ / whole >= before / total_
            const long double keeping = static_cast<long double>(bytes_) *
                                        static_cast<long double>(total_) /
                                        static_cast<long double>(before);
            if (keeping < static_cast<long double>(whole))
                whole = std::max(total_, static_cast<std::int64_t>(keeping));
        }
        total_ = whole;
        options_.onProgress(bytes_, total_);
    }

  private:
    // A reference: the gate must not outlive the options it was made from.
    const StreamDownloadOptions& options_;
    std::int64_t bytes_ = 0;
    std::int64_t total_ = 0;
};

// A manifest's failure; a broken one names the value it could not read.
Reason ManifestReason(StreamFailure failure, const std::string& unreadable) {
    Reason reason = StreamReason(failure);
    if (failure == StreamFailure::NotAManifest)
        reason.detail = unreadable;
    return reason;
}

} // namespace

// Order of tries: trim and lowercase the text; empty or "best" picks the first choice; then an
// exact label match, ignoring case; then a height match. "720P " matches the label "720p". "720"
// with no such label matches the first choice of height 720. Audio choices have height 0, so a
// height never matches them.
std::optional<StreamChoice> PickStreamChoice(const std::vector<StreamChoice>& choices,
                                             std::string_view quality) {
    if (choices.empty())
        return std::nullopt;
    quality = Trim(quality);
    const std::string wanted = Lower(quality);
    if (wanted.empty() || wanted == "best")
        return choices.front();
    for (const StreamChoice& choice : choices)
        if (Lower(choice.label) == wanted)
            return choice;
    if (const int height = HeightOf(wanted); height > 0)
        for (const StreamChoice& choice : choices)
            if (choice.height == height)
                return choice; // the first is the widest of that height
    return std::nullopt;
}

StreamChoiceList ListStreamChoices(const std::string& address,
                                   const StreamDownloadOptions& options) {
    StreamChoiceList list;
    const StreamManifest manifest = OpenManifest(
        address, WebStreamFetch(StopOf(options), options.limits, options.request), options);
    if (manifest.failure != StreamFailure::None)
        list.reason = ManifestReason(manifest.failure, manifest.unreadable);
    else
        list.choices = manifest.choices;
    // Subtitles are copied even when the manifest failed.
    list.subtitles = manifest.subtitles;
    // subtitleGroups runs parallel to choices. Entry i is the subtitle group of choice i's HLS
    // variant. It is empty for DASH, for a media playlist, or when the source is out of range.
    for (const StreamChoice& choice : list.choices)
        list.subtitleGroups.push_back(manifest.kind == ManifestKind::Hls &&
                                              choice.source < manifest.master.variants.size()
                                          ? manifest.master.variants[choice.source].subtitleGroup
                                          : std::string());
    return list;
}

StreamDownloadResult DownloadStream(const std::string& address,
                                    const StreamDownloadOptions& options) {
    // Checks that need no network come first.
    if (options.workFolder.empty())
        return Failed(MakeReason(ReasonCode::NoWorkFolder));
    if (!PlainFileName(options.outputName))
        return Failed(MakeReason(ReasonCode::BadOutputName));
    const auto stopped = [&] {
        StreamDownloadResult result;
        result.outcome = StreamDownloadOutcome::Stopped;
        return result;
    };

    // Every stream ends in a remux: without ffmpeg, nothing is fetched.
    if (FindProgram(kConverterProgram).empty())
        return Failed(MakeReason(ReasonCode::FfmpegMissing));

    const StreamFetch fetch = WebStreamFetch(StopOf(options), options.limits, options.request);
    const StreamManifest manifest = OpenManifest(address, fetch, options);
    // Stop is checked before failure, so a fetch cut short by a stop is reported as Stopped, not
    // as an error.
    if (Stopped(options))
        return stopped();
    if (manifest.failure != StreamFailure::None)
        return Failed(ManifestReason(manifest.failure, manifest.unreadable));
    const auto choice = PickStreamChoice(manifest.choices, options.quality);
    if (!choice)
        return Failed(NoSuchQuality(options.quality, manifest.choices));
    const StreamPlanResult planned = BuildStreamPlan(manifest, *choice, fetch);
    if (Stopped(options))
        return stopped();
    if (planned.failure != StreamFailure::None)
        return Failed(ManifestReason(planned.failure, planned.unreadable.empty()
                                                          ? manifest.unreadable
                                                          : planned.unreadable));
    const StreamPlan& plan = planned.plan;
    // Indexed alongside plan.tracks when the files for the following remux are named below.
    const std::vector<std::string> trackNames = TrackFileNames(plan);
    // The track files and the pipes beside them.
    for (const std::string& name : trackNames)
        if (options.outputName == name ||
            options.outputName == name + std::string(kFollowingPipeSuffix))
            return Failed(MakeReason(ReasonCode::OutputNameTaken));
    const std::string output = options.workFolder + "/" + options.outputName;

    ProgressGate progress(options);
    // The estimate is shown first, so the user sees a total before the first byte arrives.
    if (const std::int64_t estimate = plan.EstimatedBytes(); estimate > 0)
        progress(0, estimate);

    StreamFetchOptions fetchOptions;
    fetchOptions.workFolder = options.workFolder;
    fetchOptions.stopFlag = StopOf(options).Flag();
    fetchOptions.connections = options.connections;
    fetchOptions.limits = options.limits;
    fetchOptions.retry = options.retry;
    fetchOptions.request = options.request;
    fetchOptions.onProgress = [&progress](std::int64_t bytes, std::int64_t total) {
        progress(bytes, total);
    };
    fetchOptions.onRetry = options.onRetry;

    // ffmpeg reads the tracks while they arrive, in order, so that the MP4
    // is done moments after the last fragment.
    std::unique_ptr<FollowingRemux> following;
    if (options.remuxWhileFetching) {
        std::vector<FetchedTrack> tracks;
        for (std::size_t i = 0; i < plan.tracks.size(); ++i)
            tracks.push_back({plan.tracks[i].kind, plan.tracks[i].container,
                              options.workFolder + "/" + trackNames[i], 0});
        following =
            FollowingRemux::Start(tracks, output, StopOf(options).Flag(), options.converterProcess);
        // When Start gives nothing, no writes are reported and the remux happens afterwards from
        // the complete files.
        if (following)
            fetchOptions.onWritten = [&following](std::size_t track, std::int64_t bytes) {
                following->Grown(track, bytes);
            };
    }

    const StreamFetchResult fetched = FetchStream(plan, fetchOptions);
    StreamDownloadResult result;
    result.choice = *choice;
    result.seconds = plan.seconds;
    result.bytes = fetched.bytes;
    if (fetched.outcome != StreamFetchOutcome::Complete) {
        // The fetcher has removed its track files already.
        if (following)
            following->Abandon();
        result.outcome = fetched.outcome == StreamFetchOutcome::Stopped
                             ? StreamDownloadOutcome::Stopped
                             : StreamDownloadOutcome::Failed;
        result.reason = fetched.reason;
        return result;
    }

    // The default outcome is Failed. Without a following remux, this sends the run into
    // RemuxTracks below.
    RemuxResult remuxed;
    if (following) {
        remuxed = following->Finish();
        following.reset();
        // True only when the remux beside the fetch produced the file.
        result.remuxedWhileFetching = remuxed.outcome == RemuxOutcome::Done;
    }
    // Without a remux beside the fetch, or when that one failed (audio that
    // the ADTS filter refuses, say): once more from the complete files.
    if (remuxed.outcome == RemuxOutcome::Failed && !Stopped(options)) {
        RemuxOptions remuxOptions;
        remuxOptions.workFolder = options.workFolder;
        remuxOptions.outputName = options.outputName;
        remuxOptions.stopFlag = StopOf(options).Flag();
        remuxOptions.converterProcess = options.converterProcess;
        remuxed = RemuxTracks(fetched.tracks, remuxOptions);
    }
    // After a complete fetch the track files are removed whatever the remux outcome.
    RemoveTrackFiles(fetched.tracks);
    switch (remuxed.outcome) {
    case RemuxOutcome::Done:
        result.outcome = StreamDownloadOutcome::Done;
        result.output = remuxed.output;
        break;
    case RemuxOutcome::Stopped:
        result.outcome = StreamDownloadOutcome::Stopped;
        break;
    case RemuxOutcome::Failed:
        result.outcome =
            Stopped(options) ? StreamDownloadOutcome::Stopped : StreamDownloadOutcome::Failed;
        result.reason = remuxed.reason;
        break;
    }
    // This also removes a partial file left by a following remux that failed or was stopped.
    if (result.outcome != StreamDownloadOutcome::Done)
        RemoveQuietly(output);
    return result;
}

} // namespace tarnix
