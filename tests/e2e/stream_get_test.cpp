// tarnixget and HLS / DASH streams end to end, as a user meets them: a
// manifest's link pasted on the command line, the media served by a server
// of the test's own (some of it slowly, some of it failing), the saved MP4
// checked with ffprobe and decoded once; the refusals, Ctrl-C and the
// progress line on a terminal.
//
// tarnixget runs with an environment of the test's own: a PATH that holds
// ffmpeg and ffprobe and nothing else (so that a yt-dlp of the machine is
// never asked), a home of its own and the built-in texts.
#include "harness.hpp"
#include "stream_media.hpp"

#include "support/local_server.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStreamSeconds = 5.0; // every stream of make_media.sh

// ------------------------------------------------------------------ media

// Documents made from the media: DRM the program must refuse.
std::map<std::string, std::string> MadeDocuments() {
    std::map<std::string, std::string> made;
    std::string hls = ReadFileBytes(MediaFolder() + "/ts.m3u8");
    const std::string head = "#EXT-X-MEDIA-SEQUENCE:0\n";
    hls.insert(hls.find(head) + head.size(),
               "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"key.bin\",KEYFORMAT=\"identity\"\n");
    made["drm.m3u8"] = hls;
    std::string dash = ReadFileBytes(MediaFolder() + "/dash.mpd");
    const std::regex adaptation("(<AdaptationSet[^>]*>)");
    made["drm.mpd"] = std::regex_replace(
        dash, adaptation,
        "$1\n<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" "
        "value=\"cenc\"/>");
    // The same DASH manifest with its counts and sizes written as decimals.
    const std::regex whole(
        R"re(\b(timescale|duration|startNumber|bandwidth|width|height|t|d)="(\d+)")re");
    made["decimal.mpd"] = std::regex_replace(dash, whole, "$1=\"$2.0\"");
    // A master whose bandwidths understate the media tenfold: the first
    // estimate of the whole is far too small.
    std::string master = ReadFileBytes(MediaFolder() + "/master.m3u8");
    const std::regex bandwidth("BANDWIDTH=(\\d+)\\d");
    made["understated.m3u8"] = std::regex_replace(master, bandwidth, "BANDWIDTH=$1");
    return made;
}

// ----------------------------------------------------------------- server

// Serves the media under four folders that behave differently:
//   /plain/NAME   as it is, ranges too
//   /flaky/NAME   the first request of each "_001" fragment answers 503, the
//                 first of each "_003" fragment hangs up half-way
//   /slow/NAME    fragments at about 60 KB/s a connection
//   /broken/NAME  every "_002" fragment answers 503, always
class StreamServer {
  public:
    StreamServer() : made_(MadeDocuments()) {
        site_.server.Get(R"(/(plain|flaky|slow|broken)/([A-Za-z0-9_.-]+))",
                         [this](const httplib::Request& req, httplib::Response& res) {
                             Serve(req.matches[1], req.matches[2], req, res);
                         });
        site_.Start();
    }

    std::string Url(const std::string& folder, const std::string& name) const {
        return site_.Url("/" + folder + "/" + name);
    }

    // How often a path was asked for.
    int Requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return tries_[path];
    }

    int FragmentRequests(const std::string& folder) {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& [path, tries] : tries_)
            if (path.starts_with("/" + folder + "/") && IsFragment(path))
                count += tries;
        return count;
    }

  private:
    static bool IsFragment(const std::string& name) {
        return name.ends_with(".ts") || name.ends_with(".m4s") || name.ends_with(".mp4");
    }

    static std::string TypeOf(const std::string& name) {
        if (name.ends_with(".m3u8"))
            return "application/vnd.apple.mpegurl";
        if (name.ends_with(".mpd"))
            return "application/dash+xml";
        if (name.ends_with(".ts"))
            return "video/mp2t";
        if (name.ends_with(".m4s") || name.ends_with(".mp4"))
            return "video/mp4";
        return "application/octet-stream";
    }

    void Serve(const std::string& folder, const std::string& name, const httplib::Request& req,
               httplib::Response& res) {
        const auto made = made_.find(name);
        const std::string path = MediaFolder() + "/" + name;
        if (made == made_.end() && !fs::is_regular_file(path)) {
            res.status = 404;
            return;
        }
        auto body = std::make_shared<const std::string>(made != made_.end() ? made->second
                                                                            : ReadFileBytes(path));
        int tries = 0;
        {
            std::lock_guard lock(mutex_);
            tries = ++tries_[req.path];
        }
        const std::string type = TypeOf(name);
        const bool fragment = IsFragment(name);
        if (fragment && folder == "broken" && name.find("_002.") != std::string::npos) {
            res.status = 503;
            res.set_content("busy", "text/plain");
            return;
        }
        if (fragment && folder == "flaky" && tries == 1 &&
            name.find("_001.") != std::string::npos) {
            res.status = 503;
            res.set_content("busy", "text/plain");
            return;
        }
        if (fragment && folder == "flaky" && tries == 1 &&
            name.find("_003.") != std::string::npos && !req.has_header("Range")) {
            // The whole size announced, half of it sent, then the hang-up.
            res.set_content_provider(
                body->size(), type,
                [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::size_t half = body->size() / 2;
                    if (offset >= half)
                        return false;
                    sink.write(body->data() + offset, std::min(length, half - offset));
                    return true;
                });
            return;
        }
        if (fragment && folder == "slow") {
            res.set_content_provider(
                body->size(), type,
                [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    sink.write(body->data() + offset, std::min<std::size_t>(length, 3000));
                    return true;
                });
            return;
        }
        res.set_content(*body, type);
    }

    const std::map<std::string, std::string> made_;
    std::mutex mutex_;
    std::map<std::string, int> tries_;
    LocalServer site_;
};

