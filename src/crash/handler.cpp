// The fault handlers. A fault is reported in three steps:
//  1. the first report line (the fault code) goes to standard error with
//     async-signal-safe calls only, so something is out whatever follows;
//  2. the source position is looked up in the debug information with libdw.
//     That is not async-signal-safe (it allocates and reads files), so it is a
//     last-resort step: a fault inside it or a hang of more than
//     kLookupSeconds leaves the position unknown;
//  3. the rest of the report goes to standard error, the show-report hook
//     gets the whole text, and the process ends with exit status 0.
#include "crash/crash.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarnix {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
// Big enough for the libdw lookup and for a hook that runs a modal dialog.
constexpr std::size_t kAltStackSize = std::size_t{1} << 20;
constexpr unsigned kLookupSeconds = 10;
constexpr int kMaxFrames = 64;

// What the handler knows of its thread. Constant-initialized and trivially
// destructible, so reading it in the handler needs no TLS set-up.
struct ThreadState {
    bool prepared;
    StackBounds stack;
    void* altStack; // the mapping, guard page included
    std::size_t altStackMapped;
    stack_t previousAltStack;
};
constinit thread_local ThreadState tThread{};

// Gives the alternate stack back when a prepared thread ends.
struct AltStackRelease {
    bool armed = false;
    ~AltStackRelease() {
        if (!armed || tThread.altStack == nullptr)
            return;
        stack_t previous = tThread.previousAltStack;
        if ((previous.ss_flags & SS_DISABLE) != 0 || previous.ss_sp == nullptr) {
            previous = {};
            previous.ss_flags = SS_DISABLE;
        }
        ::sigaltstack(&previous, nullptr);
        ::munmap(tThread.altStack, tThread.altStackMapped);
        tThread = {};
    }
};
thread_local AltStackRelease tRelease;

std::atomic<bool> gInstalled{false};
std::atomic<ShowReportHook> gHook{nullptr};
std::vector<std::string>* gSourceFiles = nullptr; // normalized; set once, never freed
Dwfl* gDwfl = nullptr;

// The thread that reports; others that fault meanwhile wait for the end.
std::atomic<pid_t> gReportingThread{0};
volatile sig_atomic_t gLookingUp = 0;
volatile std::uint32_t gCode = 0;
sigjmp_buf gLookupEscape;
char gReport[8192];

void WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::span<const std::string> SourceFiles() {
    return gSourceFiles ? std::span<const std::string>(*gSourceFiles)
                        : std::span<const std::string>();
}

// The position of `file`:`line` when `file` is one of ours; `compDir`
// completes a relative name.
bool MatchPosition(const char* file, int line, const char* compDir, std::uint32_t& position) {
    if (file == nullptr || line <= 0)
        return false;
    std::string path = file;
    if (!path.empty() && path.front() != '/' && compDir != nullptr)
        path = std::string(compDir) + "/" + path;
    const int index = FindSourceFile(path, SourceFiles());
    if (index < 0)
        return false;
    position =
        EncodeSourcePosition(static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(line));
    return true;
}

// The line of the instruction at `address`, or, when that line lies in a
// file not ours (an inlined library function), the call site of the
// innermost inlined call that is in one of our files.
bool PositionAt(Dwarf_Addr address, std::uint32_t& position) {
    Dwfl_Module* module = dwfl_addrmodule(gDwfl, address);
    if (module == nullptr)
        return false;
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias);
    Dwarf_Attribute attribute;
    const char* compDir =
        unit != nullptr ? dwarf_formstring(dwarf_attr(unit, DW_AT_comp_dir, &attribute)) : nullptr;

    if (Dwfl_Line* line = dwfl_module_getsrc(module, address)) {
        int lineNumber = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
        if (MatchPosition(file, lineNumber, compDir, position))
            return true;
    }
    if (unit == nullptr)
        return false;

    Dwarf_Files* files = nullptr;
    std::size_t fileCount = 0;
    if (dwarf_getsrcfiles(unit, &files, &fileCount) != 0)
        return false;
    Dwarf_Die* scopes = nullptr;
    const int scopeCount = dwarf_getscopes(unit, address - bias, &scopes);
    bool found = false;
    for (int i = 0; i < scopeCount && !found; ++i) {
        if (dwarf_tag(&scopes[i]) != DW_TAG_inlined_subroutine)
            continue;
        Dwarf_Word fileIndex = 0;
        Dwarf_Word lineNumber = 0;
        if (dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_file, &attribute), &fileIndex) != 0 ||
            dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_line, &attribute), &lineNumber) != 0)
            continue;
        const char* file = dwarf_filesrc(files, fileIndex, nullptr, nullptr);
        found = MatchPosition(file, static_cast<int>(lineNumber), compDir, position);
    }
    std::free(scopes);
    return found;
}

// The faulting instruction's position; when it lies outside our files (a
// fault inside a library function), the innermost calling frame that is in
// them.
std::uint32_t LookUpPosition(const ucontext_t* context) {
    if (gDwfl == nullptr)
        return kUnknownSourcePosition;
#if defined(__x86_64__)
    const auto faultAddress = static_cast<Dwarf_Addr>(context->uc_mcontext.gregs[REG_RIP]);
#else
#error "The faulting instruction's address is read for x86_64 only."
#endif
    // Libraries loaded after start-up are not in the session yet.
    if (dwfl_addrmodule(gDwfl, faultAddress) == nullptr) {
        dwfl_report_begin_add(gDwfl);
        dwfl_linux_proc_report(gDwfl, ::getpid());
        dwfl_report_end(gDwfl, nullptr, nullptr);
    }
    std::uint32_t position = kUnknownSourcePosition;
    if (PositionAt(faultAddress, position))
        return position;

    // The frames above the signal frame: the faulting instruction, then
    // return addresses, whose call lies one byte before them.
    void* frames[kMaxFrames];
    const int frameCount = ::backtrace(frames, kMaxFrames);
    int first = 0;
    while (first < frameCount && reinterpret_cast<Dwarf_Addr>(frames[first]) != faultAddress)
        ++first;
    for (int i = first + 1; i < frameCount; ++i) {
        if (PositionAt(reinterpret_cast<Dwarf_Addr>(frames[i]) - 1, position))
            return position;
    }
    return kUnknownSourcePosition;
}

