// The fault handler on Windows. A fault that nothing handles reaches the
// unhandled-exception filter, on the faulting thread, with the exception
// code as the fault code. It reports in three steps, as on Linux:
//  1. the first report line (the fault code) goes to standard error at once;
//  2. the source position is looked up by a helper thread made at install
//     time: it walks the faulting thread's frames and reads the line tables
//     of the program's own .exe, mapped at install time. A fault inside the
//     lookup or a hang of more than kLookupMilliseconds leaves the position
//     unknown;
//  3. the rest of the report goes to standard error, the show-report hook
//     gets the whole text and the process ends with exit status 0.
// A stack overflow is caught first, by a vectored handler, and reported on a
// stack of its own (a fiber of the faulting thread).
#include "crash/crash.hpp"
#include "crash/pe_lines.hpp"

#include <windows.h>

#include <process.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#if !defined(__x86_64__)
#error "The frames are walked for x86_64 only."
#endif

namespace tarnix {
namespace {

constexpr DWORD kLookupMilliseconds = 10000;
constexpr int kMaxFrames = 64;
// The stack the system keeps for the handlers once a prepared thread's
// stack has run out: the filter writes the report and waits for the lookup
// in it.
constexpr ULONG kStackGuarantee = 64 * 1024;
// The stack a stack overflow is reported on (the hook's message box needs
// far more than the guarantee), and the lookup thread's.
constexpr SIZE_T kReportStackSize = SIZE_T{1} << 20;
constexpr unsigned kLookupStackSize = 256 * 1024;

thread_local bool tPrepared = false;

std::atomic<bool> gInstalled{false};
std::atomic<ShowReportHook> gHook{nullptr};
std::vector<std::string>* gSourceFiles = nullptr; // normalized; set once, never freed

// The program's own image: where it is loaded, and its file's debug sections.
std::uintptr_t gModuleBase = 0;
std::uintptr_t gModuleEnd = 0;
PeDebugSections gSections;
bool gHaveSections = false;

// The thread that reports; others that fault meanwhile wait for the end.
std::atomic<DWORD> gReportingThread{0};

// The lookup thread waits for gLookupStart, looks up the position of the
// fault in gFaultContext and sets gLookupDone.
DWORD gLookupThreadId = 0;
HANDLE gLookupStart = nullptr;
HANDLE gLookupDone = nullptr;
CONTEXT gFaultContext;
std::atomic<std::uint32_t> gLookupPosition{kUnknownSourcePosition};

char gReport[8192];

void WriteAll(const char* data, std::size_t size) {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 16));
        if (!::WriteFile(error, data, chunk, &written, nullptr) || written == 0)
            return;
        data += written;
        size -= written;
    }
}

[[noreturn]] void EndProcess() {
    // Like _exit: no DLL detach, no atexit handlers, other threads stop as
    // they are (one of them may hold a lock those would need).
    ::TerminateProcess(::GetCurrentProcess(), 0);
    ::ExitProcess(0);
}

std::span<const std::string> SourceFiles() {
    return gSourceFiles ? std::span<const std::string>(*gSourceFiles)
                        : std::span<const std::string>();
}

// The position of `line` when its file is one of ours.
bool MatchPosition(const DebugSourceLine& line, std::uint32_t& position) {
    if (line.line == 0)
        return false;
    const int index = FindSourceFile(DebugSourcePath(line), SourceFiles());
    if (index < 0)
        return false;
    position = EncodeSourcePosition(static_cast<std::uint32_t>(index), line.line);
    return true;
}

// The line of the instruction at `address` of our image, or, when that line
// lies in a file not ours (an inlined library function), the call site of
// the innermost inlined call that is in one of our files.
bool PositionAt(std::uintptr_t address, std::uint32_t& position) {
    if (!gHaveSections || address < gModuleBase || address >= gModuleEnd)
        return false;
    const std::uintptr_t rva = address - gModuleBase;
    DebugSourceLine line;
    if (FindDebugSourceLine(gSections, rva, line) && MatchPosition(line, position))
        return true;
    std::array<DebugSourceLine, 64> callSites;
    const std::size_t count = FindInlinedCallSites(gSections, rva, callSites);
    for (std::size_t i = 0; i < count; ++i) {
        if (MatchPosition(callSites[i], position))
            return true;
    }
    return false;
}

