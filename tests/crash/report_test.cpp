/*
 * Checks the crash report's parts that run without faulting: the report text and its bounded form,
 * the packing of a file index and line into one 32-bit position, the mapping of a signal and its
 * cause to a fault code, the test for a stack-overflow address, the matching of source paths and
 * the table of the program's own sources. Each test builds its inputs by hand and compares exact
 * results, so a change to any expected string, separator or bit layout shows up here first.
 */
#include "crash/crash.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tarnix {
namespace {

// Stands in as the table that a position's file index points into; index 3 is "/src/misc.cpp" and
// index 4, the last, is "/src/http_helpers.cpp".
const std::vector<std::string> kFiles = {"/src/tarnix.cpp", "/src/skins.cpp", "/src/declares.hpp",
                                         "/src/misc.cpp", "/src/http_helpers.cpp"};

// A code given as an unsigned 32-bit value, the signed decimal the report prints for it, and the
// message expected beside it.
struct MessageCase {
    std::uint32_t code;
    const char* printed;
    const char* message;
};

TEST(CrashReportText, NamesEveryCodeOfTheTable) {
    // Each code is printed as a signed 32-bit number: 0xC0000005 is 0x100000000 - 0x3FFFFFFB, so
    // it reads -1073741819. The messages are compared byte for byte as they stand.
    const MessageCase cases[] = {
        {0xC0000005, "-1073741819", "Invalid memory access"},
        {0xC000008C, "-1073741684", "Array bounds exceeded"},
        {0x80000003, "-2147483645", "Debugger breakpoint reached"},
        {0x80000002, "-2147483646", "Misaligned data access"},
        {0xC000008D, "-1073741683", "Denormal floating-point operand"},
        {0xC000008E, "-1073741682", "Division by zero (floating-point)"},
        {0xC000008F, "-1073741681", "Inexact floating-point result"},
        {0xC0000090, "-1073741680", "Invalid floating-point operation"},
        {0xC0000091, "-1073741679", "Floating-point overflow (exponent to great)"},
        {0xC0000092, "-1073741678", "Floating-point stack overflow or underflow"},
        {0xC0000093, "-1073741677", "Floating-point underflow (exponent too small)"},
        {0xC000001D, "-1073741795", "Illegal instruction"},
        {0xC0000006, "-1073741818", "Memory page error"},
        {0xC0000094, "-1073741676", "Division by zero "},
        {0xC0000095, "-1073741675", "Integer overflow"},
        {0xC0000026, "-1073741786", "Exception handler returned unknown value"},
        {0xC0000025, "-1073741787",
         "Exception handler tried to continue after non-continuable exception"},
        {0xC0000096, "-1073741674", "Privileged instruction"},
        {0x80000004, "-2147483644", "Single step trap"},
        {0xC00000FD, "-1073741571", "Stack overflow"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(CrashReportText(c.code, EncodeSourcePosition(3, 285), kFiles),
                  std::string("Error code: ") + c.printed +
                      "\r\nError file: /src/misc.cpp (285)\r\nError message: " + c.message);
    }
}

// A code outside the table still prints its number, then "Unknown error code"; 0x80000000 gives
// the most negative value and 0xFFFFFFFF gives -1.
TEST(CrashReportText, PrintsAnUnknownCodeInSignedDecimal) {
    const MessageCase cases[] = {
        {0, "0", ""},
        {1, "1", ""},
        {0x7FFFFFFF, "2147483647", ""},
        {0x80000000, "-2147483648", ""},
        {0xFFFFFFFF, "-1", ""},
        {0xC0000001, "-1073741823", ""},
        {0xE06D7363, "-529697949", ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(CrashReportText(c.code, EncodeSourcePosition(0, 12), kFiles),
                  std::string("Error code: ") + c.printed +
                      "\r\nError file: /src/tarnix.cpp (12)\r\nError message: Unknown error code");
    }
}

// The report ends right after its message, so the message's trailing space survives, and whatever
// kCrashReportQuestion adds must supply the "\r\n\r\n" the search expects next.
TEST(CrashReportText, KeepsTheSpaceAfterIntegerDivisionByZero) {
    const std::string report =
        CrashReportText(kFaultIntegerDivideByZero, EncodeSourcePosition(4, 7), kFiles);
    const std::string shown = report + std::string(kCrashReportQuestion);
    EXPECT_NE(shown.find("Error message: Division by zero \r\n\r\n"), std::string::npos) << shown;
    EXPECT_EQ(report.back(), ' ');
}

// The file index picks the path and the low 24 bits give the line; 0xFFFFFF is the largest line,
// 16777215.
TEST(CrashReportText, TakesThePathAndLineFromThePosition) {
    struct Case {
        std::uint32_t position;
        const char* fileLine;
    };
    const Case cases[] = {
        {EncodeSourcePosition(0, 1), "/src/tarnix.cpp (1)"},
        {EncodeSourcePosition(1, 4096), "/src/skins.cpp (4096)"},
        {EncodeSourcePosition(4, 0xFFFFFF), "/src/http_helpers.cpp (16777215)"},
        // An index beyond the table names no file.
        {EncodeSourcePosition(5, 9), " (9)"},
        {kUnknownSourcePosition, " (0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileLine);
        EXPECT_EQ(CrashReportText(kFaultAccessViolation, c.position, kFiles),
                  std::string("Error code: -1073741819\r\nError file: ") + c.fileLine +
                      "\r\nError message: Invalid memory access");
    }
}

// A path of more than 5000 characters comes back whole, so CrashReportText does not cut its output
// to any fixed length.
TEST(CrashReportText, ShowsALongPathWhole) {
    const std::vector<std::string> files = {"/" + std::string(5000, 'd') + "/main.cpp"};
    const std::string report =
        CrashReportText(kFaultStackOverflow, EncodeSourcePosition(0, 3), files);
    EXPECT_EQ(report, "Error code: -1073741571\r\nError file: " + files[0] +
                          " (3)\r\nError message: Stack overflow");
}

// FormatCrashReport writes at most capacity - 1 characters, then a terminating zero, and returns
// the count written.
TEST(FormatCrashReport, StopsAtTheCapacityAndStaysTerminated) {
    const std::string whole =
        CrashReportText(kFaultAccessViolation, EncodeSourcePosition(3, 285), kFiles);
    // Capacity 1 leaves room only for the terminator, whole.size() cuts the last character, and
    // whole.size() + 1 fits the full report.
    for (std::size_t capacity : {std::size_t{1}, std::size_t{16}, whole.size(), whole.size() + 1}) {
        SCOPED_TRACE(capacity);
        // The eight extra '#' bytes act as sentinels, so any write past the capacity is caught.
        std::vector<char> buffer(capacity + 8, '#');
        const std::size_t length = FormatCrashReport(buffer.data(), capacity, kFaultAccessViolation,
                                                     EncodeSourcePosition(3, 285), kFiles);
        ASSERT_EQ(length, std::min(whole.size(), capacity - 1));
        EXPECT_EQ(std::string(buffer.data(), length), whole.substr(0, length));
        EXPECT_EQ(buffer[length], '\0');
        EXPECT_EQ(buffer[capacity], '#'); // nothing written past the capacity
    }
    char untouched = '#';
    // With capacity 0 nothing is written at all, not even a terminator.
    EXPECT_EQ(FormatCrashReport(&untouched, 0, kFaultAccessViolation, 0, kFiles), 0u);
    EXPECT_EQ(untouched, '#');
}

// The file index fills the top 8 bits and the line the low 24: 285 is 0x11D, so (3, 285) packs to
// 0x0300011D, and 70000 is 0x11170, so (254, 70000) packs to 0xFE011170.
TEST(SourcePosition, KeepsFileAndLineApart) {
    struct Case {
        std::uint32_t file;
        std::uint32_t line;
        std::uint32_t encoded;
    };
    const Case cases[] = {
        {0, 1, 0x00000001},       {3, 285, 0x0300011D}, {4, 0xFFFFFF, 0x04FFFFFF},
        {254, 70000, 0xFE011170}, {255, 0, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        const std::uint32_t position = EncodeSourcePosition(c.file, c.line);
        EXPECT_EQ(position, c.encoded);
        EXPECT_EQ(SourcePositionFile(position), c.file);
        // A line that needs more than 24 bits is checked separately below, only for keeping the
        // file index intact.
        EXPECT_EQ(SourcePositionLine(position), c.line);
    }
    // A line too long for 24 bits never spills into the file index.
    EXPECT_EQ(SourcePositionFile(EncodeSourcePosition(2, 0x1000005)), 2u);
}

// The guard flag changes only SIGSEGV, turning any of its causes into the stack-overflow code. A
// SIGSEGV with an unlisted cause such as SI_USER stays an access violation, SIGFPE with SI_USER
// becomes an invalid floating-point operation, and SIGABRT maps to 0.
TEST(FaultCode, MapsEachSignalAndCause) {
    struct Case {
        int signal;
        int code;
        bool inGuard;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005},
        {SIGSEGV, SEGV_ACCERR, false, 0xC0000005},
        {SIGSEGV, SI_USER, false, 0xC0000005},
        {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},
        {SIGSEGV, SEGV_ACCERR, true, 0xC00000FD},
        {SIGSEGV, SEGV_BNDERR, false, 0xC000008C},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094},
        {SIGFPE, FPE_INTOVF, false, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E},
        {SIGFPE, FPE_FLTOVF, false, 0xC0000091},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093},
        {SIGFPE, FPE_FLTRES, false, 0xC000008F},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090},
        {SIGFPE, FPE_FLTSUB, false, 0xC000008C},
        {SIGFPE, SI_USER, false, 0xC0000090},
        // Only a SIGSEGV can be a stack overflow.
        {SIGFPE, FPE_INTDIV, true, 0xC0000094},
        {SIGILL, ILL_ILLOPC, false, 0xC000001D},
        {SIGILL, ILL_ILLOPN, false, 0xC000001D},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096},
        {SIGBUS, BUS_ADRALN, false, 0x80000002},
        {SIGBUS, BUS_ADRERR, false, 0xC0000006},
        {SIGBUS, BUS_OBJERR, false, 0xC0000006},
        {SIGTRAP, TRAP_BRKPT, false, 0x80000003},
        {SIGTRAP, SI_KERNEL, false, 0x80000003},
        {SIGTRAP, TRAP_TRACE, false, 0x80000004},
        {SIGABRT, SI_USER, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " code " << c.code);
        EXPECT_EQ(FaultCode(c.signal, c.code, c.inGuard), c.expected);
    }
}

