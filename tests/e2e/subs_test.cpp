// tarnixsubs as a user and the downloader run it: a Vbox7 link in, "No" or
// an SRT file out.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <thread>

namespace tarnix::test {
namespace {

const std::string kServiceHost = "www.vbox7.com";
// The help text is compared whole, CRLF line ends and leading spaces included. Any change to its
// wording or spacing fails ShowsTheHelp for each of the six command lines.
const std::string kHelp = "  Quillon v.0.2\r\n"
                          "===================================\r\n"
                          "\r\n"
                          "  Syntax: tarnixsubs <link> [args]\r\n"
                          "\r\n"
                          "  -arguments-     -description-\r\n"
                          "  /?, /help       Shows this message.\r\n"
                          "  /o, /stdout     Writes subtitles directly to console (useful when "
                          "using pipes)\r\n";

// The subtitle data goes in exactly as given, between other fields and after the subsEnabled
// marker. Each test therefore controls the escaping the tool has to undo.
std::string ServiceAnswer(const std::string& escapedData) {
    return "flv_addr=http://media.vbox7.com/x.flv&jpg_addr=x.jpg&subsEnabled=true&subsData=" +
           escapedData + "&related=1,2,3";
}

// Two records and a third whose text is empty, escaped as the service does.
const std::string kTwoEntries =
    "%5B%7B%22s%22%3A%22Hello%3Cbr%3Eworld%22%2C%22t%22%3A5%2C%22f%22%3A2%7D%2C"
    "%7B%22s%22%3A%22%22%2C%22t%22%3A9%2C%22f%22%3A6%7D%2C"
    "%7B%22s%22%3A%22a+b%2Bc%22%2C%22t%22%3A3725%2C%22f%22%3A3600%7D%5D";
// The expected SRT has no entry 2: the record with empty text is dropped, but the numbering keeps
// each record's position. Every entry, the last included, ends with an empty CRLF line.
const std::string kTwoEntriesSrt = "1\r\n00:00:02,000 --> 00:00:05,000\r\nHello\r\nworld\r\n\r\n"
                                   "3\r\n01:00:00,000 --> 01:02:05,000\r\na b c\r\n\r\n";

// Each test registers its answer under a clip key of its own, so answers left by earlier tests
// never match another test's link.
void PutClip(const std::string& clipKey, const std::string& answer) {
    Sites().Put(kServiceHost, "/etc/ext.do?key=" + clipKey, answer);
}

// Standard input is closed by default, so the tool's wait for a line ends at once and RunProgram
// returns as soon as the answer is written.
SpawnOptions In(const TempDir& dir, ChildInput input = ChildInput::Closed) {
    return {dir.path(), input, false};
}

// The request log is cleared once before all six runs, so the empty log checked after the loop
// covers every spelling. Even the link followed by "/help" shows the help without fetching the
// clip.
TEST(SubtitleTool, ShowsTheHelp) {
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"/?"}, {"-?"}, {"-help"}, {"/h"}, {"http://www.vbox7.com/play:help0001", "/help"},
    };
    Sites().ClearRequestLog();
    for (const auto& args : commandLines) {
        TempDir dir;
        const RunResult run = RunProgram("tarnixsubs", args, In(dir));
        EXPECT_EQ(run.output, kHelp) << ::testing::PrintToString(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(ListFolder(dir.path()).empty());
    }
    EXPECT_EQ(Sites().RequestLog(), "") << "the help fetches nothing";
}

// The answer is the file name with no line end. The file itself starts with the three UTF-8 BOM
// bytes, followed by the same text that /o prints.
TEST(SubtitleTool, WritesTheFileAndAnswersItsName) {
    PutClip("file0001", ServiceAnswer(kTwoEntries));
    TempDir dir;
    const RunResult run = RunProgram("tarnixsubs", {"http://www.vbox7.com/play:file0001"}, In(dir));
    EXPECT_EQ(run.output, "file0001.srt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFileBytes(dir / "file0001.srt"), "\xEF\xBB\xBF" + kTwoEntriesSrt);
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"file0001.srt"});
}

