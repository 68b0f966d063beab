// tarnixget with several links: each in turn, failures do not stop the
// others, a summary line, the exit status of the whole batch.
#include "clip_fixtures.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <thread>

namespace tarnix::test {
namespace {

// Runs tarnixget in `dir` with no input, waiting at most 90 seconds for it to finish.
RunResult Get(const TempDir& dir, const std::vector<std::string>& args) {
    return RunProgram("tarnixget", args, {dir.path(), ChildInput::DevNull, true},
                      std::chrono::seconds(90));
}

// The leading newline makes the match cover a whole last line, so output ending "\n12 saved, 1
// failed\n" does not match "2 saved, 1 failed".
bool EndsWithLine(const std::string& output, const std::string& line) {
    return output.ends_with("\n" + line + "\n");
}

// The middle clip's media answers 404, and the clips before and after it must still be saved.
TEST(Batch, AFailedLinkDoesNotStopTheOthers) {
    const std::string first = PutVbox7Clip("batch1", "First clip");
    const std::string missing = PutVbox7Clip("batch2", "Missing clip", "status 404");
    const std::string third = PutVbox7Clip("batch3", "Third clip");

    struct Case {
        const char* name;
        std::vector<std::string> args; // after -o FOLDER
        std::string list;              // the -a file, if any
    };
    // The list in the second case mixes comment lines, an empty line, a blank-only line, a CRLF
    // ending and an indented comment holding the first link again, so every one of them must be
    // skipped.
    const std::vector<Case> cases = {
        {"command line", {first, missing, third}, ""},
        {"link list",
         {"-a", "links.txt"},
         "# clips for tonight\n" + first + "\n\n   \n" + missing + "\r\n  # " + first + "\n" +
             third + "\n"},
        {"links and list", {first, "-a", "links.txt"}, missing + "\n" + third},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
        // The folder is made beforehand because -o naming a missing folder is a usage error (see
        // UsageErrorsDownloadNothing).
        std::filesystem::create_directory(dir / "videos");
        if (!c.list.empty())
            WriteFile(dir / "links.txt", c.list);
        std::vector<std::string> args{"-o", "videos"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Clearing the log means the order checks below see only this run's requests.
        Sites().ClearRequestLog();
        const RunResult run = Get(dir, args);

        // Status 1 when at least one link of the batch failed.
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output;
        EXPECT_TRUE(EndsWithLine(run.output, "2 saved, 1 failed")) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find("tarnixget: " + missing + ": server refused: 404\n"),
                  std::string::npos)
            << c.name << "\n"
            << run.output;
        // The 404 link leaves no file behind; only the two saved clips are in the folder.
        EXPECT_EQ(ListFolder(dir / "videos"),
                  (std::vector<std::string>{"First clip.flv", "Third clip.flv"}))
            << c.name;
        EXPECT_EQ(ReadFileBytes(dir / "videos/Third clip.flv"), TestClipFlv()) << c.name;
        // In the order given, each once.
        const std::string log = Sites().RequestLog();
        // Each position is the first request for that clip's media in the log.
        const auto at1 = log.find("/batch1.flv"), at2 = log.find("/batch2.flv"),
                   at3 = log.find("/batch3.flv");
        // std::string::npos is the largest size_t, so at1 < at2 < at3 already rules out npos for
        // at1 and at2; only at3 needs its own check.
        EXPECT_TRUE(at1 < at2 && at2 < at3 && at3 != std::string::npos) << c.name << "\n" << log;
        // A second request for batch1 would mean the commented-out repeat in the list was fetched.
        EXPECT_EQ(log.find("/batch1.flv", at1 + 1), std::string::npos) << c.name << "\n" << log;
    }
}

TEST(Batch, EveryLinkSavedExitsZeroAndOneLinkPrintsNoSummary) {
    const std::string first = PutVbox7Clip("batchok1", "One");
    const std::string second = PutVbox7Clip("batchok2", "Two");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
    // Without -o the clips are saved into the working folder, next to settings.ini.
    RunResult run = Get(dir, {first, second});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(EndsWithLine(run.output, "2 saved, 0 failed")) << run.output;
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"One.flv", "Two.flv", "settings.ini"}));

    TempDir single;
    WriteFile(single / "settings.ini", SettingsText(2, 0, "", 0));
    run = Get(single, {first});
    EXPECT_EQ(run.status, 0) << run.output;
    // With a single link no "N saved, M failed" line is printed.
    EXPECT_EQ(run.output.find("saved,"), std::string::npos) << run.output;
}

