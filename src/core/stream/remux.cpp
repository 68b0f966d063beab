/*
 * Copies fetched tracks into one MP4 with ffmpeg, without re-encoding. RemuxTracks checks its
 * input, builds the command line with RemuxArguments and hands it to RunFfmpeg. RunFfmpeg reads
 * ffmpeg's output until the pipe closes or a stop is asked for, reports positions, and keeps a
 * tail of the output that LastFfmpegMessage turns into the failure's reason. When ADTS audio is
 * present and ffmpeg rejects the bitstream filter, the run is repeated once without the filter.
 * Any result other than Done leaves no output file.
 */
#include "core/stream/remux.hpp"

#include "core/convert/convert.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tarnix {
namespace {

// What ffmpeg said last, kept for the failure's reason.
constexpr std::size_t kOutputTail = 4096;

// Counts only audio or muxed tracks in MPEG-TS or raw AAC. A video-only "ts" track never adds the
// ADTS filter.
bool CarriesAdts(const FetchedTrack& track) {
    return track.kind != TrackKind::Video && (track.container == "ts" || track.container == "aac");
}

// "file:" keeps a path from being read as an option or another protocol.
std::string FileArgument(const std::string& path) {
    return "file:" + path;
}

// The result of one ffmpeg run. By default it is Failed with an empty reason; a Stopped run also
// keeps the reason empty.
struct Run {
    RemuxOutcome outcome = RemuxOutcome::Failed;
    Reason reason;
};

Run RunFfmpeg(const std::vector<std::string>& arguments, const RemuxOptions& options) {
    std::vector<std::string> argv{std::string(kConverterProgram)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto ffmpeg = ChildProcess::Start(argv);
    if (!ffmpeg)
        return {RemuxOutcome::Failed, MakeReason(ReasonCode::FfmpegCannotStart)};
    // The process id is published so that other code can kill ffmpeg at exit. It is reset to 0
    // once the process has been waited for.
    if (options.converterProcess)
        options.converterProcess->store(ffmpeg->pid());
    const auto stopped = [&options] { return options.stopFlag && options.stopFlag->load() != 0; };
    ProgressReader progress;
    std::string tail;
    bool open = true;
    while (open && !stopped()) {
        std::string output;
        open = ffmpeg->ReadSome(output, 100);
        if (const auto seconds = progress.Feed(output); seconds && options.onPosition)
            options.onPosition(*seconds);
        tail += output;
        // The tail may grow to 8192 bytes before it is cut back to its last 4096, so trimming
        // happens rarely rather than on every read. For example, 8200 bytes lose their first 4104.
        if (tail.size() > 2 * kOutputTail)
            tail.erase(0, tail.size() - kOutputTail);
    }
    Run run;
    if (stopped()) {
        // First a polite termination, then up to ten 50 ms checks (about half a second) for ffmpeg
        // to exit, then a forced kill. The final Wait reaps the process either way.
        ffmpeg->Terminate();
        // A moment to end by itself before it is killed.
        for (int i = 0; i < 10 && !ffmpeg->TryWait(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ffmpeg->Terminate(true);
        ffmpeg->Wait();
        run.outcome = RemuxOutcome::Stopped;
    } else {
        const int status = ffmpeg->Wait();
        run.outcome = status == 0 ? RemuxOutcome::Done : RemuxOutcome::Failed;
        if (status != 0) {
            run.reason = MakeReason(ReasonCode::FfmpegFailed, LastFfmpegMessage(tail));
            run.reason.status = status;
        }
    }
    if (options.converterProcess)
        options.converterProcess->store(0);
    return run;
}

} // namespace

// Splits on both \r and \n, because -stats rewrites its progress line with \r. The empty piece
// between "\r\n" and any blank line is skipped. Lines containing "time=" are progress lines and
// are skipped too.
std::string LastFfmpegMessage(const std::string& output) {
    std::string last;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string::npos &&
            line.find("time=") == std::string::npos)
            last = line;
        start = end + 1;
    }
    std::string clean;
    for (const char c : last) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f)
            clean += c;
    }
    if (clean.size() > 200)
        clean.resize(200);
    return clean;
}

