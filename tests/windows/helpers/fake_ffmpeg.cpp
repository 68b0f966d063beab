// A stand-in ffmpeg.exe for the Windows tests: it writes the arguments it
// received (as CommandLineToArgvW splits them, one a line, UTF-8) to the
// file %TARNIX_FFMPEG_LOG% names, answers a probe ("-i FILE" alone) with a
// duration, and "converts" by copying the input to the last argument.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

void Print(const char* text) {
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(strlen(text)), &n,
                nullptr);
}

} // namespace

int main() {
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    wchar_t logPath[MAX_PATH] = L"";
    if (::GetEnvironmentVariableW(L"TARNIX_FFMPEG_LOG", logPath, MAX_PATH) > 0) {
        std::string log;
        for (int i = 1; i < count; ++i)
            log += Utf8(args[i]) + "\n";
        const HANDLE file = ::CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD n = 0;
        ::WriteFile(file, log.data(), static_cast<DWORD>(log.size()), &n, nullptr);
        ::CloseHandle(file);
    }
    const wchar_t* input = nullptr;
    for (int i = 1; i + 1 < count; ++i)
        if (std::wstring(args[i]) == L"-i")
            input = args[i + 1];
    Print("  Duration: 00:00:02.00, start: 0.000000, bitrate: 100 kb/s\r\n");
    if (!input || count <= 3)
        return 1; // a probe: ffmpeg without an output file fails
    const wchar_t* output = args[count - 1];
    if (!::CopyFileW(input, output, FALSE))
        return 1;
    Print("frame=   50 fps=0.0 q=-1.0 size=     100kB time=00:00:02.00 bitrate=100kbits/s\r\n");
    return 0;
}
