// crash_probe.exe: installs the crash reporter and then faults in the way
// its argument names, for the Windows tests under Wine. Each faulting line
// carries a FAULT-LINE marker, which the tests look up to know the line the
// report must name. Built with -O0 -g, so that every statement stays where
// it is written.
//
//   crash_probe.exe MODE [no-hook | faulting-hook | deep-hook]
//
// With a hook (the default) the report is also written to standard output,
// after "hook: ", in place of the message box; "faulting-hook" sets one that
// faults itself, "deep-hook" one that needs a deep stack, as a message box
// does.
#include "../../crash/probe_inline.hpp"
#include "crash/crash.hpp"

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

int* volatile gNowhere = nullptr;
volatile int gZero = 0;
volatile std::size_t gSize = 64;
volatile bool gKeepGoing = true;

void WriteOut(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}

void WriteReport(const char* report) {
    WriteOut(std::string("hook: ") + report + "\n");
}

void FaultingHook(const char*) {
    *gNowhere = 3;
}

// Touches 256 KiB of stack before it writes the report.
void DeepHook(const char* report) {
    volatile char deep[256 * 1024];
    for (std::size_t i = 0; i < sizeof deep; i += 4096)
        deep[i] = 1;
    WriteReport(report);
}

void NullWrite() {
    *gNowhere = 1; // FAULT-LINE: null-write
}

int DivideByZero() {
    const int numerator = 7;
    const int quotient = numerator / gZero; // FAULT-LINE: divide-by-zero
    return quotient;
}

// One line, so that whichever instruction of a frame first touches the guard
// (the call, the prologue, a store) is reported at the same line.
// clang-format off
int Recurse(int depth) { volatile char pad[512]; pad[0] = static_cast<char>(depth); return gKeepGoing ? Recurse(depth + 1) + pad[0] : 0; } // FAULT-LINE: stack-overflow
// clang-format on

void LibraryFault() {
    std::memset(gNowhere, 0, gSize); // FAULT-LINE: library-fault
}

void InlinedNullWrite() {
    StoreThrough(gNowhere, 2); // FAULT-LINE: inlined-null-write
}

void ThreadNullWrite() {
    std::thread thread([] {
        tarnix::PrepareThreadForCrashReports();
        *gNowhere = 4; // FAULT-LINE: thread-null-write
    });
    thread.join();
}

DWORD WINAPI RecurseOnThread(void*) {
    tarnix::PrepareThreadForCrashReports();
    return static_cast<DWORD>(Recurse(0));
}

int ThreadStackOverflow() {
    const HANDLE thread = ::CreateThread(nullptr, 512 * 1024, RecurseOnThread, nullptr,
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return 3;
    ::WaitForSingleObject(thread, INFINITE);
    return 0;
}

void Throw() {
    throw std::runtime_error("nobody catches this");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string_view mode = argv[1];

    // Our own sources, then this file.
    std::vector<const char*> sources(tarnix::OwnSourceFiles().begin(),
                                     tarnix::OwnSourceFiles().end());
    sources.push_back(CRASH_PROBE_SOURCE);
    tarnix::InstallCrashReporter(sources);
    const std::string_view hook = argc > 2 ? argv[2] : "";
    if (hook == "faulting-hook")
        tarnix::SetShowReportHook(FaultingHook);
    else if (hook == "deep-hook")
        tarnix::SetShowReportHook(DeepHook);
    else if (hook != "no-hook")
        tarnix::SetShowReportHook(WriteReport);

    if (mode == "null-write")
        NullWrite();
    else if (mode == "divide-by-zero")
        return DivideByZero();
    else if (mode == "stack-overflow")
        return Recurse(0);
    else if (mode == "thread-null-write")
        ThreadNullWrite();
    else if (mode == "thread-stack-overflow")
        return ThreadStackOverflow();
    else if (mode == "library-fault")
        LibraryFault();
    else if (mode == "inlined-null-write")
        InlinedNullWrite();
    else if (mode == "throw")
        Throw();
    else
        return 2;
    return 1; // no fault happened
}