TEST(Batch, LinksFromStandardInput) {
    const std::string first = PutVbox7Clip("batchin1", "Piped one");
    const std::string second = PutVbox7Clip("batchin2", "Piped two");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
    // "-a -" takes the link list from standard input, which is a pipe here.
    auto child = ChildProcess::Start({ProgramPath("tarnixget"), "-a", "-"},
                                     {dir.path(), ChildInput::Pipe, true});
    ASSERT_TRUE(child);
    child->WriteInput(first + "\n# not this\n" + second + "\n");
    // Closing the pipe ends the list; ReadAll below then collects everything the program prints
    // until it exits.
    child->CloseInput();
    const std::string output = child->ReadAll();
    EXPECT_EQ(child->Wait(), 0) << output;
    EXPECT_TRUE(EndsWithLine(output, "2 saved, 0 failed")) << output;
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"Piped one.flv", "Piped two.flv", "settings.ini"}));
}

// Each usage error exits with 2, names the problem, makes no request and writes nothing to the
// folder.
TEST(Batch, UsageErrorsDownloadNothing) {
    const std::string first = PutVbox7Clip("buse1", "Use one");
    const std::string second = PutVbox7Clip("buse2", "Use two");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"-o a file", {"-o", "clip.flv", first, second}, "-o must name a folder"},
        {"-o a missing name", {"-o", "nowhere", first, second}, "-o must name a folder"},
        {"unreadable list", {"-a", "missing.txt"}, "cannot read the link list missing.txt"},
        {"empty list", {"-a", "empty.txt"}, "no link in the link list"},
        {"connections", {"--connections", "0", first}, "--connections takes a number"},
        {"connections word", {"--connections", "many", first}, "--connections takes a number"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
        // The file holds only a comment and an empty line, so it counts as a list with no link.
        WriteFile(dir / "empty.txt", "# nothing yet\n\n");
        Sites().ClearRequestLog();
        const RunResult run = Get(dir, c.args);
        EXPECT_EQ(run.status, 2) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.name << "\n" << run.output;
        EXPECT_EQ(Sites().RequestLog(), "") << c.name;
        EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"empty.txt", "settings.ini"}))
            << c.name;
    }
}

// A large connection count is accepted and the clip still arrives byte for byte.
TEST(Batch, ConnectionsOptionIsTaken) {
    const std::string link = PutVbox7Clip("bconn", "Connected");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
    const RunResult run = Get(dir, {"--connections", "16", link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadFileBytes(dir / "Connected.flv"), TestClipFlv());
}

TEST(Batch, InterruptEndsTheBatch) {
    // The first clip's media sends 4000 bytes and then nothing more, so its download stays in
    // progress until the interrupt.
    const std::string stalled = PutVbox7Clip("bstop1", "Stalled", "stall 4000");
    const std::string next = PutVbox7Clip("bstop2", "Never");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
    Sites().ClearRequestLog();
    auto child = ChildProcess::Start({ProgramPath("tarnixget"), stalled, next},
                                     {dir.path(), ChildInput::DevNull, true});
    ASSERT_TRUE(child);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads until the status text appears, for at most 30 seconds; a false return from ReadSome
    // ends the loop early, and the assertion below then fails.
    while (output.find("Статус: Сваляне") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        if (!child->ReadSome(output, 100))
            break;
    ASSERT_NE(output.find("Статус: Сваляне"), std::string::npos) << output;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child->pid(), SIGINT);
    output += child->ReadAll();
    // 130 is 128 plus SIGINT's number 2, the usual shell status for a process ended by Ctrl+C.
    EXPECT_EQ(child->Wait(), 130) << output;
    // The stalled clip and the one never started are both counted as not done, neither as failed.
    EXPECT_TRUE(EndsWithLine(output, "0 saved, 0 failed, 2 not done (interrupted)")) << output;
    EXPECT_EQ(Sites().RequestLog().find("bstop2"), std::string::npos) << Sites().RequestLog();
    // The interrupted transfer leaves no file, partial or whole, in the folder.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"settings.ini"});
}

} // namespace
} // namespace tarnix::test
