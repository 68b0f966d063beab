// tarnixget as its users expect: no file is ever replaced in a folder,
// folders are made or refused before anything is fetched, the options of
// today's download tools, the clip on standard output, a stopped download
// continued, and the user's proxy.
#include "clip_fixtures.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;

// Runs tarnixget through env, which drops LANGUAGE, LC_ALL and LC_MESSAGES and sets LANG=C first.
// The run happens in the test's folder with standard input from /dev/null and a 90 second limit.
// Standard error is merged into run.output unless the caller passes false.
RunResult Get(const TempDir& dir, const std::vector<std::string>& args,
              bool mergeStandardError = true) {
    return RunProgram(
        "/usr/bin/env",
        [&] {
            // A fixed locale: the texts looked for below are the built-in ones.
            std::vector<std::string> argv{"-u", "LANGUAGE",    "-u",     "LC_ALL",
                                          "-u", "LC_MESSAGES", "LANG=C", ProgramPath("tarnixget")};
            // The test's arguments go after the program path, so env hands them to tarnixget and
            // never reads them as its own options.
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }(),
        {dir.path(), ChildInput::DevNull, mergeStandardError}, std::chrono::seconds(90));
}

// Each case picks the output folder a different way: -o, the settings folder, or -o with
// conversion on. Two runs go into the same folder, which already holds the user's file under the
// plain name, so the runs must take the next free numbers in turn, (2) and then (3).
TEST(GetHabits, AClipNeverReplacesAFileInItsFolder) {
    const std::string link = PutVbox7Clip("same1", "Same title");
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> args;
    };
    // The third case turns conversion on, so the file it saves is .avi; the first two save the
    // .flv as served.
    const std::vector<Case> cases = {
        {"-o folder", SettingsText(2, 0, "", 0), {"-o", "out/", link}},
        {"settings folder", SettingsText(2, 1, "out/", 0), {link}},
        {"converted into -o folder", SettingsText(2, 0, "", 1), {"-o", "out/", link}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "settings.ini", c.settings);
        fs::create_directory(dir / "out");
        // The extension is chosen by comparing the case name, so renaming that case without
        // changing this string makes the test look for .flv files.
        const std::string ext = c.name == std::string("converted into -o folder") ? ".avi" : ".flv";
        // This file holds the plain name, so even the first run must pick a numbered name.
        WriteFile(dir / ("out/Same title" + ext), "the user's own file");
        for (const char* expected : {"Same title (2)", "Same title (3)"}) {
            const RunResult run = Get(dir, c.args);
            EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
            // The output may name the saved file either by this full path or relative to the run's
            // folder, so both endings are accepted.
            const std::string saved = dir / ("out/" + std::string(expected) + ext);
            ASSERT_TRUE(FileExists(saved)) << c.name << "\n" << run.output;
            // The path of the saved file is the run's last line.
            EXPECT_TRUE(run.output.ends_with("\n" + saved + "\n") ||
                        run.output.ends_with("\nout/" + std::string(expected) + ext + "\n"))
                << c.name << "\n"
                << run.output;
        }
        // The user's file must come through both runs byte for byte.
        EXPECT_EQ(ReadFileBytes(dir / ("out/Same title" + ext)), "the user's own file") << c.name;
        // Only the unconverted copy can equal the served bytes; the .avi is a new encoding.
        if (ext == ".flv") {
            EXPECT_TRUE(ReadFileBytes(dir / "out/Same title (2).flv") == TestClipFlv()) << c.name;
        }
        // Three entries: the user's file and the two numbered copies, with no part or work files
        // left.
        EXPECT_EQ(ListFolder(dir / "out").size(), 3u) << c.name;
    }
}

// When -o names a file rather than a folder, the old file is replaced in place: its content
// becomes the clip, and no numbered copy appears beside it.
TEST(GetHabits, AnExactPathStillReplacesItsFile) {
    const std::string link = PutVbox7Clip("same2", "Exact again");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
    WriteFile(dir / "mine.flv", "old");
    const RunResult run = Get(dir, {"-o", "mine.flv", link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(dir / "mine.flv") == TestClipFlv());
    // The expected listing is in name order, the same order the other listing checks use.
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"mine.flv", "settings.ini"}));
}