StreamServer& Server() {
    static StreamServer server;
    return server;
}

// ---------------------------------------------------------------- running

// The folder of the PATH tarnixget gets: ffmpeg and ffprobe, nothing else.
const std::string& Tools() {
    static TempDir folder;
    static const std::string path = [] {
        for (const char* tool : {"ffmpeg", "ffprobe"})
            fs::create_symlink(std::string("/usr/bin/") + tool, folder / tool);
        return folder.path();
    }();
    return path;
}

// A user's home and the folder tarnixget is started in.
struct Place {
    TempDir home;
    TempDir dir;

    // The run's work files, under the home's cache.
    std::vector<std::string> WorkLeftovers() const {
        const std::string work = home / ".cache/tarnix";
        return fs::is_directory(work) ? ListFolder(work) : std::vector<std::string>{};
    }
};

struct GetRun {
    int status = -1; // 128 + the signal after one
    bool timedOut = false;
    std::string out, err; // standard output, standard error (when no terminal)
    std::string terminal; // what a terminal on standard error showed
    double seconds = 0;
};

struct RunHow {
    bool terminal = false; // standard error is a terminal
    // Called every 20 ms while tarnixget runs, with its process id (also its
    // process group) and the seconds since its start.
    std::function<void(pid_t, double)> during;
    std::chrono::seconds limit{60};
};