// By these cases, an address counts when it lies within the larger of the guard size and 1 MiB on
// either side of the stack's low end. With a 4096-byte guard, that runs from low - 0x100000 up to
// but not including low + 0x100000.
TEST(InStackGuard, TellsAStackOverflowFromOtherAddresses) {
    constexpr std::uintptr_t low = 0x7F0000400000;
    constexpr std::uintptr_t high = low + 0x800000;
    constexpr std::uintptr_t mib = 0x100000;
    struct Case {
        std::uintptr_t address;
        std::size_t guard;
        bool expected;
    };
    const Case cases[] = {
        {low - 8, 4096, true},   // the first push past the end
        {low - mib, 4096, true}, // a big frame jumping the guard page
        {low - mib - 1, 4096, false},
        {low, 4096, true}, // guard pages counted inside the stack
        {low + 4095, 4096, true},
        // The main thread with no stack limit: its end is the kernel's gap
        // above the mapping below it.
        {low + mib - 1, 4096, true},
        {low + mib, 4096, false},       // the usable stack
        {low - 2 * mib, 2 * mib, true}, // a guard bigger than the default zone
        {low - 2 * mib - 1, 2 * mib, false},
        {low + 2 * mib - 1, 2 * mib, true},
        {low + 2 * mib, 2 * mib, false},
        {high - 8, 4096, false},
        {0, 4096, false},
        {16, 4096, false},
    };
    // The high end plays no part: an address just below it is ordinary stack.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " guard " << c.guard);
        EXPECT_EQ(InStackGuard(c.address, StackBounds{low, high, c.guard}), c.expected);
    }
    // Unknown bounds never count.
    EXPECT_FALSE(InStackGuard(0, StackBounds{}));
    // With default bounds, low is 0, so addresses 0 and 8 would fall in the zone if unknown bounds
    // were not refused outright.
    EXPECT_FALSE(InStackGuard(8, StackBounds{}));
}