TEST(GetHabits, MissingFoldersAreMadeAndUnusableOnesRefusedBeforeFetching) {
    const std::string link = PutVbox7Clip("fold1", "Folder clip");
    {
        TempDir dir;
        // Conversion is on, which is why the expected file below is .avi.
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 1));
        const RunResult run = Get(dir, {"-o", "new/nested/deep/", link});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(FileExists(dir / "new/nested/deep/Folder clip.avi")) << run.output;
        // Only "new" appears at the top, so all three levels were made beneath it and nothing else
        // was made in the run's folder.
        EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"new", "settings.ini"}));
    }
    // A folder under a regular file can be neither made nor written, root
    // or not; nothing is fetched and nothing is left behind.
    TempDir home;
    TempDir dir;
    WriteFile(dir / "plain.txt", "a file, not a folder");
    // One target is folder-shaped and one is file-shaped; both sit under a regular file and must
    // be refused the same way.
    for (const std::string& output :
         {std::string("plain.txt/sub/"), std::string("plain.txt/x.flv")}) {
        // The log is emptied per target so the check below sees only this run's requests.
        Sites().ClearRequestLog();
        const RunResult run =
            RunProgram("/usr/bin/env",
                       {"-u", "XDG_CONFIG_HOME", "-u", "XDG_CACHE_HOME", "HOME=" + home.path(),
                        "LANG=C", ProgramPath("tarnixget"), "-o", output, link},
                       {dir.path(), ChildInput::DevNull, true}, std::chrono::seconds(60));
        // Exit status 1 is a failure of the run itself, unlike the 2 that the usage errors below
        // give.
        EXPECT_EQ(run.status, 1) << output << "\n" << run.output;
        EXPECT_NE(run.output.find("tarnixget: cannot save into plain.txt"), std::string::npos)
            << run.output;
        // Under LANG=C the system's text for the failed path is the plain English one.
        EXPECT_NE(run.output.find("Not a directory"), std::string::npos) << run.output;
        EXPECT_EQ(Sites().RequestLog(), "") << output;
        EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"plain.txt"});
        EXPECT_TRUE(ListFolder(home / ".cache/tarnix").empty());
    }
}

TEST(GetHabits, OptionsTakeTheirValuesAfterAnEqualsSign) {
    const std::string link = PutVbox7Clip("equal1", "Equals clip");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 1));
    const RunResult run = Get(dir, {"--quality=720p", "--connections=2", "--retries=3",
                                    "--output=out/", "--template=Xvid", link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(FileExists(dir / "out/Equals clip.avi")) << run.output;
}

// Every case is a usage error. The run must exit with 2, print exactly one line ending in "see
// --help", and make no request at all.
TEST(GetHabits, AWrongOptionIsOneLineAndExitTwo) {
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
    // This templates.ini defines Copy and MP3. The expected list for an unknown template puts Xvid
    // before them, so the built-in template is named first.
    WriteFile(dir / "templates.ini",
              "[Templates]\nCopy = -i $input -y $output\tflv\nMP3 = -i $input $output\tmp3\n");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Each link names the clip x, which is never registered; only the options decide the outcome,
    // since nothing may be fetched.
    const std::vector<Case> cases = {
        {{"--bogus", "http://www.vbox7.com/play:x"},
         "tarnixget: unknown option --bogus; see --help\n"},
        {{"--quiet=yes", "http://www.vbox7.com/play:x"},
         "tarnixget: --quiet takes no value; see --help\n"},
        {{"--retries=0", "http://www.vbox7.com/play:x"},
         "tarnixget: --retries takes a number from 1 to 1000, not 0; see --help\n"},
        {{"--item", "0", "http://www.vbox7.com/play:x"},
         "tarnixget: --item takes a clip's number from 1, not 0; see --help\n"},
        {{"--item=two", "http://www.vbox7.com/play:x"},
         "tarnixget: --item takes a clip's number from 1, not two; see --help\n"},
        {{"--all", "--item", "2", "http://www.vbox7.com/play:x"},
         "tarnixget: --all and --item exclude each other; see --help\n"},
        {{"--all=yes", "http://www.vbox7.com/play:x"},
         "tarnixget: --all takes no value; see --help\n"},
        {{"--all", "-o", "-", "http://www.vbox7.com/play:x"},
         "tarnixget: -o - takes one clip, not --all; see --help\n"},
        {{"--all", "-o", "one.mp4", "http://www.vbox7.com/play:x"},
         "tarnixget: -o must name a folder (existing, or ending in /) with --all; see --help\n"},
        {{"--template=Nothing", "http://www.vbox7.com/play:x"},
         "tarnixget: no template Nothing in templates.ini; there are: Xvid, Copy, MP3; see "
         "--help\n"},
    };
    for (const Case& c : cases) {
        Sites().ClearRequestLog();
        const RunResult run = Get(dir, c.args);
        EXPECT_EQ(run.status, 2) << run.output;
        // The whole merged output is compared, not just a part, so any status line or extra text
        // fails the case.
        EXPECT_EQ(run.output, c.says);
        EXPECT_EQ(Sites().RequestLog(), "");
    }
}

// Conversion is on in the settings. -q and --no-convert apply to this run only: the clip stays the
// served .flv, and nothing at all is printed on success.
TEST(GetHabits, NoConvertAndQuietForOneRun) {
    const std::string link = PutVbox7Clip("plain1", "Unconverted");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 1));
    const RunResult run = Get(dir, {"-q", "--no-convert", link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "") << "quiet prints errors only";
    EXPECT_TRUE(ReadFileBytes(dir / "Unconverted.flv") == TestClipFlv());
    // A clip whose media answers 404: quiet runs still print the error line, and only that line.
    const RunResult failed = Get(dir, {"-q", PutVbox7Clip("plain2", "Gone", "status 404")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output, "tarnixget: server refused: 404\n");
}

// With -o - the clip goes to standard output and is piped into cmp against the served bytes.
// Standard error goes to status.txt, so run.output holds only what cmp prints, and cmp prints
// nothing when both are the same.
TEST(GetHabits, DashWritesTheClipToStandardOutput) {
    const std::string link = PutVbox7Clip("pipe1", "Piped clip");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(0, 0, "", 1));
    const std::string script = "'" + ProgramPath("tarnixget") + "' -o - '" + link +
                               "' 2>status.txt | cmp - '" + (dir / "expected.flv") + "'";
    WriteFile(dir / "expected.flv", TestClipFlv());
    // LANG=C is set inside the shell command; sh -c runs the whole pipeline, and its status is
    // cmp's status.
    const RunResult run =
        RunProgram("/bin/sh", {"-c", "LANG=C " + script}, {dir.path(), ChildInput::DevNull, true},
                   std::chrono::seconds(60));
    EXPECT_EQ(run.status, 0) << run.output << ReadFileBytes(dir / "status.txt");
    EXPECT_EQ(run.output, "") << "cmp found the same bytes";
    // The status lines still appear on standard error while the clip itself goes to standard
    // output.
    EXPECT_NE(ReadFileBytes(dir / "status.txt").find("Статус: Подготовка"), std::string::npos);
    // No media file is written to the folder: only the two files the test made and the redirected
    // status.txt are present.
    EXPECT_EQ(ListFolder(dir.path()),
              (std::vector<std::string>{"expected.flv", "settings.ini", "status.txt"}));
}