// Runs tarnixget in `place` with the test's environment.
GetRun RunGet(const Place& place, const std::vector<std::string>& args, const RunHow& how = {}) {
    TempDir capture;
    const std::string program = ProgramPath("tarnixget");
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env{"HOME=" + place.home.path(), "PATH=" + Tools(), "LANG=C"};
    std::vector<char*> argp, envp;
    for (const std::string& arg : argv)
        argp.push_back(const_cast<char*>(arg.c_str()));
    argp.push_back(nullptr);
    for (const std::string& var : env)
        envp.push_back(const_cast<char*>(var.c_str()));
    envp.push_back(nullptr);

    int master = -1, slave = -1;
    if (how.terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    const int outFd = ::open((capture / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open((capture / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nullFd = ::open("/dev/null", O_RDONLY);
    const std::string dir = place.dir.path();
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A process group of its own, as a shell gives a command, so that
        // Ctrl-C can reach it and its children together.
        ::setpgid(0, 0);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::dup2(nullFd, 0);
        ::dup2(outFd, 1);
        ::dup2(how.terminal ? slave : errFd, 2);
        ::close_range(3, ~0U, 0);
        ::execve(program.c_str(), argp.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    for (const int fd : {slave, outFd, errFd, nullFd})
        if (fd >= 0)
            ::close(fd);

    GetRun run;
    const auto readTerminal = [&](int timeoutMs) {
        if (master < 0)
            return false;
        pollfd waiting{master, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0)
            return timeoutMs == 0; // nothing yet
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(master);
            master = -1;
            return false;
        }
        run.terminal.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    int waitStatus = 0;
    while (true) {
        if (master >= 0)
            readTerminal(20);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        if (::waitpid(pid, &waitStatus, WNOHANG) == pid) {
            run.seconds = elapsed;
            break;
        }
        if (elapsed > static_cast<double>(how.limit.count())) {
            run.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &waitStatus, 0);
            break;
        }
        if (how.during)
            how.during(pid, elapsed);
    }
    // What the terminal still holds.
    while (readTerminal(200)) {
    }
    if (master >= 0)
        ::close(master);
    run.status = WIFEXITED(waitStatus)     ? WEXITSTATUS(waitStatus)
                 : WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus)
                                           : -1;
    run.out = ReadFileBytes(capture / "out");
    run.err = ReadFileBytes(capture / "err");
    return run;
}

std::string Show(const GetRun& run) {
    return "exit " + std::to_string(run.status) + (run.timedOut ? " (timed out)" : "") +
           "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

// ---------------------------------------------------------------- checking

struct MediaFacts {
    double seconds = 0;
    int videoStreams = 0;
    int audioStreams = 0;
    int height = 0;           // of the first video stream
    std::string decodeErrors; // what a full decode complains of
};

MediaFacts Examine(const std::string& file) {
    MediaFacts facts;
    const RunResult probe =
        RunProgram("/usr/bin/ffprobe",
                   {"-v", "error", "-show_entries", "stream=codec_type,height:format=duration",
                    "-of", "default=noprint_wrappers=1", file});
    std::istringstream lines(probe.output);
    std::string line;
    bool inVideo = false;
    while (std::getline(lines, line)) {
        if (line == "codec_type=video") {
            inVideo = ++facts.videoStreams == 1;
        } else if (line == "codec_type=audio") {
            ++facts.audioStreams;
            inVideo = false;
        } else if (line.starts_with("height=") && inVideo) {
            facts.height = std::atoi(line.c_str() + 7);
        } else if (line.starts_with("duration=")) {
            facts.seconds = std::atof(line.c_str() + 9);
        }
    }
    facts.decodeErrors =
        RunProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"})
            .output;
    return facts;
}

// The processes whose command line names `text` (a run's own folder).
std::vector<std::string> ProcessesNaming(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::string command = ReadFileBytes(entry.path().string() + "/cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(text) != std::string::npos)
            found.push_back(name + ": " + command);
    }
    return found;
}

std::string Stem(const std::string& name) {
    return name.substr(0, name.rfind('.'));
}

// ------------------------------------------------------------------ tests

TEST(StreamGet, SavesEachKindOfStreamAsOneCleanMp4UnderTheManifestsName) {
    struct Case {
        const char* what;
        const char* folder;
        const char* manifest;
        const char* quality; // "" for the default
        int height;
        std::vector<std::string> faulted; // fragments the server failed once
    };
    const Case cases[] = {
        {"master, the best by default", "plain", "master.m3u8", "", 240, {}},
        {"master, a quality by its name", "plain", "master.m3u8", "120p", 120, {}},
        {"master, a quality by its height", "plain", "master.m3u8", "120", 120, {}},
        {"MPEG-TS media playlist", "plain", "ts.m3u8", "", 240, {}},
        {"AES-128, the IV from the sequence", "plain", "aes.m3u8", "", 240, {}},
        {"AES-128 with an IV of its own", "plain", "aesiv.m3u8", "", 240, {}},
        {"AES-128, the key changes", "plain", "rotate.m3u8", "", 240, {}},
        {"fMP4 with a map", "plain", "fmp4.m3u8", "", 240, {}},
        {"one file cut by byte ranges", "plain", "single.m3u8", "", 240, {}},
        {"an audio group, the smaller picture", "plain", "group.m3u8", "120p", 120, {}},
        {"DASH, video and audio apart", "plain", "dash.mpd", "", 240, {}},
        {"DASH SegmentList with mediaRange", "plain", "dashlist.mpd", "", 240, {}},
        {"DASH, numbers written as decimals", "plain", "decimal.mpd", "", 240, {}},
        {"HLS, a 503 and a cut", "flaky", "master.m3u8", "", 240, {"mv_0_001.ts", "mv_0_003.ts"}},
        {"DASH, 503s and a cut",
         "flaky",
         "dash.mpd",
         "",
         240,
         {"dash_0_001.m4s", "dash_1_001.m4s", "dash_1_003.m4s"}},
    };
    StreamServer& server = Server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        std::vector<std::string> args{"--no-convert"};
        if (*c.quality != '\0')
            args.insert(args.end(), {"--quality", c.quality});
        args.push_back(server.Url(c.folder, c.manifest));
        const std::string manifestPath = std::string("/") + c.folder + "/" + c.manifest;
        const int manifestAsked = server.Requests(manifestPath);
        const GetRun run = RunGet(place, args);
        const std::string saved = Stem(c.manifest) + ".mp4";
        ASSERT_EQ(run.status, 0) << Show(run);
        // Read once: the run goes on from the answer that found the stream.
        EXPECT_EQ(server.Requests(manifestPath) - manifestAsked, 1);
        EXPECT_TRUE(run.out.ends_with("\n" + saved + "\n")) << Show(run);
        // The transfer's last status (built-in texts) gives the whole size twice.
        const std::regex downloaded("Сваляне \\(([^/]+) / ([^)]+)\\)\n");
        std::smatch sizes;
        for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), downloaded);
             it != std::sregex_iterator(); ++it)
            sizes = *it;
        ASSERT_FALSE(sizes.empty()) << run.out;
        EXPECT_EQ(sizes[1], sizes[2]) << run.out;
        EXPECT_EQ(ListFolder(place.dir.path()), std::vector<std::string>{saved});
        EXPECT_EQ(place.WorkLeftovers(), std::vector<std::string>{});
        const MediaFacts facts = Examine(place.dir / saved);
        EXPECT_NEAR(facts.seconds, kStreamSeconds, 0.25);
        EXPECT_EQ(facts.videoStreams, 1);
        EXPECT_EQ(facts.audioStreams, 1);
        EXPECT_EQ(facts.height, c.height);
        EXPECT_EQ(facts.decodeErrors, "");
        // A failed first try, then the fragment whole.
        for (const std::string& fragment : c.faulted)
            EXPECT_EQ(server.Requests(std::string("/") + c.folder + "/" + fragment), 2) << fragment;
    }
}

// The audio of a stream alone: the best audio choice, saved as .m4a with
// one audio stream and no picture.
TEST(StreamGet, AnAudioChoiceIsSavedAsM4a) {
    StreamServer& server = Server();
    for (const char* manifest : {"group.m3u8", "dash.mpd"}) {
        SCOPED_TRACE(manifest);
        Place place;
        const GetRun run =
            RunGet(place, {"--no-convert", "--quality", "audio", server.Url("plain", manifest)});
        const std::string saved = Stem(manifest) + ".m4a";
        ASSERT_EQ(run.status, 0) << Show(run);
        EXPECT_TRUE(run.out.ends_with("\n" + saved + "\n")) << Show(run);
        EXPECT_EQ(ListFolder(place.dir.path()), std::vector<std::string>{saved});
        EXPECT_EQ(place.WorkLeftovers(), std::vector<std::string>{});
        const MediaFacts facts = Examine(place.dir / saved);
        EXPECT_NEAR(facts.seconds, kStreamSeconds, 0.25);
        EXPECT_EQ(facts.videoStreams, 0);
        EXPECT_EQ(facts.audioStreams, 1);
        EXPECT_EQ(facts.decodeErrors, "");
    }
}

TEST(StreamGet, ListsTheVariantsOfAMasterAndNamesThemWhenOneIsMissing) {
    StreamServer& server = Server();
    const std::string master = server.Url("plain", "master.m3u8");
    {
        Place place;
        const GetRun run = RunGet(place, {"--list-qualities", master});
        EXPECT_EQ(run.status, 0) << Show(run);
        EXPECT_EQ(run.out, "240p (default)\n120p\n") << Show(run);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ListFolder(place.dir.path()), std::vector<std::string>{});
    }
    Place place;
    const GetRun run = RunGet(place, {"--no-convert", "--quality", "FullHD", master});
    EXPECT_EQ(run.status, 1) << Show(run);
    EXPECT_EQ(run.err, "tarnixget: quality FullHD not offered; available: 240p, 120p\n");
    EXPECT_EQ(ListFolder(place.dir.path()), std::vector<std::string>{});
    EXPECT_EQ(place.WorkLeftovers(), std::vector<std::string>{});
}

