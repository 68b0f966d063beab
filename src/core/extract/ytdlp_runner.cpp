/*
 * Runs yt-dlp as a child process, either to describe a link or to download one of its formats,
 * reading its output in 100 ms polls while honouring the stop flag, a time limit and an output
 * cap. ReadWithYtDlp and DownloadWithYtDlp both call FindUsableYtDlp first, which checks that the
 * program exists, starts and reports an accepted version; only then does the real run begin. A
 * description is read from the output's JSON line. A download's output is parsed line by line for
 * progress percentages, and its failures become Reasons taken from the output's tail.
 */
#include "core/extract/ytdlp_runner.hpp"

#include "core/net/url.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/text/text.hpp"

#include <chrono>
#include <thread>

namespace tarnix {
namespace {

// The outcome of one child run; status stays -1 when the child never started.
struct ChildRun {
    bool started = false;
    bool stopped = false;
    bool timedOut = false;
    int status = -1;
    std::string output;
};

bool StopRequested(const YtDlpRunOptions& options) {
    return options.stopFlag != nullptr && options.stopFlag->load() != 0;
}

// Runs a child to its end, to Stop or to the time limit, its output kept up
// to the limit (its start, or with `keepTail` its end); `onOutput` sees each
// new piece.
ChildRun RunChild(const std::vector<std::string>& argv, const YtDlpRunOptions& options,
                  const std::function<void(std::string_view)>& onOutput = {},
                  bool keepTail = false) {
    ChildRun run;
    auto child = ChildProcess::Start(argv, {"", ChildInput::DevNull, true});
    // A child that cannot start leaves started false, which the callers report as ToolCannotStart.
    if (!child)
        return run;
    run.started = true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimitSeconds);
    bool open = true;
    std::string piece;
    while (open) {
        if (StopRequested(options)) {
            run.stopped = true;
            break;
        }
        if (options.timeLimitSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            run.timedOut = true;
            break;
        }
        piece.clear();
        // Each ReadSome call is given 100, so Stop and the deadline are checked again between
        // waits even while the child is silent; it returns false once the output has ended.
        open = child->ReadSome(piece, 100);
        if (onOutput && !piece.empty())
            onOutput(piece);
        run.output += piece;
        // Trimming after each piece keeps memory bounded: with a limit of 4096 and 5000 bytes
        // read, keepTail drops the first 904 bytes, and otherwise the last 904 are dropped.
        if (run.output.size() > options.outputLimit) {
            if (keepTail)
                run.output.erase(0, run.output.size() - options.outputLimit);
            else
                run.output.resize(options.outputLimit);
        }
    }
    // If open is still true, the loop left on Stop or time-out. The child is asked to end, given
    // up to 20 waits of 50 ms, and then Terminate(true) is called.
    if (open) {
        child->Terminate();
        for (int i = 0; i < 20 && !child->TryWait(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        child->Terminate(true);
    }
    // Wait collects the child's status in every case, including after a stop or a time-out.
    run.status = child->Wait();
    return run;
}

std::string ProgramOf(const YtDlpRunOptions& options) {
    // An explicit program wins; otherwise FindProgram looks it up, and an empty result counts as
    // missing.
    return options.program.empty() ? FindProgram(kYtDlpProgram) : options.program;
}

} // namespace

std::string FindUsableYtDlp(const YtDlpRunOptions& options, Reason& failure) {
    const std::string program = ProgramOf(options);
    if (program.empty()) {
        failure = MakeReason(ReasonCode::ToolMissing);
        return {};
    }
    // The version check gets its own short limits but keeps the caller's stop flag.
    YtDlpRunOptions quick = options;
    quick.timeLimitSeconds = 30;
    quick.outputLimit = 4096;
    const ChildRun run = RunChild({program, "--version"}, quick);
    if (!run.started) {
        failure = MakeReason(ReasonCode::ToolCannotStart);
        return {};
    }
    if (run.stopped) {
        failure = MakeReason(ReasonCode::Stopped);
        return {};
    }
    // A non-zero status and a version that is not accepted both count as too old; the reason
    // carries the first output line, trimmed, cut by CutAtCharacter at 40 and made printable.
    if (run.status != 0 || !YtDlpVersionAccepted(run.output)) {
        const std::string version = PrintableText(
            CutAtCharacter(TrimSpaces(run.output.substr(0, run.output.find('\n'))), 40));
        failure = MakeReason(ReasonCode::ToolTooOld, version);
        return {};
    }
    return program;
}

LinkReading ReadWithYtDlp(std::string_view link, const YtDlpRunOptions& options) {
    // Links that are not web addresses are refused before any program is looked for.
    if (!IsWebAddress(link))
        return FailedReading(MakeReason(ReasonCode::ToolWebOnly));
    Reason failure;
    const std::string program = FindUsableYtDlp(options, failure);
    if (program.empty())
        return FailedReading(failure);
    const ChildRun run = RunChild(YtDlpDescribeArguments(program, link), options);
    // A killed child's status means nothing, so stop and time-out are checked before the status.
    if (run.stopped)
        return FailedReading(MakeReason(ReasonCode::Stopped));
    if (run.timedOut)
        return FailedReading(MakeReason(ReasonCode::ToolTimedOut));
    if (run.status != 0) {
        return FailedReading(YtDlpFailureOfOutput(run.output));
    }
    // Its answer is one line of JSON; anything it said besides stands apart.
    std::string_view output = run.output;
    std::string_view answer;
    // The last line that starts with "{" is taken: "WARNING: x\n{...}\n" gives the second line.
    // With no such line, an empty answer goes to ReadYtDlpJson.
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        if (line.starts_with("{"))
            answer = line;
        if (end == std::string_view::npos)
            break;
        output.remove_prefix(end + 1);
    }
    return ReadYtDlpJson(answer);
}

ToolResult DownloadWithYtDlp(std::string_view link, std::string_view formatId,
                             std::string_view outputPath, const YtDlpRunOptions& options,
                             const std::function<void(double percent)>& onPercent) {
    ToolResult result;
    // Missing inputs fail at once with ToolSavedNothing, without looking for the program.
    if (!IsWebAddress(link) || formatId.empty() || outputPath.empty()) {
        result.failure = MakeReason(ReasonCode::ToolSavedNothing);
        return result;
    }
    const std::string program = FindUsableYtDlp(options, result.failure);
    if (program.empty())
        return result;
    std::string pending; // a line not yet ended
    // Output arrives in pieces that can split a line. Each line ended by \r or \n is parsed for
    // progress, and the unfinished rest waits in pending, so the pieces "[download]  4" and
    // "2.0%\r" are joined into one line.
    const auto onOutput = [&](std::string_view piece) {
        pending += piece;
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find_first_of("\r\n", start)) != std::string::npos;
             start = end + 1) {
            const auto percent =
                YtDlpProgressOfLine(std::string_view(pending).substr(start, end - start));
            if (percent && onPercent)
                onPercent(*percent);
        }
        pending.erase(0, start);
        if (pending.size() > 4096)
            pending.clear(); // no progress line is that long
    };
    YtDlpRunOptions run = options;
    run.outputLimit = 64 * 1024; // only the end matters: the reason of a failure
    const std::string path(outputPath);
    const ChildRun child =
        RunChild(YtDlpDownloadArguments(program, link, formatId, outputPath), run, onOutput, true);
    // Success needs a clean exit and a file at the path; a zero status with no file still counts
    // as a failure.
    if (child.status == 0 && !child.stopped && !child.timedOut && IsRegularFile(path)) {
        result.outcome = ToolOutcome::Saved;
        return result;
    }
    // On every failure, leftovers named after the path with ".part" and ".ytdl" are removed.
    RemoveQuietly(path + ".part");
    RemoveQuietly(path + ".ytdl");
    if (child.stopped) {
        // After a stop the output file is removed too, and the outcome is Stopped instead of a
        // reason read from the output.
        RemoveQuietly(path);
        result.outcome = ToolOutcome::Stopped;
        result.failure = MakeReason(ReasonCode::Stopped);
        return result;
    }
    RemoveQuietly(path);
    // A time-out is reported before a start failure; otherwise the reason is read from the kept
    // tail of yt-dlp's output.
    result.failure = child.timedOut   ? MakeReason(ReasonCode::ToolTimedOut)
                     : !child.started ? MakeReason(ReasonCode::ToolCannotStart)
                                      : YtDlpFailureOfOutput(child.output);
    return result;
}

} // namespace tarnix