// The faulting instruction's position; when it lies outside our files (a
// fault inside a system DLL, or in library code linked in), the innermost
// calling frame that is in them. The frames come from the unwind data of
// the modules (.pdata), as the system's own unwinder reads them.
std::uint32_t LookUpPosition(CONTEXT context) {
    std::uint32_t position = kUnknownSourcePosition;
    for (int frame = 0; frame < kMaxFrames; ++frame) {
        const DWORD64 pc = context.Rip;
        if (pc == 0 && frame > 0)
            break;
        // A return address: the call lies one byte before it.
        const DWORD64 address = frame == 0 ? pc : pc - 1;
        if (PositionAt(static_cast<std::uintptr_t>(address), position))
            return position;
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(pc, &imageBase, nullptr);
        if (function == nullptr) {
            // A leaf function, or a jump to nowhere: the return address is
            // on top of the stack.
            if (context.Rsp == 0)
                break;
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
        } else {
            PVOID handlerData = nullptr;
            DWORD64 establisherFrame = 0;
            ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, pc, function, &context, &handlerData,
                               &establisherFrame, nullptr);
        }
    }
    return kUnknownSourcePosition;
}

unsigned __stdcall LookupThread(void*) {
    ::WaitForSingleObject(gLookupStart, INFINITE);
    gLookupPosition.store(LookUpPosition(gFaultContext));
    ::SetEvent(gLookupDone);
    return 0;
}

std::size_t FirstLineLength(const char* report) {
    const char* end = std::strstr(report, "\r\n");
    return end ? static_cast<std::size_t>(end - report) + 2 : std::strlen(report);
}

