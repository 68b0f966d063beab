/*
 * Windows ChildProcess. Start finds the program with FindProgram and builds anonymous pipes, or a
 * NUL device handle, for the child's standard streams. It calls CreateProcessW with a command line
 * from WindowsCommandLine and a handle list that limits which handles the child inherits. The
 * object owns the process handle, the parent's read end of the output pipe and, when asked for,
 * the write end of the input pipe. Reads poll with PeekNamedPipe, termination is immediate through
 * TerminateProcess, and the exit code is cached once the process handle is signalled.
 */
#include "core/platform/process.hpp"

#include "core/platform/command_line.hpp"
#include "core/platform/windows_text.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace tarnix {
namespace {

using windows::Narrow;
using windows::Wide;

bool IsFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasPath(std::string_view name) {
    // A slash, backslash or colon (as in C:tool.exe) marks a path, which is used as given.
    return name.find_first_of("/\\:") != std::string_view::npos;
}

// "ffmpeg" is found as ffmpeg.exe, as the command prompt would find it.
std::string FindIn(const std::string& folder, std::string_view name) {
    std::string candidate = folder;
    if (!candidate.empty() && candidate.back() != '\\' && candidate.back() != '/')
        candidate += '\\';
    candidate += name;
    if (IsFile(candidate))
        return candidate;
    // .exe is tried only for a name without a dot. For ffmpeg in C:\tools this tries
    // C:\tools\ffmpeg, then C:\tools\ffmpeg.exe, while ff.v2 gets no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos && IsFile(candidate + ".exe"))
        return candidate + ".exe";
    return {};
}

class HandleGuard {
  public:
    explicit HandleGuard(HANDLE h = nullptr) : h_(h) {}
    ~HandleGuard() { reset(); }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE get() const { return h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        // Both null and INVALID_HANDLE_VALUE count as no handle, since Win32 calls use either one
        // to report failure.
        if (h_ && h_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_;
};

// A pipe whose one end the child inherits; the parent's end is not inherited.
bool MakePipe(HandleGuard& read, HandleGuard& write, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &inherit, 0))
        return false;
    read.reset(r);
    write.reset(w);
    // The parent's end loses inheritance: the write end when the child reads, the read end when
    // the child writes. If this call fails, both ends are still owned by the guards.
    return ::SetHandleInformation(childReads ? w : r, HANDLE_FLAG_INHERIT, 0) != 0;
}

} // namespace

struct ChildProcess::Handles {
    HANDLE process = nullptr;
    HANDLE output = nullptr;
    HANDLE input = nullptr;
    ProcessId pid = 0;
    std::optional<int> status;
};

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles) : h_(std::move(handles)) {}

ProcessId ChildProcess::pid() const {
    return h_ ? h_->pid : -1;
}

void EndProcessNow(ProcessId process) {
    if (process <= 0)
        return;
    // Only PROCESS_TERMINATE access is requested. A process that cannot be opened is left alone;
    // one that can is ended with exit code 1.
    if (HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process))) {
        ::TerminateProcess(handle, 1);
        ::CloseHandle(handle);
    }
}

std::string ExecutableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // When n equals the buffer size, the path was cut short. For example, 260 characters fill
        // a MAX_PATH buffer, so it doubles to 520 and asks again.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const std::string path = Narrow(buffer);
    // Either separator ends the folder part.
    return path.substr(0, path.find_last_of("\\/"));
}

