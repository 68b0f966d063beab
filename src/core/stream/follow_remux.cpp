#include "core/stream/follow_remux.hpp"

#include "core/convert/convert.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnix {
namespace {

// One read of a track's file and one write into its pipe.
constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;
// What ffmpeg said last, kept for the failure's reason.
constexpr std::size_t kOutputTail = 4096;
constexpr auto kPollEvery = std::chrono::milliseconds(20);

// ffmpeg's name of a track's container; empty lets ffmpeg guess.
std::string InputFormat(const std::string& container) {
    if (container == "ts")
        return "mpegts";
    if (container == "mp4")
        return "mp4";
    if (container == "aac")
        return "aac";
    return "";
}

} // namespace

struct FollowingRemux::State {
    struct Input {
        std::string path;           // the track's file
        std::string pipe;           // the named pipe ffmpeg reads it from
        std::int64_t available = 0; // final bytes in the file
        std::int64_t fed = 0;       // bytes handed to ffmpeg
        bool failed = false;        // ffmpeg stopped taking it, or the file could not be read
        bool done = false;          // its feeder has ended
        std::thread feeder;
    };

    std::string output;
    const std::atomic<int>* stopFlag = nullptr;
    std::atomic<pid_t>* converterProcess = nullptr;
    std::optional<ChildProcess> ffmpeg;
    std::vector<Input> inputs;

    std::mutex mutex;
    std::condition_variable changed;
    bool complete = false; // the files will not grow any more
    bool abandoned = false;
    bool ffmpegEnded = false; // its output has ended: it takes no more input
    std::string tail;         // ffmpeg's last words
    std::thread reader;

    bool Stopped() const { return stopFlag && stopFlag->load() != 0; }

    // Opens the pipe once ffmpeg has opened it for reading; -1 when the
    // remux is abandoned or ffmpeg has ended first.
    int OpenPipe(const Input& input) {
        while (true) {
            bool noReaderYet = false;
            const int fd = OpenFilePipeForWriting(input.pipe, &noReaderYet);
            if (fd >= 0)
                return fd;
            if (!noReaderYet)
                return -1;
            std::unique_lock lock(mutex);
            if (changed.wait_for(lock, kPollEvery, [this] { return abandoned || ffmpegEnded; }))
                return -1;
        }
    }

    // Hands a track's file to ffmpeg as it grows, and ends its pipe at the
    // end.
    void Feed(Input& input) {
        // A write into a pipe whose reader died must fail, not end the program.
        KeepBrokenPipesFromEndingThread();

        const int pipe = OpenPipe(input);
        int file = -1;
        bool failed = pipe < 0;
        std::string buffer(kChunkBytes, '\0');
        std::int64_t fed = 0;
        while (!failed) {
            std::int64_t until = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return abandoned || complete || input.available > fed; });
                if (abandoned || (complete && input.available <= fed))
                    break;
                until = input.available;
            }
            if (file < 0 && (file = OpenFileForReading(input.path)) < 0) {
                failed = true;
                break;
            }
            while (fed < until) {
                const auto want = static_cast<std::size_t>(
                    std::min<std::int64_t>(until - fed, static_cast<std::int64_t>(buffer.size())));
                const std::ptrdiff_t n = ReadFromFileAt(file, buffer.data(), want, fed);
                if (n <= 0 ||
                    !WriteAll(pipe, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
                    failed = true;
                    break;
                }
                fed += n;
            }
        }
        if (file >= 0)
            CloseFile(file);
        if (pipe >= 0)
            CloseFile(pipe);
        {
            std::lock_guard lock(mutex);
            input.fed = fed;
            input.failed = failed;
            input.done = true;
        }
        changed.notify_all();
    }

    // Keeps ffmpeg's output pipe from filling up, and its last words.
    void Read() {
        std::string chunk;
        while (ffmpeg->ReadSome(chunk, -1)) {
            std::lock_guard lock(mutex);
            tail += chunk;
            if (tail.size() > 2 * kOutputTail)
                tail.erase(0, tail.size() - kOutputTail);
            chunk.clear();
        }
        {
            std::lock_guard lock(mutex);
            ffmpegEnded = true;
        }
        changed.notify_all();
    }

    bool AllFed() const {
        return std::all_of(inputs.begin(), inputs.end(),
                           [](const Input& input) { return input.done; });
    }

    void RemovePipes() {
        for (const Input& input : inputs)
            RemoveQuietly(input.pipe);
    }
};

