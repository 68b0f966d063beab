#include "core/stream/follow_remux.hpp"

#include "core/platform/process.hpp"
#include "core/run/convert.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnix {
namespace {

// One read of the track's file and one write into ffmpeg's input.
constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;
// What ffmpeg said last, kept for the failure's reason.
constexpr std::size_t kOutputTail = 4096;

std::string LastLine(const std::string& output) {
    std::string last;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string::npos)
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

bool NonEmptyFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

} // namespace

struct FollowingRemux::State {
    std::string trackPath;
    std::string output;
    const std::atomic<int>* stopFlag = nullptr;
    std::atomic<pid_t>* converterProcess = nullptr;
    std::optional<ChildProcess> ffmpeg;

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t available = 0; // final bytes in the track's file
    bool complete = false;      // no more will come
    bool abandoned = false;
    bool fed_all = false; // the feeder has ended
    std::atomic<std::int64_t> fed{0};
    bool feedFailed = false; // ffmpeg stopped taking input, or the file could not be read
    std::string tail;        // ffmpeg's last words

    std::thread feeder;
    std::thread reader;

    // Hands the file to ffmpeg as it grows; closes ffmpeg's input at the end.
    void Feed() {
        // A write into a pipe whose reader died must fail, not end the program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        int fd = -1;
        std::string buffer(kChunkBytes, '\0');
        while (true) {
            std::int64_t until = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return abandoned || complete || available > fed; });
                if (abandoned || (complete && available <= fed))
                    break;
                until = available;
            }
            if (fd < 0 && (fd = ::open(trackPath.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
                feedFailed = true;
                break;
            }
            while (fed < until) {
                const auto want = static_cast<std::size_t>(
                    std::min<std::int64_t>(until - fed, static_cast<std::int64_t>(buffer.size())));
                const ssize_t n = ::pread(fd, buffer.data(), want, fed);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0 || !ffmpeg->WriteInput(
                                  std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
                    feedFailed = true;
                    break;
                }
                fed += n;
            }
            if (feedFailed)
                break;
        }
        if (fd >= 0)
            ::close(fd);
        ffmpeg->CloseInput();
        {
            std::lock_guard lock(mutex);
            fed_all = true;
        }
        changed.notify_all();
    }

    bool Stopped() const { return stopFlag && stopFlag->load() != 0; }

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
    }
};

std::vector<std::string> FollowingRemuxArguments(const std::string& output) {
    // The input is known to be MPEG-TS: no format probing. "-c copy" keeps
    // every packet as it is; ADTS audio needs its headers moved for MP4.
    return {"-hide_banner", "-nostdin",      "-loglevel", "error",  "-y",
            "-f",           "mpegts",        "-i",        "pipe:0", "-map",
            "0:v?",         "-map",          "0:a?",      "-c",     "copy",
            "-bsf:a",       "aac_adtstoasc", "-f",        "mp4",    "file:" + output};
}

FollowingRemux::FollowingRemux(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<FollowingRemux> FollowingRemux::Start(const std::string& trackPath,
                                                      const std::string& output,
                                                      const std::atomic<int>* stopFlag,
                                                      std::atomic<pid_t>* converterProcess) {
    if (FindProgram(kConverterProgram).empty())
        return nullptr;
    std::vector<std::string> argv{std::string(kConverterProgram)};
    const auto arguments = FollowingRemuxArguments(output);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnOptions spawn;
    spawn.input = ChildInput::Pipe;
    auto ffmpeg = ChildProcess::Start(argv, spawn);
    if (!ffmpeg)
        return nullptr;
    auto state = std::make_unique<State>();
    state->trackPath = trackPath;
    state->output = output;
    state->stopFlag = stopFlag;
    state->converterProcess = converterProcess;
    state->ffmpeg = std::move(ffmpeg);
    if (converterProcess)
        converterProcess->store(state->ffmpeg->pid());
    State* s = state.get();
    state->feeder = std::thread([s] { s->Feed(); });
    state->reader = std::thread([s] { s->Read(); });
    return std::unique_ptr<FollowingRemux>(new FollowingRemux(std::move(state)));
}

FollowingRemux::~FollowingRemux() {
    if (!ended_)
        Abandon();
}

std::int64_t FollowingRemux::Fed() const {
    return state_->fed;
}

void FollowingRemux::Grown(std::int64_t bytes) {
    {
        std::lock_guard lock(state_->mutex);
        state_->available = std::max(state_->available, bytes);
    }
    state_->changed.notify_all();
}

void FollowingRemux::Join() {
    if (state_->feeder.joinable())
        state_->feeder.join();
    if (state_->reader.joinable())
        state_->reader.join();
    if (state_->converterProcess)
        state_->converterProcess->store(0);
}

RemuxResult FollowingRemux::Finish() {
    RemuxResult result;
    if (ended_) {
        result.reason = "the remux has ended";
        return result;
    }
    {
        std::unique_lock lock(state_->mutex);
        state_->complete = true;
        state_->changed.notify_all();
        // ffmpeg may still be catching up: Stop is looked at meanwhile.
        while (!state_->fed_all) {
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
    if (status == 0 && !state_->feedFailed && NonEmptyFile(state_->output)) {
        result.outcome = RemuxOutcome::Done;
        result.output = state_->output;
        return result;
    }
    ::unlink(state_->output.c_str());
    if (status != 0) {
        const std::string said = LastLine(state_->tail);
        result.reason = "ffmpeg failed (exit " + std::to_string(status) + ")" +
                        (said.empty() ? "" : ": " + said);
    } else {
        result.reason =
            state_->feedFailed ? "ffmpeg did not take the whole stream" : "ffmpeg left no file";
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
    // Its output is thrown away: no need to let it end cleanly. The feeder
    // then fails its write and the reader sees the end of the output.
    state_->ffmpeg->Terminate(true);
    Join();
    state_->ffmpeg->Wait();
    ::unlink(state_->output.c_str());
}

} // namespace tarnix
