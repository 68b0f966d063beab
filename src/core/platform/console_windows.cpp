#include "core/platform/console.hpp"

#include "core/platform/windows_text.hpp"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdlib>

namespace tarnix {
namespace {

std::atomic<void (*)()> gOnStop{nullptr};

BOOL WINAPI ConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (auto onStop = gOnStop.load())
            onStop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process as soon as this returns: wait here
        // while the program cleans up and exits (the system allows a few
        // seconds).
        if (auto onStop = gOnStop.load())
            onStop();
        ::Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words && i < count; ++i)
        arguments.push_back(windows::Narrow(words[i]));
    if (words)
        ::LocalFree(words);
    return arguments;
}

void PrepareConsole() {
    // Text the programs print is UTF-8; a console shows it as such, and the
    // console gets its own code page back when the program ends.
    static UINT previous = ::GetConsoleOutputCP();
    if (previous != 0 && previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { ::SetConsoleOutputCP(previous); });
    // The live transfer line rewrites itself with terminal sequences.
    for (const DWORD handle : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE console = ::GetStdHandle(handle);
        DWORD mode = 0;
        if (::GetConsoleMode(console, &mode))
            ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool WriteStandardOutput(std::string_view bytes) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return false;
    while (!bytes.empty()) {
        DWORD n = 0;
        const DWORD take = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!::WriteFile(out, bytes.data(), take, &n, nullptr) || n == 0)
            return false;
        bytes.remove_prefix(n);
    }
    return true;
}

void WaitForInputLine() {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE)
        return;
    const DWORD type = ::GetFileType(in);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE)
        return;
    DWORD mode = 0;
    if (::GetConsoleMode(in, &mode)) {
        // A console hands over whole lines: one read waits for Enter.
        wchar_t line[256];
        DWORD n = 0;
        ::ReadConsoleW(in, line, 256, &n, nullptr);
        return;
    }
    if (type == FILE_TYPE_CHAR)
        return; // NUL and other devices have nothing to wait for
    char c = 0;
    while (true) {
        DWORD n = 0;
        if (!::ReadFile(in, &c, 1, &n, nullptr) || n == 0 || c == '\n' || c == '\r')
            return;
    }
}

void OnStopRequest(void (*onStop)()) {
    gOnStop = onStop;
    ::SetConsoleCtrlHandler(&ConsoleControl, TRUE);
}

std::string ProgramFileName(std::string_view name) {
    return std::string(name) + ".exe";
}

} // namespace tarnix
