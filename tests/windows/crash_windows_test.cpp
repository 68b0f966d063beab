// The crash reporter of the Windows build under Wine: crash_probe.exe
// (tests/windows/helpers) faults in each of its ways, and the report it
// leaves on standard error and hands to its hook must name the exception
// code, the probe's source file and the line of the faulting statement, as
// read from the .exe's own debug information; the status is 0. Wine and its
// prefix are the ones windows_test.cpp's environment sets up for the run.
#include "../e2e/harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace tarnix::test {
namespace {

using namespace std::chrono_literals;

// Found before the run narrows PATH to its own tools.
const std::string kWine = FindProgram("wine");

std::string ProbePath() {
    const char* folder = std::getenv("TARNIX_WINDOWS_BUILD");
    return std::string(folder && *folder ? folder : TARNIX_WINDOWS_BUILD) +
           "/test-helpers/crash_probe.exe";
}

// The line of crash_probe.cpp that carries the marker of `mode`.
int FaultLine(const std::string& mode) {
    std::ifstream source(CRASH_PROBE_SOURCE);
    EXPECT_TRUE(source) << CRASH_PROBE_SOURCE;
    const std::string marker = "// FAULT-LINE: " + mode;
    int found = 0;
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (line.ends_with(marker)) {
            EXPECT_EQ(found, 0) << "marker found twice: " << marker;
            found = number;
        }
    }
    EXPECT_NE(found, 0) << "no marker " << marker;
    return found;
}

RunResult RunProbe(const std::vector<std::string>& args) {
    EXPECT_TRUE(std::filesystem::exists(ProbePath()))
        << ProbePath() << " is missing: run scripts/windows";
    std::vector<std::string> argv{ProbePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    TempDir dir;
    return RunProgram(kWine, argv, {dir.path(), ChildInput::DevNull, true}, 90s);
}

std::string Report(const char* code, const char* marker, const char* message) {
    return std::string("Error code: ") + code + "\r\nError file: " + CRASH_PROBE_SOURCE + " (" +
           std::to_string(FaultLine(marker)) + ")\r\nError message: " + message;
}

struct FaultCase {
    const char* mode;
    const char* marker; // of the line the report names
    const char* code;
    const char* message;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.mode;
}

class WindowsCrash : public testing::TestWithParam<FaultCase> {};

TEST_P(WindowsCrash, IsReportedAtItsLineAndEndsWithStatusZero) {
    const FaultCase& c = GetParam();
    const std::string report = Report(c.code, c.marker, c.message);
    const RunResult run = RunProbe({c.mode});
    // Standard error first, then what the hook received.
    EXPECT_EQ(run.output, report + "\r\n" + "hook: " + report + "\n");
    EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WindowsCrash,
    testing::Values(
        FaultCase{"null-write", "null-write", "-1073741819", "Invalid memory access"},
        FaultCase{"divide-by-zero", "divide-by-zero", "-1073741676", "Division by zero "},
        FaultCase{"stack-overflow", "stack-overflow", "-1073741571", "Stack overflow"},
        // On a second thread, prepared at its start.
        FaultCase{"thread-null-write", "thread-null-write", "-1073741819", "Invalid memory access"},
        FaultCase{"thread-stack-overflow", "stack-overflow", "-1073741571", "Stack overflow"},
        // Inside the C runtime's DLL: the calling line of ours is named.
        FaultCase{"library-fault", "library-fault", "-1073741819", "Invalid memory access"},
        // Inside an inlined function of a foreign file: its call site.
        FaultCase{"inlined-null-write", "inlined-null-write", "-1073741819",
                  "Invalid memory access"}),
    [](const testing::TestParamInfo<FaultCase>& info) {
        std::string name = info.param.mode;
        std::erase(name, '-');
        return name;
    });

// Without a hook, and with one that faults itself (a message box that
// crashes): the report stays on standard error and the status is still 0.
// A hook that needs a deep stack (a message box) gets one after a stack
// overflow too.
TEST(WindowsCrashHook, MissingFaultingOrDeepStillEndsWithStatusZero) {
    struct Case {
        const char* mode;
        const char* hook;
        bool hookWrites;
    };
    const Case cases[] = {
        {"null-write", "no-hook", false},      {"null-write", "faulting-hook", false},
        {"stack-overflow", "no-hook", false},  {"stack-overflow", "faulting-hook", false},
        {"stack-overflow", "deep-hook", true}, {"thread-stack-overflow", "deep-hook", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.hook);
        const bool overflow = std::string_view(c.mode).ends_with("stack-overflow");
        const std::string report =
            overflow ? Report("-1073741571", "stack-overflow", "Stack overflow")
                     : Report("-1073741819", "null-write", "Invalid memory access");
        const RunResult run = RunProbe({c.mode, c.hook});
        EXPECT_EQ(run.output, report + "\r\n" + (c.hookWrites ? "hook: " + report + "\n" : ""));
        EXPECT_EQ(run.status, 0);
    }
}

// A C++ exception that nobody catches is no fault to report: it ends in
// std::terminate, as without the reporter.
TEST(WindowsCrashHook, LeavesAnUncaughtExceptionToTerminate) {
    const RunResult run = RunProbe({"throw"});
    EXPECT_EQ(run.output.find("Error code"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("nobody catches this"), std::string::npos) << run.output;
    EXPECT_NE(run.status, 0);
}

} // namespace
} // namespace tarnix::test
