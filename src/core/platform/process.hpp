// Child programs run from an argument vector (never through a shell), with
// their standard output and standard error in one pipe.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// A running program's number as the system gives it (mingw-w64 has pid_t too).
using ProcessId = pid_t;

// What the child gets as standard input.
enum class ChildInput {
    Closed,  // no standard input at all
    DevNull, // an input that ends at once
    Pipe,    // a pipe the parent writes through WriteInput/CloseInput
};

struct SpawnOptions {
    std::string workingDirectory; // empty: the parent's
    ChildInput input = ChildInput::DevNull;
    bool mergeStandardError = true; // otherwise standard error stays the parent's
};

class ChildProcess {
  public:
    // Starts argv[0] (looked up like FindProgram when it holds no path).
    // Each argument reaches the child as one argument, whatever it holds.
    // Empty when the program cannot be started.
    static std::optional<ChildProcess> Start(const std::vector<std::string>& argv,
                                             const SpawnOptions& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is terminated and waited for.
    ~ChildProcess();

    ProcessId pid() const;

    // Appends what the child wrote within `timeoutMs` (negative: wait as long
    // as needed) to `out`. Returns false at the end of its output.
    bool ReadSome(std::string& out, int timeoutMs = -1);
    // Everything up to the end of its output, at most `limit` bytes kept.
    std::string ReadAll(std::size_t limit = std::size_t{32} * 1024 * 1024);

    bool WriteInput(std::string_view bytes);
    void CloseInput();

    // Asks the child to end (SIGTERM; SIGKILL when forced). Windows has no
    // such request for a child without a window: it is ended at once.
    void Terminate(bool force = false);
    // The exit status (128 + signal number after a signal); blocks.
    int Wait();
    // The exit status when the child has ended, else nothing.
    std::optional<int> TryWait();

  private:
    struct Handles; // the system's handles of the child and its pipes
    explicit ChildProcess(std::unique_ptr<Handles> handles);
    void Release();

    std::unique_ptr<Handles> h_;
};

// The full path of a program named without a path: first beside the running
// executable, then along PATH. Empty when it is nowhere.
std::string FindProgram(std::string_view name);

// The folder of the running executable, without a trailing separator.
std::string ExecutableDirectory();

// Ends the program with this number at once (SIGKILL; TerminateProcess on
// Windows), for a child that is not held by a ChildProcess of the caller's.
// Safe to call at the end of a process, from any thread.
void EndProcessNow(ProcessId process);

} // namespace tarnix
