// The crash reporter: a fault that nothing handles (invalid memory access,
// division by zero, stack overflow, ...) is named by its Windows-style fault
// code together with the source file and line of the faulting instruction,
// written to standard error, handed to a "show report" hook (the message box
// of the window program) and the process ends with exit status 0.
//
// On Windows the fault is the exception that nothing handled, and its code
// is the fault code.
//
// The source position comes from the program's own debug information (libdw
// on Linux, the DWARF sections of the .exe on Windows), so programs using
// the reporter must be built with -g.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnix {

// Fault codes, as the Windows exception codes that the report shows.
inline constexpr std::uint32_t kFaultAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kFaultArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t kFaultBreakpoint = 0x80000003;
inline constexpr std::uint32_t kFaultDatatypeMisalignment = 0x80000002;
inline constexpr std::uint32_t kFaultFloatDenormalOperand = 0xC000008D;
inline constexpr std::uint32_t kFaultFloatDivideByZero = 0xC000008E;
inline constexpr std::uint32_t kFaultFloatInexactResult = 0xC000008F;
inline constexpr std::uint32_t kFaultFloatInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t kFaultFloatOverflow = 0xC0000091;
inline constexpr std::uint32_t kFaultFloatStackCheck = 0xC0000092;
inline constexpr std::uint32_t kFaultFloatUnderflow = 0xC0000093;
inline constexpr std::uint32_t kFaultIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kFaultInPageError = 0xC0000006;
inline constexpr std::uint32_t kFaultIntegerDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kFaultIntegerOverflow = 0xC0000095;
inline constexpr std::uint32_t kFaultInvalidDisposition = 0xC0000026;
inline constexpr std::uint32_t kFaultNoncontinuable = 0xC0000025;
inline constexpr std::uint32_t kFaultPrivilegedInstruction = 0xC0000096;
inline constexpr std::uint32_t kFaultSingleStep = 0x80000004;
inline constexpr std::uint32_t kFaultStackOverflow = 0xC00000FD;

#ifndef _WIN32
// The fault code for a signal and its si_code. `inStackGuard` tells that the
// fault address lies in the guard zone of the faulting thread's stack, which
// turns a SIGSEGV into a stack overflow. 0 for a signal the reporter does not
// handle.
std::uint32_t FaultCode(int signal, int signalCode, bool inStackGuard);
#endif

// One thread's stack as the thread library describes it: [low, high), with
// `guard` bytes of guard pages next to `low`.
struct StackBounds {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
    std::size_t guard = 0;
};

// Whether a fault at `address` is the stack running out: the address lies
// within the guard size (at least 1 MiB, for frames larger than a guard page
// and for the kernel's gap below a growing stack) on either side of `low`.
// Unknown bounds (low == 0) never match.
bool InStackGuard(std::uintptr_t address, const StackBounds& stack);

// The text after "Error message: " for a fault code; "Unknown error code" for
// a code outside the table.
std::string_view FaultMessage(std::uint32_t code);

// A source position in one 32-bit value: the index of the source file in the
// table of the program's own sources in bits 31-24, the 1-based line in bits
// 23-0.
constexpr std::uint32_t EncodeSourcePosition(std::uint32_t fileIndex, std::uint32_t line) {
    return (fileIndex << 24) | (line & 0xFFFFFFu);
}
constexpr std::uint32_t SourcePositionFile(std::uint32_t position) {
    return position >> 24;
}
constexpr std::uint32_t SourcePositionLine(std::uint32_t position) {
    return position & 0xFFFFFFu;
}

// A source table holds at most this many files, so that the index
// kMaxSourceFiles never names one: the position of a fault found in none of
// them is kUnknownSourcePosition, reported with an empty path and line 0.
inline constexpr std::size_t kMaxSourceFiles = 255;
inline constexpr std::uint32_t kUnknownSourcePosition =
    EncodeSourcePosition(static_cast<std::uint32_t>(kMaxSourceFiles), 0);

// The report, lines separated by CR LF and without a final line break:
//   Error code: <code as signed 32-bit decimal>
//   Error file: <path of the file with the position's index> (<line>)
//   Error message: <FaultMessage(code)>
// An index outside `files` gives an empty path.
std::string CrashReportText(std::uint32_t code, std::uint32_t position,
                            std::span<const std::string> files);

// The same text written into `out` without allocating (the form the signal
// handler uses): at most capacity - 1 bytes, always terminated when capacity
// is above 0. Returns the length written.
std::size_t FormatCrashReport(char* out, std::size_t capacity, std::uint32_t code,
                              std::uint32_t position, std::span<const std::string> files);

// `path` with "." and empty components removed and ".." applied to the
// component before it, so that two spellings of one file compare equal.
std::string NormalizeSourcePath(std::string_view path);

// The index in `files` (normalized paths) of `path`, or -1.
int FindSourceFile(std::string_view path, std::span<const std::string> files);

// The program's own source files: every .cpp and .hpp under src/, sorted by
// path, as the build saw them (absolute). A file's index in this table is
// the file index of a source position. The table is made when the build is
// configured.
std::span<const char* const> OwnSourceFiles();

// Called with the report (NUL-terminated, CR LF line breaks) once it has been
// written to standard error, on the faulting thread and inside the signal
// handler (the exception filter on Windows; after a stack overflow there, on
// a fiber of the faulting thread with a stack of its own); the process ends
// with exit status 0 when it returns. The window
// program sets one that shows the report in a message box.
using ShowReportHook = void (*)(const char* report);

// Sets (or, with nullptr, removes) the hook. There is none until one is set.
void SetShowReportHook(ShowReportHook hook);

// The title and the question of the message box that shows a report: its
// text is the report followed by kCrashReportQuestion.
inline constexpr std::string_view kCrashReportTitle = "Грешка";
inline constexpr std::string_view kCrashReportQuestion =
    "\r\n\r\nЖелаете ли да копирате информацията за грешката?";

// Installs the fault handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGTRAP (on Windows, the unhandled-exception filter, and maps the
// program's .exe for its debug information), process-wide, and prepares the
// calling thread (call it from the main thread). Positions are looked up in `sourceFiles` (copied;
// only its first kMaxSourceFiles files are used). Only the first call does anything.
void InstallCrashReporter(std::span<const char* const> sourceFiles = OwnSourceFiles());

// Gives the calling thread its own alternate signal stack and records its
// stack bounds, so that a stack overflow on it is reported as one. Every
// thread that may fault calls this at its start (a thread that does not still
// has its other faults reported, but a stack overflow on it ends the process
// without a report). Calling it again on a prepared thread does nothing; the
// alternate stack is released when the thread ends. On Windows it reserves
// stack for the handlers after a stack overflow (SetThreadStackGuarantee).
void PrepareThreadForCrashReports();

} // namespace tarnix
