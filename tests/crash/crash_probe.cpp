// A program that installs the crash reporter and then faults in the way its
// argument names. Each faulting line carries a FAULT-LINE marker, which the
// tests look up to know the line the report must name. Built with -O0, so
// that every statement stays where it is written.
//
//   crash_probe MODE [no-hook | faulting-hook]
//
// With a hook (the default) the report is also written to standard output,
// after "hook: ", in place of the message box; "faulting-hook" sets one that
// faults itself.
#include "crash/crash.hpp"
#include "probe_inline.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

int* volatile gNowhere = nullptr;
volatile int gZero = 0;
volatile std::size_t gSize = 64;
volatile bool gKeepGoing = true;

void WriteReport(const char* report) {
    const std::string line = std::string("hook: ") + report + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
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

void* RecurseOnThread(void*) {
    tarnix::PrepareThreadForCrashReports();
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(Recurse(0)));
}

int ThreadStackOverflow() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{512} * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, RecurseOnThread, nullptr) != 0)
        return 3;
    pthread_join(thread, nullptr);
    return 0;
}

void LibraryFault() {
    std::memset(gNowhere, 0, gSize); // FAULT-LINE: library-fault
}

void InlinedNullWrite() {
    StoreThrough(gNowhere, 2); // FAULT-LINE: inlined-null-write
}

void FaultingHook(const char*) {
    *gNowhere = 3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string_view mode = argv[1];

    // The main thread's stack is bounded like a usual session's, so that
    // unbounded recursion reaches its end quickly.
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur > (rlim_t{8} << 20)) {
        stack.rlim_cur = rlim_t{8} << 20;
        setrlimit(RLIMIT_STACK, &stack);
    }

    // Our own sources, then this file.
    std::vector<const char*> sources(tarnix::OwnSourceFiles().begin(),
                                     tarnix::OwnSourceFiles().end());
    sources.push_back(CRASH_PROBE_SOURCE);
    tarnix::InstallCrashReporter(sources);
    const std::string_view hook = argc > 2 ? argv[2] : "";
    if (hook == "faulting-hook")
        tarnix::SetShowReportHook(FaultingHook);
    else if (hook != "no-hook")
        tarnix::SetShowReportHook(WriteReport);

    if (mode == "null-write")
        NullWrite();
    else if (mode == "divide-by-zero")
        return DivideByZero();
    else if (mode == "stack-overflow")
        return Recurse(0);
    else if (mode == "thread-stack-overflow")
        return ThreadStackOverflow();
    else if (mode == "library-fault")
        LibraryFault();
    else if (mode == "inlined-null-write")
        InlinedNullWrite();
    else
        return 2;
    return 1; // no fault happened
}