std::vector<std::string> FollowingRemuxArguments(const std::vector<FetchedTrack>& tracks,
                                                 const std::vector<std::string>& pipes,
                                                 const std::string& output) {
    std::vector<FetchedTrack> piped = tracks;
    for (std::size_t i = 0; i < piped.size() && i < pipes.size(); ++i)
        piped[i].path = pipes[i];
    std::vector<std::string> args = RemuxArguments(piped, output);
    std::size_t input = 0;
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it != "-i" || input >= piped.size())
            continue;
        const std::string format = InputFormat(piped[input++].container);
        if (!format.empty())
            it = args.insert(it, {"-f", format}) + 2;
    }
    return args;
}

FollowingRemux::FollowingRemux(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<FollowingRemux> FollowingRemux::Start(const std::vector<FetchedTrack>& tracks,
                                                      const std::string& output,
                                                      const std::atomic<int>* stopFlag,
                                                      std::atomic<pid_t>* converterProcess) {
    if (tracks.empty() || FindProgram(kConverterProgram).empty())
        return nullptr;
    auto state = std::make_unique<State>();
    state->output = output;
    state->stopFlag = stopFlag;
    state->converterProcess = converterProcess;
    state->inputs = std::vector<State::Input>(tracks.size());
    std::vector<std::string> pipes;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        State::Input& input = state->inputs[i];
        input.path = tracks[i].path;
        input.pipe = tracks[i].path + std::string(kFollowingPipeSuffix);
        // Without pipes in the file system (Windows) nothing is started:
        // the tracks are remuxed once their files are complete.
        if (!MakeFilePipe(input.pipe)) {
            state->RemovePipes();
            return nullptr;
        }
        pipes.push_back(input.pipe);
    }
    std::vector<std::string> argv{std::string(kConverterProgram)};
    const auto arguments = FollowingRemuxArguments(tracks, pipes, output);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    state->ffmpeg = ChildProcess::Start(argv);
    if (!state->ffmpeg) {
        state->RemovePipes();
        return nullptr;
    }
    if (converterProcess)
        converterProcess->store(state->ffmpeg->pid());
    State* s = state.get();
    for (State::Input& input : state->inputs)
        input.feeder = std::thread([s, &input] { s->Feed(input); });
    state->reader = std::thread([s] { s->Read(); });
    return std::unique_ptr<FollowingRemux>(new FollowingRemux(std::move(state)));
}

FollowingRemux::~FollowingRemux() {
    if (!ended_)
        Abandon();
}

void FollowingRemux::Grown(std::size_t track, std::int64_t bytes) {
    if (track >= state_->inputs.size())
        return;
    {
        std::lock_guard lock(state_->mutex);
        auto& available = state_->inputs[track].available;
        available = std::max(available, bytes);
    }
    state_->changed.notify_all();
}

void FollowingRemux::Join() {
    for (State::Input& input : state_->inputs)
        if (input.feeder.joinable())
            input.feeder.join();
    if (state_->reader.joinable())
        state_->reader.join();
    state_->RemovePipes();
    if (state_->converterProcess)
        state_->converterProcess->store(0);
}

RemuxResult FollowingRemux::Finish() {
    RemuxResult result;
    if (ended_) {
        result.reason = MakeReason(ReasonCode::RemuxEnded);
        return result;
    }
    {
        std::unique_lock lock(state_->mutex);
        state_->complete = true;
        state_->changed.notify_all();
        // ffmpeg may still be catching up: Stop is looked at meanwhile.
        while (!state_->AllFed()) {
            if (state_->Stopped()) {
                lock.unlock();
                Abandon();
                result.outcome = RemuxOutcome::Stopped;
                return result;
            }
            state_->changed.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    ended_ = true;
    Join();
    const int status = state_->ffmpeg->Wait();
    const bool fedAll = std::none_of(state_->inputs.begin(), state_->inputs.end(),
                                     [](const State::Input& input) { return input.failed; });
    if (status == 0 && fedAll && IsFileWithData(state_->output)) {
        result.outcome = RemuxOutcome::Done;
        result.output = state_->output;
        return result;
    }
    RemoveQuietly(state_->output);
    if (status != 0) {
        result.reason = MakeReason(ReasonCode::FfmpegFailed, LastFfmpegMessage(state_->tail));
        result.reason.status = status;
    } else {
        result.reason =
            MakeReason(fedAll ? ReasonCode::FfmpegLeftNothing : ReasonCode::FfmpegTookPart);
    }
    return result;
}

void FollowingRemux::Abandon() {
    if (ended_)
        return;
    ended_ = true;
    {
        std::lock_guard lock(state_->mutex);
        state_->abandoned = true;
    }
    state_->changed.notify_all();
    // Its output is thrown away: no need to let it end cleanly. The feeders
    // then fail their writes and the reader sees the end of the output.
    state_->ffmpeg->Terminate(true);
    Join();
    state_->ffmpeg->Wait();
    RemoveQuietly(state_->output);
}

} // namespace tarnix