// Written to standard output, the SRT has no BOM, and no file appears in the folder.
TEST(SubtitleTool, WritesToStandardOutputWithTheOption) {
    PutClip("stdo0001", ServiceAnswer(kTwoEntries));
    const std::vector<std::vector<std::string>> commandLines = {
        {"http://www.vbox7.com/play:stdo0001", "/o"},
        {"http://www.vbox7.com/play:stdo0001", "-stdout"},
        {"http://www.vbox7.com/play:stdo0001", "/stdout"},
    };
    for (const auto& args : commandLines) {
        TempDir dir;
        const RunResult run = RunProgram("tarnixsubs", args, In(dir));
        EXPECT_EQ(run.output, kTwoEntriesSrt) << args[1];
        EXPECT_TRUE(ListFolder(dir.path()).empty()) << args[1];
    }
}

// None of these three spellings is taken as the stdout option, so each run still writes the file
// and answers its name.
TEST(SubtitleTool, OptionsAreExactAndCaseSensitive) {
    PutClip("case0001", ServiceAnswer(kTwoEntries));
    for (const std::string option : {"/O", "--o", "o"}) {
        TempDir dir;
        const RunResult run =
            RunProgram("tarnixsubs", {"http://www.vbox7.com/play:case0001", option}, In(dir));
        EXPECT_EQ(run.output, "case0001.srt") << option;
    }
    // An option first is taken as the link.
    TempDir dir;
    const RunResult run =
        RunProgram("tarnixsubs", {"/o", "http://www.vbox7.com/play:case0001"}, In(dir));
    EXPECT_EQ(run.output, "No");
}

// Every reason for having no subtitles gives the same "No" and exit 0, whether writing a file or
// standard output. That makes four links times two modes, eight runs in all.
TEST(SubtitleTool, AnswersNoWithoutSubtitles) {
    PutClip("none0001", "flv_addr=http://media.vbox7.com/x.flv&jpg_addr=x.jpg&related=1");
    PutClip("none0002", ServiceAnswer("nothing-to-see"));
    PutClip("none0003", ServiceAnswer("%5B%7B%22s%22%3A%22%22%2C%22t%22%3A1%2C%22f%22%3A0%7D%5D"));
    const std::vector<std::string> links = {
        "http://www.vbox7.com/play:none0001", // no subtitle marker
        "http://www.vbox7.com/play:none0002", // data without records
        "http://www.vbox7.com/play:none0003", // only an empty text
        "http://www.vbox7.com/play:missing1", // the service does not know the clip
    };
    for (const auto& link : links) {
        for (const std::string mode : {"", "/o"}) {
            TempDir dir;
            std::vector<std::string> args{link};
            if (!mode.empty())
                args.push_back(mode);
            const RunResult run = RunProgram("tarnixsubs", args, In(dir));
            EXPECT_EQ(run.output, "No") << link << ' ' << mode;
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(ListFolder(dir.path()).empty()) << link;
        }
    }
}

// The 40-second limit leaves room for the tool's own connection attempts in the namespace where
// nothing listens.
TEST(SubtitleTool, AnswersNoWhenTheServiceIsUnreachable) {
    // A network namespace of its own without any server: the connection is refused.
    TempDir dir;
    const RunResult run = RunProgram(
        "/usr/bin/unshare", {"-n", ProgramPath("tarnixsubs"), "http://www.vbox7.com/play:file0001"},
        In(dir), std::chrono::seconds(40));
    EXPECT_EQ(run.output, "No");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(ListFolder(dir.path()).empty());
}

// "-o" is accepted here like "/o", which is why the expected output is SRT text and not a file
// name. Only the record before the bad escape is left, so it is numbered 1.
TEST(SubtitleTool, ABadEscapeCutsTheData) {
    // The second record lies behind "%ZZ" and is dropped with the rest.
    PutClip("cut00001", ServiceAnswer("%7B%22s%22%3A%22kept%22%2C%22t%22%3A2%2C%22f%22%3A1%7D%ZZ"
                                      "%7B%22s%22%3A%22lost%22%2C%22t%22%3A4%2C%22f%22%3A3%7D"));
    TempDir dir;
    const RunResult run =
        RunProgram("tarnixsubs", {"http://www.vbox7.com/play:cut00001", "-o"}, In(dir));
    EXPECT_EQ(run.output, "1\r\n00:00:01,000 --> 00:00:02,000\r\nkept\r\n\r\n");
}