TEST(StreamGet, WhatCannotBeSavedIsOneLineExitOneAndNothingLeft) {
    struct Case {
        const char* what;
        const char* folder;
        const char* manifest;
        std::vector<std::string> options;
        std::string line; // the whole of standard error: one line
        double seconds;   // at most
    };
    const Case cases[] = {
        {"a live playlist",
         "plain",
         "live.m3u8",
         {},
         "tarnixget: live streams are not supported\n",
         3},
        {"SAMPLE-AES", "plain", "drm.m3u8", {}, "tarnixget: the stream is encrypted (DRM)\n", 3},
        {"DASH ContentProtection",
         "plain",
         "drm.mpd",
         {},
         "tarnixget: the stream is encrypted (DRM)\n",
         3},
        {"a fragment that always answers 503",
         "broken",
         "ts.m3u8",
         {"--retries", "2"},
         "tarnixget: transfer incomplete: fragment 3 of the stream could not be fetched: the "
         "server is busy (503)\n",
         15},
    };
    StreamServer& server = Server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        std::vector<std::string> args{"--no-convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(server.Url(c.folder, c.manifest));
        const GetRun run = RunGet(place, args);
        EXPECT_EQ(run.status, 1) << Show(run);
        EXPECT_EQ(run.err, c.line);
        EXPECT_LT(run.seconds, c.seconds);
        EXPECT_EQ(ListFolder(place.dir.path()), std::vector<std::string>{});
        EXPECT_EQ(place.WorkLeftovers(), std::vector<std::string>{});
    }
}