std::string FindProgram(std::string_view name) {
    if (name.empty())
        return {};
    if (HasPath(name))
        return IsFile(std::string(name)) ? std::string(name) : std::string();
    if (std::string beside = FindIn(ExecutableDirectory(), name); !beside.empty())
        return beside;
    const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring wide(size, L'\0');
    // The first call's size includes the terminating NUL; the second call returns the length
    // without it, which becomes the string's size. An unset PATH leaves the string empty and
    // nothing is searched.
    if (size > 0)
        wide.resize(::GetEnvironmentVariableW(L"PATH", wide.data(), size));
    std::string_view dirs;
    const std::string path = Narrow(wide);
    dirs = path;
    while (!dirs.empty()) {
        const std::size_t semicolon = dirs.find(';');
        std::string dir(dirs.substr(0, semicolon));
        // PATH entries may stand in quotes.
        dir.erase(std::remove(dir.begin(), dir.end(), '"'), dir.end());
        // Empty entries are skipped rather than being taken as the current folder.
        if (!dir.empty())
            if (std::string found = FindIn(dir, name); !found.empty())
                return found;
        if (semicolon == std::string_view::npos)
            break;
        dirs.remove_prefix(semicolon + 1);
    }
    return {};
}

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                const SpawnOptions& options) {
    if (argv.empty())
        return std::nullopt;
    const std::string program = FindProgram(argv[0]);
    if (program.empty())
        return std::nullopt;

    HandleGuard outRead, outWrite, inRead, inWrite;
    if (!MakePipe(outRead, outWrite, false))
        return std::nullopt;
    switch (options.input) {
    case ChildInput::Closed:
        // With Closed input, hStdInput stays null below.
        break;
    case ChildInput::DevNull: {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        inRead.reset(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));
        // NUL reads as an input that ends at once; its handle is inheritable so the child can use
        // it as standard input.
        if (inRead.get() == INVALID_HANDLE_VALUE)
            return std::nullopt;
        break;
    }
    case ChildInput::Pipe:
        if (!MakePipe(inRead, inWrite, true))
            return std::nullopt;
        break;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead.get();
    startup.StartupInfo.hStdOutput = outWrite.get();
    // Standard error left to the parent is an inheritable copy of its own.
    HandleGuard errorCopy;
    if (!options.mergeStandardError) {
        HANDLE copy = nullptr;
        const HANDLE own = ::GetStdHandle(STD_ERROR_HANDLE);
        if (own && own != INVALID_HANDLE_VALUE &&
            ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                              DUPLICATE_SAME_ACCESS))
            errorCopy.reset(copy);
    }
    startup.StartupInfo.hStdError = options.mergeStandardError ? outWrite.get() : errorCopy.get();

    // Only the child's own pipe ends are inherited, not those of a child that
    // another thread starts at the same moment: a pipe held open by a stranger
    // would never end.
    HANDLE inherited[3];
    DWORD inheritedCount = 0;
    inherited[inheritedCount++] = outWrite.get();
    if (inRead.get())
        inherited[inheritedCount++] = inRead.get();
    if (errorCopy.get())
        inherited[inheritedCount++] = errorCopy.get();
    // The first InitializeProcThreadAttributeList call, made with no list, only reports in
    // listSize how many bytes the list needs.
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::string listBytes(listSize, '\0');
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
    // If the list cannot be set up, the child starts without it and then inherits every
    // inheritable handle of the parent, since handle inheritance is still TRUE.
    if (::InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                    inheritedCount * sizeof(HANDLE), nullptr, nullptr)) {
        startup.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    std::vector<std::string> words = argv;
    // The child's first argument is the full path that was found, not the name that was given.
    words[0] = program;
    std::wstring commandLine = Wide(WindowsCommandLine(words));
    const std::wstring application = Wide(program);
    const std::wstring folder = Wide(options.workingDirectory);
    PROCESS_INFORMATION info{};
    const BOOL started = ::CreateProcessW(
        application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info);
    // The list is needed only during CreateProcessW; listBytes holds its memory until the function
    // returns.
    if (startup.lpAttributeList)
        ::DeleteProcThreadAttributeList(list);
    if (!started)
        return std::nullopt;
    ::CloseHandle(info.hThread);

    // The child's thread handle is closed just above. On return, the guards close the parent's
    // copies of the child's ends, so the output pipe breaks once its last writer exits.
    auto handles = std::make_unique<Handles>();
    handles->process = info.hProcess;
    handles->pid = static_cast<ProcessId>(info.dwProcessId);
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
    CloseInput();
    // Input closes first so a child waiting on it can finish. A child still running is then
    // terminated and waited for before its handle is closed.
    if (h_->output)
        ::CloseHandle(h_->output);
    h_->output = nullptr;
    if (h_->process) {
        if (!TryWait()) {
            Terminate(true);
            Wait();
        }
        ::CloseHandle(h_->process);
    }
    h_.reset();
}

bool ChildProcess::ReadSome(std::string& out, int timeoutMs) {
    if (!h_ || !h_->output)
        return false;
    // Anonymous pipes have no waiting with a time limit: look, then sleep a
    // little, until bytes or the end arrive or the time is up.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    DWORD available = 0;
    // A negative timeout skips this loop and blocks in ReadFile. With 0 the pipe is peeked once,
    // and an empty pipe returns true at once.
    while (timeoutMs >= 0) {
        if (!::PeekNamedPipe(h_->output, nullptr, 0, nullptr, &available, nullptr))
            break; // the child has closed its end: the read below says so
        if (available > 0)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        ::Sleep(5);
    }
    char buffer[8192];
    DWORD n = 0;
    // A failed read, as on a broken pipe after the child's end closes, or a read of zero bytes is
    // the end. The handle is closed and later calls return false.
    if (!::ReadFile(h_->output, buffer, sizeof buffer, &n, nullptr) || n == 0) {
        ::CloseHandle(h_->output);
        h_->output = nullptr;
        return false;
    }
    out.append(buffer, n);
    return true;
}

std::string ChildProcess::ReadAll(std::size_t limit) {
    std::string out, chunk;
    while (ReadSome(chunk)) {
        // Reading goes on past limit so the child does not stall on a full pipe.
        if (out.size() < limit)
            out.append(chunk, 0, std::min(chunk.size(), limit - out.size()));
        chunk.clear();
    }
    return out;
}

bool ChildProcess::WriteInput(std::string_view bytes) {
    if (!h_)
        return false;
    while (h_->input && !bytes.empty()) {
        DWORD n = 0;
        // Each call writes at most 1 MiB, which keeps the count inside a DWORD; a partial write
        // simply loops.
        const DWORD take = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!::WriteFile(h_->input, bytes.data(), take, &n, nullptr) || n == 0)
            return false;
        bytes.remove_prefix(n);
    }
    return h_->input != nullptr;
}

void ChildProcess::CloseInput() {
    if (h_ && h_->input) {
        ::CloseHandle(h_->input);
        h_->input = nullptr;
    }
}

// force is ignored: every termination is immediate, with exit code 1, which Wait then reports.
void ChildProcess::Terminate(bool) {
    if (h_ && h_->process && !h_->status)
        ::TerminateProcess(h_->process, 1);
}

int ChildProcess::Wait() {
    if (!h_ || !h_->process)
        return -1;
    if (!h_->status) {
        ::WaitForSingleObject(h_->process, INFINITE);
        // TryWait reads and caches the exit code now that the process handle is signalled.
        TryWait();
    }
    return h_->status.value_or(-1);
}

std::optional<int> ChildProcess::TryWait() {
    if (!h_ || !h_->process)
        return std::nullopt;
    // A zero timeout only checks whether the process has ended; a failed GetExitCodeProcess
    // records -1.
    if (!h_->status && ::WaitForSingleObject(h_->process, 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        h_->status = ::GetExitCodeProcess(h_->process, &code) ? static_cast<int>(code) : -1;
    }
    return h_->status;
}

} // namespace tarnix