// The old file is 10000 bytes, far longer than the new text. Equal contents therefore prove the
// file was rewritten from the start, with no old bytes left at its end.
TEST(SubtitleTool, ReplacesAnExistingFile) {
    PutClip("repl0001", ServiceAnswer(kTwoEntries));
    TempDir dir;
    {
        std::ofstream old(dir / "repl0001.srt");
        old << std::string(10000, 'x');
    }
    const RunResult run = RunProgram("tarnixsubs", {"http://www.vbox7.com/play:repl0001"}, In(dir));
    EXPECT_EQ(run.output, "repl0001.srt");
    EXPECT_EQ(ReadFileBytes(dir / "repl0001.srt"), "\xEF\xBB\xBF" + kTwoEntriesSrt);
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"repl0001.srt"});
}

// In the file name, each '.' and '/' of "../../x" becomes '_': six characters give "______x". In
// the query, '/' is escaped as %2F while '.' is kept.
TEST(SubtitleTool, AClipIdNeverLeavesTheFolderNorChangesTheQuery) {
    // The service answers the escaped id; the file stays in the folder.
    PutClip("..%2F..%2Fx", ServiceAnswer(kTwoEntries));
    TempDir dir;
    const std::string inner = dir / "inner";
    ::mkdir(inner.c_str(), 0755);
    Sites().ClearRequestLog();
    const RunResult run = RunProgram("tarnixsubs", {"http://www.vbox7.com/play:../../x"},
                                     {inner, ChildInput::Closed, false});
    EXPECT_EQ(run.output, "______x.srt");
    EXPECT_EQ(ListFolder(inner), std::vector<std::string>{"______x.srt"});
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"inner"});
    EXPECT_EQ(Sites().RequestLog(), "www.vbox7.com /etc/ext.do?key=..%2F..%2Fx\n");

    Sites().ClearRequestLog();
    // '&', '=' and '#' are escaped to %26, %3D and %23, so the id cannot add a parameter or cut
    // the query short.
    RunProgram("tarnixsubs", {"http://www.vbox7.com/play:a&b=c#d", "/o"}, In(dir));
    EXPECT_EQ(Sites().RequestLog(), "www.vbox7.com /etc/ext.do?key=a%26b%3Dc%23d\n");
}

// The 10-second limit and the timedOut check catch a tool that waits on the open pipe after
// failing to write.
TEST(SubtitleTool, AFileThatCannotBeWrittenAnswersNoAtOnce) {
    PutClip("dir00001", ServiceAnswer(kTwoEntries));
    TempDir dir;
    // A folder stands where the file would go.
    ::mkdir((dir / "dir00001.srt").c_str(), 0755);
    // Input stays open: the tool must not wait for a line after a failed write.
    const RunResult run = RunProgram("tarnixsubs", {"http://www.vbox7.com/play:dir00001"},
                                     In(dir, ChildInput::Pipe), std::chrono::seconds(10));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.output, "No");
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"dir00001.srt"});
}

// The tool waits for a line on a pipe, but a closed stdin or /dev/null gives end of input at once,
// so both runs must end within the limit.
TEST(SubtitleTool, WaitsForALineOnlyWhereOneCanCome) {
    PutClip("wait0001", ServiceAnswer(kTwoEntries));
    // Closed or empty input ends the wait at once.
    for (const ChildInput input : {ChildInput::Closed, ChildInput::DevNull}) {
        TempDir dir;
        const RunResult run = RunProgram("tarnixsubs", {"http://www.vbox7.com/play:wait0001"},
                                         In(dir, input), std::chrono::seconds(10));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.output, "wait0001.srt");
    }

    // An open pipe: the tool answers, then waits until a line arrives.
    TempDir dir;
    auto child =
        ChildProcess::Start({ProgramPath("tarnixsubs"), "http://www.vbox7.com/play:wait0001"},
                            In(dir, ChildInput::Pipe));
    ASSERT_TRUE(child);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop reads in 100 ms steps until the exact answer arrives, with no line end expected, or
    // until 10 seconds pass.
    while (output != "wait0001.srt" && std::chrono::steady_clock::now() < deadline)
        child->ReadSome(output, 100);
    EXPECT_EQ(output, "wait0001.srt");
    // After 300 ms the tool must still be running, waiting on the pipe, before the line is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(child->TryWait()) << "the tool ended without waiting for a line";
    child->WriteInput("\n");
    // This polls up to 100 times at 50 ms, about 5 seconds, for the tool to end after the line.
    for (int i = 0; i < 100 && !child->TryWait(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(child->TryWait()) << "the tool did not end after the line";
    EXPECT_EQ(*child->TryWait(), 0);
}

} // namespace
} // namespace tarnix::test