// The exceptions gcc's unwinder raises to throw a C++ exception come here
// when nothing catches them; they go on, as with the C runtime's own
// filter, so that the unwinder returns and std::terminate is called.
bool IsGccThrow(const EXCEPTION_RECORD& record) {
    constexpr DWORD kGccMagic = 0x20474343; // (1 << 29) | "GCC"
    return (record.ExceptionCode & 0x20FFFFFF) == kGccMagic &&
           (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0;
}

// Whether this thread reports the fault. Returns only to the thread that
// does: a fault in the lookup ends the lookup, one while reporting (in the
// hook) ends the process, and other threads that fault meanwhile wait for
// the end.
void ClaimReport() {
    const DWORD self = ::GetCurrentThreadId();
    if (self == gLookupThreadId) {
        // The lookup faulted: the report goes on without a position.
        ::SetEvent(gLookupDone);
        for (;;)
            ::Sleep(INFINITE);
    }
    DWORD reporting = 0;
    if (!gReportingThread.compare_exchange_strong(reporting, self)) {
        if (reporting == self)
            EndProcess();
        for (;;)
            ::Sleep(INFINITE);
    }
}

[[noreturn]] void Report(std::uint32_t code, const CONTEXT* context) {
    FormatCrashReport(gReport, sizeof gReport, code, kUnknownSourcePosition, SourceFiles());
    const std::size_t firstLine = FirstLineLength(gReport);
    WriteAll(gReport, firstLine);

    std::uint32_t position = kUnknownSourcePosition;
    if (gLookupStart != nullptr && gLookupDone != nullptr && context != nullptr) {
        gFaultContext = *context;
        ::SetEvent(gLookupStart);
        if (::WaitForSingleObject(gLookupDone, kLookupMilliseconds) == WAIT_OBJECT_0)
            position = gLookupPosition.load();
    }

    const std::size_t length =
        FormatCrashReport(gReport, sizeof gReport, code, position, SourceFiles());
    WriteAll(gReport + firstLine, length - firstLine);
    WriteAll("\r\n", 2);

    if (ShowReportHook hook = gHook.load())
        hook(gReport);
    EndProcess();
}

// A stack overflow is reported on a fiber made at install time, with a
// stack of its own: the faulting thread has only a few pages left (under
// Wine, whatever SetThreadStackGuarantee asked for). The hook still runs on
// the faulting thread, which is what a message box of the window needs.
void* gReportFiber = nullptr;
std::uint32_t gFiberCode = 0;
const CONTEXT* gFiberContext = nullptr;

void CALLBACK ReportOnFiber(void*) {
    Report(gFiberCode, gFiberContext);
}

// First in line for every exception, so that it sees a stack overflow
// before anything else needs stack: the unhandled-exception filter is not
// reached after one under Wine. Other exceptions go on to the filter.
LONG WINAPI OnStackOverflow(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
        return EXCEPTION_CONTINUE_SEARCH;
    ClaimReport();
    gFiberCode = exception->ExceptionRecord->ExceptionCode;
    gFiberContext = exception->ContextRecord;
    if (gReportFiber != nullptr &&
        (::IsThreadAFiber() || ::ConvertThreadToFiber(nullptr) != nullptr))
        ::SwitchToFiber(gReportFiber); // does not come back
    Report(gFiberCode, gFiberContext);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
    if (IsGccThrow(*exception->ExceptionRecord))
        return EXCEPTION_CONTINUE_EXECUTION;
    ClaimReport();
    Report(exception->ExceptionRecord->ExceptionCode, exception->ContextRecord);
}

// Maps the program's own .exe and finds its debug sections. The mapping
// stays for the life of the process.
void MapOwnImage() {
    std::vector<wchar_t> path(32768);
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return;
    const HANDLE file =
        ::CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    HANDLE mapping = nullptr;
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0)
        mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ::CloseHandle(file);
    if (mapping == nullptr)
        return;
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ::CloseHandle(mapping);
    if (view == nullptr)
        return;
    const std::span<const std::uint8_t> image(static_cast<const std::uint8_t*>(view),
                                              static_cast<std::size_t>(size.QuadPart));
    gHaveSections = FindPeDebugSections(image, gSections);
}

} // namespace

void SetShowReportHook(ShowReportHook hook) {
    gHook.store(hook);
}

void PrepareThreadForCrashReports() {
    if (tPrepared)
        return;
    ULONG guarantee = kStackGuarantee;
    ::SetThreadStackGuarantee(&guarantee);
    tPrepared = true;
}

void InstallCrashReporter(std::span<const char* const> sourceFiles) {
    if (gInstalled.exchange(true))
        return;

    auto* files = new std::vector<std::string>();
    for (const char* file : sourceFiles.first(std::min(sourceFiles.size(), kMaxSourceFiles)))
        files->push_back(NormalizeSourcePath(file));
    gSourceFiles = files;

    const auto* module = reinterpret_cast<const std::uint8_t*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(module + dos->e_lfanew);
    gModuleBase = reinterpret_cast<std::uintptr_t>(module);
    gModuleEnd = gModuleBase + nt->OptionalHeader.SizeOfImage;
    MapOwnImage();

    gLookupStart = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    gLookupDone = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    unsigned threadId = 0;
    const auto thread =
        reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, kLookupStackSize, LookupThread, nullptr,
                                                  STACK_SIZE_PARAM_IS_A_RESERVATION, &threadId));
    if (thread != nullptr) {
        gLookupThreadId = threadId;
        ::CloseHandle(thread);
    } else {
        ::CloseHandle(gLookupStart);
        gLookupStart = nullptr;
    }

    gReportFiber = ::CreateFiberEx(64 * 1024, kReportStackSize, FIBER_FLAG_FLOAT_SWITCH,
                                   ReportOnFiber, nullptr);

    PrepareThreadForCrashReports();
    ::AddVectoredExceptionHandler(1, OnStackOverflow);
    ::SetUnhandledExceptionFilter(OnUnhandledException);
}

} // namespace tarnix
