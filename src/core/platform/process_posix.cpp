/*
 * POSIX ChildProcess. Start resolves the program with FindProgram, creates close-on-exec pipes and
 * launches it with posix_spawn, which connects the pipe ends to the child's standard streams,
 * resets signal handling and gives the child its own process group. The object then owns the pid,
 * the parent's read end of the output pipe and, when asked for, the write end of the input pipe.
 * Wait and TryWait cache the decoded status, and Terminate and Release check that cache before
 * acting on the pid. Destroying or move-assigning over a running child kills it and reaps it.
 */
#include "core/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace tarnix {
namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

int DecodeStatus(int raw) {
    // For example, exit(3) gives 3 and death by SIGKILL (9) gives 137; any other state, such as a
    // stopped child, gives -1.
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

// Closes a descriptor on scope exit unless released.
class FdGuard {
  public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must then close it; the guard closes nothing
    // afterwards.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

} // namespace

struct ChildProcess::Handles {
    // status is set once the child has been reaped. From then on the pid is neither waited for nor
    // signalled, since the system may have given that number to another process.
    pid_t pid = -1;
    int output = -1;
    int input = -1;
    std::optional<int> status;
};

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles) : h_(std::move(handles)) {}

ProcessId ChildProcess::pid() const {
    return h_ ? h_->pid : -1;
}

// Only positive numbers are signalled, because kill with 0 or a negative number would reach a
// whole process group.
void EndProcessNow(ProcessId process) {
    if (process > 0)
        ::kill(process, SIGKILL);
}

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL and returns the length, so the string is built from
    // exactly n bytes.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    // Keeps the part before the last slash: /opt/tarnix/bin/tarnix gives /opt/tarnix/bin.
    return path.substr(0, path.rfind('/'));
}

std::string FindProgram(std::string_view name) {
    if (name.empty())
        return {};
    // A name that contains a slash is used as given, relative to the current folder, and is never
    // searched for.
    if (name.find('/') != std::string_view::npos)
        return IsExecutableFile(std::string(name)) ? std::string(name) : std::string();
    const std::string beside = ExecutableDirectory() + "/" + std::string(name);
    if (IsExecutableFile(beside))
        return beside;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry (leading, trailing or doubled colon) stands for the current folder.
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + std::string(name);
        if (IsExecutableFile(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                const SpawnOptions& options) {
    if (argv.empty())
        return std::nullopt;
    const std::string program = FindProgram(argv[0]);
    if (program.empty())
        return std::nullopt;

    int outPipe[2];
    // O_CLOEXEC keeps these ends out of any other child started meanwhile. The dup2 actions below
    // give the child its own copies on 0, 1 and 2, without that flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return std::nullopt;
    FdGuard outRead(outPipe[0]), outWrite(outPipe[1]);
    FdGuard inRead, inWrite;
    if (options.input == ChildInput::Pipe) {
        int inPipe[2];
        if (::pipe2(inPipe, O_CLOEXEC) != 0)
            return std::nullopt;
        inRead.reset(inPipe[0]);
        inWrite.reset(inPipe[1]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (options.input) {
    case ChildInput::Closed:
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
        break;
    case ChildInput::DevNull:
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        break;
    case ChildInput::Pipe:
        posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    if (options.mergeStandardError)
        posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDERR_FILENO);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    // The child starts with default signal handling, whatever the parent set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // A group of its own: Ctrl-C in a terminal reaches only us, and we end
    // the child ourselves, in order.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return std::nullopt;

    // On return, the guards close the parent's copies of the child's ends (outWrite, inRead). The
    // output pipe then ends once every process holding its write end has closed it, and ReadSome
    // sees that end.
    auto handles = std::make_unique<Handles>();
    handles->pid = pid;
    handles->output = outRead.release();
    handles->input = inWrite.release();
    return ChildProcess(std::move(handles));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Release();
        h_ = std::move(other.h_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Release();
}

void ChildProcess::Release() {
    if (!h_)
        return;
    // Input is closed first so a child reading standard input sees its end. A child still running
    // after that is killed with SIGKILL and reaped, leaving no zombie.
    CloseInput();
    if (h_->output >= 0)
        ::close(h_->output);
    h_->output = -1;
    if (h_->pid > 0 && !h_->status) {
        if (!TryWait()) {
            Terminate(true);
            Wait();
        }
    }
    h_.reset();
}

bool ChildProcess::ReadSome(std::string& out, int timeoutMs) {
    if (!h_ || h_->output < 0)
        return false;
    pollfd p{h_->output, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A timeout returns true with nothing appended; only the end of the output or a read error
    // returns false.
    if (ready == 0)
        return true; // nothing yet
    char buffer[8192];
    ssize_t n;
    do {
        n = ::read(h_->output, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    // Zero bytes means the end of the output. The descriptor is closed so that later calls return
    // false at once.
    if (n <= 0) {
        ::close(h_->output);
        h_->output = -1;
        return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string ChildProcess::ReadAll(std::size_t limit) {
    std::string out, chunk;
    // Reading goes on past limit so the child does not stall on a full pipe. For example, with
    // limit 10 and 8 bytes kept, a chunk of 5 keeps 2 more and drops 3.
    while (ReadSome(chunk)) {
        if (out.size() < limit)
            out.append(chunk, 0, std::min(chunk.size(), limit - out.size()));
        chunk.clear();
    }
    return out;
}

bool ChildProcess::WriteInput(std::string_view bytes) {
    if (!h_)
        return false;
    while (h_->input >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(h_->input, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Returns true only when every byte was written and the input pipe is still open; without an
    // input pipe (any input other than ChildInput::Pipe) it returns false.
    return h_->input >= 0;
}

void ChildProcess::CloseInput() {
    if (h_ && h_->input >= 0) {
        ::close(h_->input);
        h_->input = -1;
    }
}

void ChildProcess::Terminate(bool force) {
    // No signal is sent once a status is cached, because the pid may then belong to another
    // process.
    if (h_ && h_->pid > 0 && !h_->status)
        ::kill(h_->pid, force ? SIGKILL : SIGTERM);
}

int ChildProcess::Wait() {
    if (!h_)
        return -1;
    while (h_->pid > 0 && !h_->status) {
        int raw = 0;
        const pid_t r = ::waitpid(h_->pid, &raw, 0);
        // EINTR is retried. Any other error, such as the child having been reaped elsewhere,
        // records -1 so the loop ends.
        if (r == h_->pid)
            h_->status = DecodeStatus(raw);
        else if (r < 0 && errno != EINTR)
            h_->status = -1;
    }
    return h_->status.value_or(-1);
}

std::optional<int> ChildProcess::TryWait() {
    if (!h_)
        return std::nullopt;
    if (h_->pid > 0 && !h_->status) {
        int raw = 0;
        // WNOHANG makes waitpid return 0 while the child is still running, which leaves status
        // empty.
        const pid_t r = ::waitpid(h_->pid, &raw, WNOHANG);
        if (r == h_->pid)
            h_->status = DecodeStatus(raw);
        else if (r < 0 && errno != EINTR)
            h_->status = -1;
    }
    return h_->status;
}

} // namespace tarnix
