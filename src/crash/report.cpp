// The pure half of the crash reporter: fault codes, their messages, source
// positions and the report text. Nothing here allocates except the
// std::string conveniences, so the signal handler can use the rest.
#include "crash/crash.hpp"

#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <array>
#include <vector>

namespace tarnix {
namespace {

struct FaultRow {
    std::uint32_t code;
    std::string_view message;
};

// Searched in this order; the first equal code wins.
constexpr std::array<FaultRow, 20> kFaultTable{{
    {kFaultAccessViolation, "Invalid memory access"},
    {kFaultArrayBoundsExceeded, "Array bounds exceeded"},
    {kFaultBreakpoint, "Debugger breakpoint reached"},
    {kFaultDatatypeMisalignment, "Misaligned data access"},
    {kFaultFloatDenormalOperand, "Denormal floating-point operand"},
    {kFaultFloatDivideByZero, "Division by zero (floating-point)"},
    {kFaultFloatInexactResult, "Inexact floating-point result"},
    {kFaultFloatInvalidOperation, "Invalid floating-point operation"},
    {kFaultFloatOverflow, "Floating-point overflow (exponent to great)"},
    {kFaultFloatStackCheck, "Floating-point stack overflow or underflow"},
    {kFaultFloatUnderflow, "Floating-point underflow (exponent too small)"},
    {kFaultIllegalInstruction, "Illegal instruction"},
    {kFaultInPageError, "Memory page error"},
    {kFaultIntegerDivideByZero, "Division by zero "},
    {kFaultIntegerOverflow, "Integer overflow"},
    {kFaultInvalidDisposition, "Exception handler returned unknown value"},
    {kFaultNoncontinuable, "Exception handler tried to continue after non-continuable exception"},
    {kFaultPrivilegedInstruction, "Privileged instruction"},
    {kFaultSingleStep, "Single step trap"},
    {kFaultStackOverflow, "Stack overflow"},
}};

// The smallest stretch on each side of a stack's low end that counts as its
// guard: the kernel keeps a gap of 1 MiB below a growing stack.
constexpr std::size_t kMinGuardZone = std::size_t{1} << 20;

// Appends to a fixed buffer, dropping what does not fit.
class FixedText {
  public:
    FixedText(char* out, std::size_t capacity) : out_(out), capacity_(capacity) { Terminate(); }

    void Put(std::string_view text) {
        for (char c : text) {
            if (length_ + 1 >= capacity_)
                break;
            out_[length_++] = c;
        }
        Terminate();
    }

    void PutDecimal(std::int64_t value) {
        char digits[24];
        std::size_t count = 0;
        // Work on the negative side, which holds every value.
        const bool negative = value < 0;
        std::int64_t rest = negative ? value : -value;
        do {
            digits[count++] = static_cast<char>('0' - rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative)
            digits[count++] = '-';
        std::reverse(digits, digits + count);
        Put(std::string_view(digits, count));
    }

    std::size_t length() const { return length_; }

  private:
    void Terminate() {
        if (capacity_ > 0)
            out_[length_] = '\0';
    }

    char* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

} // namespace

#ifndef _WIN32
std::uint32_t FaultCode(int signal, int signalCode, bool inStackGuard) {
    switch (signal) {
    case SIGSEGV:
        if (inStackGuard)
            return kFaultStackOverflow;
#ifdef SEGV_BNDERR
        if (signalCode == SEGV_BNDERR)
            return kFaultArrayBoundsExceeded;
#endif
        return kFaultAccessViolation;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? kFaultDatatypeMisalignment : kFaultInPageError;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV:
            return kFaultIntegerDivideByZero;
        case FPE_INTOVF:
            return kFaultIntegerOverflow;
        case FPE_FLTDIV:
            return kFaultFloatDivideByZero;
        case FPE_FLTOVF:
            return kFaultFloatOverflow;
        case FPE_FLTUND:
            return kFaultFloatUnderflow;
        case FPE_FLTRES:
            return kFaultFloatInexactResult;
        case FPE_FLTSUB:
            return kFaultArrayBoundsExceeded;
        default:
            // FPE_FLTINV, and a SIGFPE that names no cause.
            return kFaultFloatInvalidOperation;
        }
    case SIGILL:
        return signalCode == ILL_PRVOPC ? kFaultPrivilegedInstruction : kFaultIllegalInstruction;
    case SIGTRAP:
        return signalCode == TRAP_TRACE ? kFaultSingleStep : kFaultBreakpoint;
    default:
        return 0;
    }
}
#endif

bool InStackGuard(std::uintptr_t address, const StackBounds& stack) {
    if (stack.low == 0)
        return false;
    // The thread library counts a thread's guard pages in its stack or below
    // it, depending on its version; the main thread has no guard pages but the
    // kernel's gap, which lies above `low` when the stack size is unlimited.
    // So the zone reaches as far on both sides of `low`.
    const std::size_t zone = std::max(stack.guard, kMinGuardZone);
    const std::uintptr_t from = stack.low > zone ? stack.low - zone : 0;
    return address >= from && address < stack.low + zone;
}

std::string_view FaultMessage(std::uint32_t code) {
    for (const FaultRow& row : kFaultTable) {
        if (row.code == code)
            return row.message;
    }
    return "Unknown error code";
}

std::size_t FormatCrashReport(char* out, std::size_t capacity, std::uint32_t code,
                              std::uint32_t position, std::span<const std::string> files) {
    FixedText text(out, capacity);
    const std::uint32_t index = SourcePositionFile(position);
    text.Put("Error code: ");
    text.PutDecimal(static_cast<std::int32_t>(code));
    text.Put("\r\nError file: ");
    if (index < files.size())
        text.Put(files[index]);
    text.Put(" (");
    text.PutDecimal(SourcePositionLine(position));
    text.Put(")\r\nError message: ");
    text.Put(FaultMessage(code));
    return text.length();
}

std::string CrashReportText(std::uint32_t code, std::uint32_t position,
                            std::span<const std::string> files) {
    const std::string_view path =
        SourcePositionFile(position) < files.size() ? files[SourcePositionFile(position)] : "";
    std::string report(path.size() + 256, '\0');
    report.resize(FormatCrashReport(report.data(), report.size(), code, position, files));
    return report;
}

std::string NormalizeSourcePath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        if (part == ".." && absolute)
            continue; // "/.." is "/"
        parts.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += '/';
        result += parts[i];
    }
    return result;
}

int FindSourceFile(std::string_view path, std::span<const std::string> files) {
    const std::string wanted = NormalizeSourcePath(path);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace tarnix