std::vector<std::string> RemuxArguments(const std::vector<FetchedTrack>& tracks,
                                        const std::string& output, bool adtsFilter) {
    // -nostdin keeps ffmpeg off the terminal. "-loglevel error" together with -stats limits the
    // output to errors and the progress lines that ProgressReader parses.
    std::vector<std::string> args{"-hide_banner", "-nostdin", "-loglevel", "error", "-stats", "-y"};
    for (const FetchedTrack& track : tracks) {
        args.push_back("-i");
        args.push_back(FileArgument(track.path));
    }
    // With one input no -map is given, and ffmpeg's default selection applies. With a video track
    // 0 and an audio track 1 this adds "-map 0:v -map 1:a".
    if (tracks.size() > 1) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const std::string input = std::to_string(i);
            // Optional maps ("?"): a muxed track may lack either kind.
            if (tracks[i].kind != TrackKind::Audio)
                args.insert(
                    args.end(),
                    {"-map", input + ":v" + (tracks[i].kind == TrackKind::Muxed ? "?" : "")});
            if (tracks[i].kind != TrackKind::Video)
                args.insert(
                    args.end(),
                    {"-map", input + ":a" + (tracks[i].kind == TrackKind::Muxed ? "?" : "")});
        }
    }
    args.insert(args.end(), {"-c", "copy"});
    // The filter is added only when the caller allows it and at least one track carries ADTS.
    if (adtsFilter && std::any_of(tracks.begin(), tracks.end(), CarriesAdts))
        args.insert(args.end(), {"-bsf:a", "aac_adtstoasc"});
    // The format is forced because the output name need not end in ".mp4".
    args.insert(args.end(), {"-f", "mp4", FileArgument(output)});
    return args;
}

RemuxResult RemuxTracks(const std::vector<FetchedTrack>& tracks, const RemuxOptions& options) {
    RemuxResult result;
    if (tracks.empty()) {
        result.reason = MakeReason(ReasonCode::NothingToRemux);
        return result;
    }
    // The name must be a plain file name, so the output stays inside workFolder.
    if (options.outputName.empty() || options.outputName.find('/') != std::string::npos ||
        options.outputName == "." || options.outputName == "..") {
        result.reason = MakeReason(ReasonCode::BadOutputName);
        return result;
    }
    if (FindProgram(kConverterProgram).empty()) {
        result.reason = MakeReason(ReasonCode::FfmpegMissing);
        return result;
    }
    const std::string output = options.workFolder + "/" + options.outputName;
    const bool adts = std::any_of(tracks.begin(), tracks.end(), CarriesAdts);
    Run run = RunFfmpeg(RemuxArguments(tracks, output), options);
    // An ADTS filter refused by the audio (MP3 in MPEG-TS, say): once more
    // without it.
    if (run.outcome == RemuxOutcome::Failed && adts &&
        run.reason.detail.find("bitstream filter") != std::string::npos) {
        // Removes what the first run may have left before the retry writes to the same path.
        RemoveQuietly(output);
        run = RunFfmpeg(RemuxArguments(tracks, output, false), options);
    }
    result.outcome = run.outcome;
    // An exit status of 0 with a missing or empty file still counts as a failure.
    if (run.outcome == RemuxOutcome::Done && !IsFileWithData(output)) {
        result.outcome = RemuxOutcome::Failed;
        run.reason = MakeReason(ReasonCode::FfmpegLeftNothing);
    }
    if (result.outcome != RemuxOutcome::Done) {
        RemoveQuietly(output);
        result.reason = run.reason;
        return result;
    }
    result.output = output;
    return result;
}

} // namespace tarnix