// FindSourceFile normalizes the path and returns the index of the table entry it equals, or -1
// when none does.
TEST(SourcePaths, MatchAcrossSpellingsOfOneFile) {
    const std::vector<std::string> files = {"/work/src/core/http.cpp",
                                            "/work/src/crash/handler.cpp", "/work/src/main.cpp"};
    struct Case {
        const char* path;
        int expected;
    };
    // "." parts and doubled slashes vanish, ".." removes the part before it, and ".." at the root
    // is dropped, so "/../work/src/main.cpp" matches index 2. Only whole paths match: a different
    // extension, an added suffix or an extra leading directory give -1, as do relative and empty
    // paths.
    const Case cases[] = {
        {"/work/src/core/http.cpp", 0},
        {"/work/src/./core//http.cpp", 0},
        {"/work/build/../src/crash/handler.cpp", 1},
        {"/work/src/core/../main.cpp", 2},
        {"/../work/src/main.cpp", 2},
        {"/work/src/core/http.hpp", -1},
        {"/work/src/core/http.cpp.orig", -1},
        {"src/core/http.cpp", -1}, // relative names are not guessed at
        {"/other/work/src/main.cpp", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FindSourceFile(c.path, files), c.expected);
    }
    // In a relative path, a ".." with nothing left to remove is kept, and a trailing slash is
    // dropped.
    EXPECT_EQ(NormalizeSourcePath("a/../../b/./c/"), "../b/c");
    EXPECT_EQ(NormalizeSourcePath("/"), "/");
}

// The list is checked to be non-empty, at most kMaxSourceFiles long, sorted, free of duplicates
// and limited to .cpp and .hpp files under the source tree's src directory.
TEST(OwnSourceFiles, ListsTheSourcesUnderSrcInOrder) {
    const std::span<const char* const> files = OwnSourceFiles();
    std::vector<std::string> paths(files.begin(), files.end());
    ASSERT_FALSE(paths.empty());
    EXPECT_LE(paths.size(), kMaxSourceFiles);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
    const std::string src = std::string(TARNIX_SOURCE_DIR) + "/src/";
    for (const std::string& path : paths) {
        // rfind from position 0 finds the prefix only at the very start, so this tests that the
        // path begins with src.
        EXPECT_EQ(path.rfind(src, 0), 0u) << path;
        EXPECT_TRUE(path.ends_with(".cpp") || path.ends_with(".hpp")) << path;
    }
    for (const char* own : {"crash/crash.hpp", "crash/report.cpp", "crash/handler.cpp"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), src + own), paths.end()) << own;
}

} // namespace
} // namespace tarnix