std::size_t FirstLineLength(const char* report) {
    const char* end = std::strstr(report, "\r\n");
    return end ? static_cast<std::size_t>(end - report) + 2 : std::strlen(report);
}

// Ends a lookup that hangs (a fault inside the allocator leaves its lock
// taken): the rest of the report goes out without a position.
void OnLookupTimeout(int) {
    static char report[sizeof gReport];
    FormatCrashReport(report, sizeof report, gCode, kUnknownSourcePosition, SourceFiles());
    const std::size_t skip = FirstLineLength(report);
    WriteAll(report + skip, std::strlen(report) - skip);
    WriteAll("\r\n", 2);
    ::_exit(0);
}

void OnFault(int signal, siginfo_t* info, void* context) {
    const pid_t self = ::gettid();
    pid_t reporting = 0;
    if (!gReportingThread.compare_exchange_strong(reporting, self)) {
        if (reporting == self) {
            // A fault while reporting: inside the lookup it only costs the
            // position; anywhere else the report is as far as it gets.
            if (gLookingUp)
                ::siglongjmp(gLookupEscape, 1);
            ::_exit(0);
        }
        for (;;)
            ::pause();
    }

    const bool inGuard =
        signal == SIGSEGV && tThread.prepared &&
        InStackGuard(reinterpret_cast<std::uintptr_t>(info->si_addr), tThread.stack);
    const std::uint32_t code = FaultCode(signal, info->si_code, inGuard);
    gCode = code;

    FormatCrashReport(gReport, sizeof gReport, code, kUnknownSourcePosition, SourceFiles());
    const std::size_t firstLine = FirstLineLength(gReport);
    WriteAll(gReport, firstLine);

    // volatile: it must keep its value across a jump back from a fault.
    volatile std::uint32_t position = kUnknownSourcePosition;
    struct sigaction timeout {};
    timeout.sa_handler = OnLookupTimeout;
    ::sigaction(SIGALRM, &timeout, nullptr);
    ::alarm(kLookupSeconds);
    if (sigsetjmp(gLookupEscape, 1) == 0) {
        gLookingUp = 1;
        position = LookUpPosition(static_cast<const ucontext_t*>(context));
    }
    gLookingUp = 0;
    ::alarm(0);

    const std::size_t length =
        FormatCrashReport(gReport, sizeof gReport, code, position, SourceFiles());
    WriteAll(gReport + firstLine, length - firstLine);
    WriteAll("\r\n", 2);

    if (ShowReportHook hook = gHook.load())
        hook(gReport);
    ::_exit(0);
}

} // namespace

void SetShowReportHook(ShowReportHook hook) {
    gHook.store(hook);
}

void PrepareThreadForCrashReports() {
    if (tThread.prepared)
        return;
    tRelease.armed = true; // the first use registers the release at thread end

    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        std::size_t guard = 0;
        ::pthread_attr_getstack(&attributes, &low, &size);
        ::pthread_attr_getguardsize(&attributes, &guard);
        ::pthread_attr_destroy(&attributes);
        const auto lowAddress = reinterpret_cast<std::uintptr_t>(low);
        tThread.stack = {lowAddress, lowAddress + size, guard};
    }

    // The alternate stack, with a guard page of its own below it.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = kAltStackSize + page;
    void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory != MAP_FAILED) {
        ::mprotect(memory, page, PROT_NONE);
        stack_t altStack{};
        altStack.ss_sp = static_cast<char*>(memory) + page;
        altStack.ss_size = kAltStackSize;
        if (::sigaltstack(&altStack, &tThread.previousAltStack) == 0) {
            tThread.altStack = memory;
            tThread.altStackMapped = mapped;
        } else {
            ::munmap(memory, mapped);
        }
    }
    tThread.prepared = true;
}

void InstallCrashReporter(std::span<const char* const> sourceFiles) {
    if (gInstalled.exchange(true))
        return;

    auto* files = new std::vector<std::string>();
    for (const char* file : sourceFiles.first(std::min(sourceFiles.size(), kMaxSourceFiles)))
        files->push_back(NormalizeSourcePath(file));
    gSourceFiles = files;

    // The first backtrace loads the unwinder; later ones then need no loading.
    void* frames[4];
    ::backtrace(frames, 4);

    // Separate debug files are looked for by build ID on this machine only:
    // the standard look-up may ask debuginfod servers over the network.
    static const Dwfl_Callbacks callbacks = {
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = dwfl_build_id_find_debuginfo,
        .section_address = nullptr,
        .debuginfo_path = nullptr,
    };
    gDwfl = dwfl_begin(&callbacks);
    if (gDwfl != nullptr) {
        dwfl_report_begin(gDwfl);
        if (dwfl_linux_proc_report(gDwfl, ::getpid()) != 0 ||
            dwfl_report_end(gDwfl, nullptr, nullptr) != 0) {
            dwfl_end(gDwfl);
            gDwfl = nullptr;
        }
    }

    PrepareThreadForCrashReports();

    struct sigaction action {};
    action.sa_sigaction = OnFault;
    // SA_NODEFER lets a fault inside the lookup reach the handler again, which
    // then abandons the lookup.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFaultSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace tarnix
