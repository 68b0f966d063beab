// Runs crash_probe as a child, faulting in each of its ways, and checks the
// report it leaves on standard error (and hands to its hook) and its exit
// status.
#include "core/platform/process.hpp"
#include "crash/crash.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace tarnix {
namespace {

// The line of crash_probe.cpp that carries the marker of `mode`.
int FaultLine(const std::string& mode) {
    std::ifstream source(CRASH_PROBE_SOURCE);
    EXPECT_TRUE(source) << CRASH_PROBE_SOURCE;
    const std::string marker = "// FAULT-LINE: " + mode;
    int found = 0;
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (line.size() >= marker.size() && line.ends_with(marker)) {
            EXPECT_EQ(found, 0) << "marker found twice: " << marker;
            found = number;
        }
    }
    EXPECT_NE(found, 0) << "no marker " << marker;
    return found;
}

struct ProbeRun {
    std::string output;
    int status = -1;
};

ProbeRun RunProbe(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {CRASH_PROBE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProbeRun run;
    std::optional<ChildProcess> child = ChildProcess::Start(argv);
    EXPECT_TRUE(child.has_value()) << CRASH_PROBE_PATH;
    if (!child)
        return run;
    run.output = child->ReadAll();
    run.status = child->Wait();
    return run;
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

class ProbeFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ProbeFault, IsReportedAtItsLineAndEndsWithStatusZero) {
    const FaultCase& c = GetParam();
    const std::string report =
        std::string("Error code: ") + c.code + "\r\nError file: " + CRASH_PROBE_SOURCE + " (" +
        std::to_string(FaultLine(c.marker)) + ")\r\nError message: " + c.message;
    const ProbeRun run = RunProbe({c.mode});
    // Standard error first, then what the hook received.
    EXPECT_EQ(run.output, report + "\r\n" + "hook: " + report + "\n");
    EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProbeFault,
    testing::Values(
        FaultCase{"null-write", "null-write", "-1073741819", "Invalid memory access"},
        FaultCase{"divide-by-zero", "divide-by-zero", "-1073741676", "Division by zero "},
        FaultCase{"stack-overflow", "stack-overflow", "-1073741571", "Stack overflow"},
        // On a thread of its own, prepared at its start.
        FaultCase{"thread-stack-overflow", "stack-overflow", "-1073741571", "Stack overflow"},
        // Inside the C library: the calling line of ours is named.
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
TEST(ProbeHook, MissingOrFaultingStillEndsWithStatusZero) {
    const std::string report = std::string("Error code: -1073741819\r\nError file: ") +
                               CRASH_PROBE_SOURCE + " (" + std::to_string(FaultLine("null-write")) +
                               ")\r\nError message: Invalid memory access";
    for (const char* hook : {"no-hook", "faulting-hook"}) {
        SCOPED_TRACE(hook);
        const ProbeRun run = RunProbe({"null-write", hook});
        EXPECT_EQ(run.output, report + "\r\n");
        EXPECT_EQ(run.status, 0);
    }
}

} // namespace
} // namespace tarnix