TEST(GetHabits, ContinueResumesAStoppedDownloadWithTheRestOnly) {
    // The first answer breaks off after 10000 bytes and the server is busy
    // after it; the run is stopped while it waits to try again. Ranges with an
    // ETag.
    const std::string link = PutVbox7Clip("cont1", "Continued",
                                          "ranges\netag \"v1\"\ndropfirst 1 10000\nbusyafter 1 30");
    // The fake server appends a line here for each ranged request, in the form "host path
    // bytes=...", as the final check reads it.
    const std::string ranges = Sites().root() + "/ranges.log";
    // The log is removed so that it holds only requests made from here on.
    fs::remove(ranges);
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
    // env runs tarnixget in its own place: the signal reaches it.
    auto child =
        ChildProcess::Start({"/usr/bin/env", "-u", "LANGUAGE", "-u", "LC_ALL", "-u", "LC_MESSAGES",
                             "LANG=C", ProgramPath("tarnixget"), "-c", link},
                            {dir.path(), ChildInput::DevNull, true});
    ASSERT_TRUE(child);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Reads in small steps until the retry status shows or 30 seconds pass. A false result from
    // ReadSome means the output ended, and the loop stops.
    while (output.find("Статус: Нов опит") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        if (!child->ReadSome(output, 20))
            break;
    ::kill(child->pid(), SIGINT);
    output += child->ReadAll();
    // 130 is 128 plus SIGINT's number 2, the usual exit status of a program stopped by Ctrl-C.
    ASSERT_EQ(child->Wait(), 130) << output;
    ASSERT_TRUE(FileExists(dir / "Continued.flv.part")) << output;
    // The validator file holds the ETag the part came with, followed by a newline.
    EXPECT_EQ(ReadFileBytes(dir / "Continued.flv.part.validator"), "\"v1\"\n");
    const std::size_t kept = ReadFileBytes(dir / "Continued.flv.part").size();
    // Exactly the 10000 bytes the first answer sent before it broke off.
    ASSERT_EQ(kept, 10000u);

    // The media is put again with ranges and the same ETag but without the break or the busy
    // answers, so the second run can finish.
    Sites().Put("media.vbox7.com", "/cont1.flv", TestClipFlv(), "ranges\netag \"v1\"");
    // A try the stopped run sent as it was stopped may reach the site's log
    // only now: the log is cleared once it has held still for a while.
    for (int i = 0; i < 10; ++i) {
        const std::string before = ReadFileBytes(ranges);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (ReadFileBytes(ranges) == before)
            break;
    }
    fs::remove(ranges); // what the second run asks for, and only that
    const RunResult run = Get(dir, {"-c", link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(dir / "Continued.flv") == TestClipFlv());
    // The continued run must ask once, only for the rest of the file. For a clip of N bytes the
    // line ends in bytes=10000-(N-1), that is, from the first missing byte to the last byte.
    EXPECT_EQ(ReadFileBytes(ranges), "media.vbox7.com /cont1.flv bytes=" + std::to_string(kept) +
                                         "-" + std::to_string(TestClipFlv().size() - 1) + "\n");
    // Once the file is complete, both the .part file and its .validator file are gone.
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"Continued.flv", "settings.ini"}));
}