TEST(StreamGet, InterruptedMidStreamExits130AndLeavesNothing) {
    struct Case {
        const char* what;
        bool wholeGroup; // Ctrl-C in a terminal, or `kill -INT` of tarnixget alone
    };
    for (const Case c : {Case{"Ctrl-C", true}, Case{"kill -INT", false}}) {
        SCOPED_TRACE(c.what);
        StreamServer& server = Server();
        Place place;
        const int before = server.FragmentRequests("slow");
        double signalled = 0;
        RunHow how;
        how.limit = std::chrono::seconds(30);
        how.during = [&](pid_t pid, double seconds) {
            // Once the first fragments are on their way and ffmpeg follows them.
            if (signalled == 0 && server.FragmentRequests("slow") >= before + 2 &&
                !ProcessesNaming(place.home.path()).empty()) {
                ::kill(c.wholeGroup ? -pid : pid, SIGINT);
                signalled = seconds;
            }
        };
        const GetRun run = RunGet(
            place, {"--no-convert", "--connections", "1", server.Url("slow", "master.m3u8")}, how);
        ASSERT_GT(signalled, 0) << "never interrupted\n" << Show(run);
        EXPECT_EQ(run.status, 130) << Show(run);
        EXPECT_LT(run.seconds - signalled, 2.0);
        EXPECT_EQ(ListFolder(place.dir.path()), std::vector<std::string>{});
        EXPECT_EQ(place.WorkLeftovers(), std::vector<std::string>{});
        // No ffmpeg of the run is left behind.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(ProcessesNaming(place.home.path()), std::vector<std::string>{});
    }
}

TEST(StreamGet, TheProgressLineOnATerminalShowsSpeedAndTimeLeftAndNeverGoesBack) {
    struct Case {
        const char* what;
        const char* manifest;
    };
    const Case cases[] = {
        {"bandwidth as announced", "master.m3u8"},
        {"bandwidth understated tenfold", "understated.m3u8"},
    };
    // "120.00 KB / 300.00 KB  40%  60.00 KB/s  0:03 left", rewritten in place.
    const std::regex progress(
        R"(^(\d+\.\d\d [KMG]?B|\d+ B) / (\S+ \S+)  (\d+)%(  (\S+ \S+/s))?(  (\d+:\d\d) left)?$)");
    StreamServer& server = Server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        RunHow how;
        how.terminal = true;
        const GetRun run = RunGet(
            place, {"--no-convert", "--connections", "2", server.Url("slow", c.manifest)}, how);
        ASSERT_EQ(run.status, 0) << Show(run) << "--- terminal\n" << run.terminal;
        std::string text = std::regex_replace(run.terminal, std::regex("\x1b\\[K"), "");
        std::replace(text.begin(), text.end(), '\r', '\n');
        std::istringstream lines(text);
        std::string line, last;
        std::vector<int> percents;
        int withSpeedAndTime = 0;
        while (std::getline(lines, line)) {
            std::smatch m;
            if (!std::regex_match(line, m, progress))
                continue;
            percents.push_back(std::stoi(m[3]));
            if (m[5].matched && m[7].matched)
                ++withSpeedAndTime;
            last = line;
        }
        ASSERT_GE(percents.size(), 5u) << text;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << text;
        EXPECT_GE(withSpeedAndTime, 2) << text;
        // The line a finished stream leaves: all of it, as big as it was.
        std::smatch whole;
        ASSERT_TRUE(std::regex_match(last, whole, progress)) << text;
        EXPECT_EQ(whole[1], whole[2]) << last;
        EXPECT_EQ(whole[3], "100") << last;
        EXPECT_EQ(ListFolder(place.dir.path()),
                  std::vector<std::string>{Stem(c.manifest) + ".mp4"});
    }
}

} // namespace
} // namespace tarnix::test
