/*
 * Gives the POSIX side of the console helpers. Arguments are copied from argv, and terminals are
 * told apart with isatty. SIGPIPE is ignored, so a write to a reader that has gone away fails
 * instead of ending the process. SIGINT and SIGTERM call the one callback stored by OnStopRequest.
 */
#include "core/platform/console.hpp"

#include "core/platform/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tarnix {
namespace {

void (*gOnStop)() = nullptr;

extern "C" void StopSignal(int) {
    if (gOnStop)
        gOnStop();
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // With argc 0 both ends are argv, so the list is empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareConsole() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

bool WriteStandardOutput(std::string_view bytes) {
    return WriteAll(STDOUT_FILENO, bytes);
}

void WaitForInputLine() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0)
        return;
    // A regular file or a device other than a terminal gives no line to wait for.
    if (!::isatty(STDIN_FILENO) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
        return;
    char c = 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is the end of input, and the wait ends there.
        if (n <= 0 || c == '\n' || c == '\r')
            return;
    }
}

void OnStopRequest(void (*onStop)()) {
    // The callback is stored before the handlers are installed, so a signal that arrives right
    // after sigaction finds it.
    gOnStop = onStop;
    struct sigaction stop {};
    stop.sa_handler = &StopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

std::string ProgramFileName(std::string_view name) {
    return std::string(name);
}

} // namespace tarnix