// The saved validator "v1" does not match the server's ETag "v2". The stale part is thrown away,
// the whole clip is fetched again, and neither part file stays.
TEST(GetHabits, AChangedFileIsFetchedAnewByContinue) {
    const std::string link = PutVbox7Clip("cont2", "Changed", "ranges\netag \"v2\"");
    TempDir dir;
    WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
    WriteFile(dir / "Changed.flv.part", "stale bytes of another version");
    WriteFile(dir / "Changed.flv.part.validator", "\"v1\"\n");
    const RunResult run = Get(dir, {"-c", link});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(dir / "Changed.flv") == TestClipFlv());
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"Changed.flv", "settings.ini"}));
}

// A proxy of the test's own: it notes each request line and refuses it.
class RefusingProxy {
  public:
    // The socket binds to the loopback address with port 0 left from the zeroed address, so the
    // kernel picks a free port; getsockname then reads that port back for Url.
    RefusingProxy() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 8);
        // A single thread serves one client at a time until accept fails or stop_ is set.
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(fd_, nullptr, nullptr);
                // The destructor's shutdown makes a blocked accept return, and this check ends the
                // loop.
                if (client < 0 || stop_)
                    break;
                std::string head;
                char buffer[4096];
                // Reads until the blank line that ends the request header, or until the peer stops
                // sending; any body is ignored.
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    head.append(buffer, static_cast<std::size_t>(n));
                }
                {
                    std::lock_guard lock(mutex_);
                    log_ += head.substr(0, head.find("\r\n")) + "\n";
                }
                // The answer is a 403 whose Content-Length of 2 matches the body "no", with
                // Connection: close, so the client sees a complete refusal.
                const std::string answer =
                    "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno";
                ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    // The order matters: stop_ is set first, then shutdown wakes the thread out of accept, and
    // only then is the thread joined, so the join cannot hang.
    ~RefusingProxy() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    // The URL has no trailing slash; it is used both as a proxy variable's value and after
    // --proxy=.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The lock is needed because the serving thread may be appending to log_ at the same moment;
    // the log is returned as a copy taken under it.
    std::string Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it while the serving thread reads it.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string log_;
    std::thread thread_;
};

TEST(GetHabits, RequestsGoThroughTheUsersProxy) {
    const std::string link = PutVbox7Clip("proxy1", "Proxied");
    struct Case {
        const char* name;
        std::vector<std::string> environment; // for env
        bool option;                          // --proxy instead
        bool proxied;
    };
    // %P stands for the proxy's URL and is replaced per case below. The no_proxy=* case exempts
    // every host, so the run goes straight to the fake site and succeeds.
    const std::vector<Case> cases = {
        {"http_proxy", {"http_proxy=%P"}, false, true},
        {"ALL_PROXY", {"ALL_PROXY=%P"}, false, true},
        {"--proxy", {}, true, true},
        {"no_proxy", {"http_proxy=%P", "no_proxy=*"}, false, false},
    };
    for (const Case& c : cases) {
        // A fresh proxy per case, so each case's log holds only its own requests.
        RefusingProxy proxy;
        TempDir dir;
        WriteFile(dir / "settings.ini", SettingsText(2, 0, "", 0));
        // env first removes any proxy variables the test itself runs with, so only the case's own
        // settings reach tarnixget.
        std::vector<std::string> argv{"-u", "http_proxy", "-u",    "ALL_PROXY",
                                      "-u", "no_proxy",   "LANG=C"};
        for (std::string variable : c.environment) {
            if (const auto at = variable.find("%P"); at != std::string::npos)
                variable.replace(at, 2, proxy.Url());
            argv.push_back(variable);
        }
        argv.push_back(ProgramPath("tarnixget"));
        if (c.option) {
            argv.push_back("--proxy=" + proxy.Url());
        }
        argv.push_back(link);
        const RunResult run =
            RunProgram("/usr/bin/env", argv, {dir.path(), ChildInput::DevNull, true},
                       std::chrono::seconds(60));
        // Through the refusing proxy the run must fail with status 1, and the proxy must have seen
        // the request for the clip's page.
        if (c.proxied) {
            EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output;
            EXPECT_NE(proxy.Log().find("GET http://www.vbox7.com/"), std::string::npos)
                << c.name << "\n"
                << proxy.Log();
        } else {
            EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
            EXPECT_EQ(proxy.Log(), "") << c.name;
        }
    }
}

} // namespace
} // namespace tarnix::test
