/*
 * Sets up one shared test environment and the helpers end-to-end tests use to run the real
 * programs. A gtest environment, registered while the program starts, links a fixed list of system
 * tools into a temporary folder and makes that folder the whole PATH. It then starts fakesites on
 * a second temporary root and waits for the server to print "ready". Sites, ToolsPath and
 * TlsFolder read that environment's members, so they only make sense between its SetUp and
 * TearDown. RunProgram starts a child and collects its output until the child closes it or a
 * deadline passes; the other helpers handle files, temporary folders and PATH.
 */
#include "harness.hpp"

#include "fixture_names.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace tarnix::test {
namespace {

// The programs a run may meet on its PATH (when installed here).
constexpr const char* kTools[] = {"ffmpeg", "ffprobe", "sh", "env", "cat", "cp", "mv", "rm",
                                  "sleep", "echo", "printf", "cmp", "test", "true", "false", "kill",
                                  "touch", "mkdir", "ls", "head", "tail", "dd", "sed", "grep", "tr",
                                  "wc", "id", "xdotool", "Xvfb", "xauth",
                                  // What the stream fixtures are made with.
                                  "od", "openssl"};

// Starts the fake sites server for the run and stops it at the end; makes
// the run's PATH.
class SitesEnvironment : public ::testing::Environment {
  public:
    // PATH is replaced before the server or anything else is started.
    void SetUp() override {
        tools_ = std::make_unique<TempDir>();
        // For each tool, the first of the three folders that has it wins, and the break stops the
        // search there; if /usr/bin/sh and /bin/sh both exist, the link points to /usr/bin/sh. A
        // tool found in no folder is simply left out of PATH, and errors are held in error_code
        // rather than thrown.
        for (const char* tool : kTools)
            for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/"}) {
                std::error_code error;
                if (fs::exists(std::string(folder) + tool, error)) {
                    fs::create_symlink(std::string(folder) + tool, *tools_ / tool, error);
                    break;
                }
            }
        ::setenv("PATH", tools_->path().c_str(), 1);

        root_ = std::make_unique<TempDir>();
        // The root is set before the server starts, so files written by FakeSites::Put land in the
        // folder the server serves.
        sites_.root_ = root_->path();
        std::vector<std::string> argv{ProgramPath("fakesites"), sites_.root_, "80"};
        // TLS ports are added only when the variable is set and site.pem exists there. For the
        // folder /x this appends "--tls 443 /x/site.pem /x/site.key --tls 8443 /x/stranger.pem
        // /x/stranger.key". Otherwise tlsFolder_ stays empty.
        if (const char* tls = std::getenv("TARNIX_E2E_TLS");
            tls != nullptr && fs::exists(std::string(tls) + "/site.pem")) {
            tlsFolder_ = tls;
            for (const auto& [port, name] :
                 {std::pair{std::string("443"), "site"},
                  std::pair{std::to_string(kStrangerTlsPort), "stranger"}})
                argv.insert(argv.end(), {"--tls", port, tlsFolder_ + "/" + name + ".pem",
                                         tlsFolder_ + "/" + name + ".key"});
        }
        server_ = ChildProcess::Start(argv, {"", ChildInput::DevNull, true});
        ASSERT_TRUE(server_) << "fakesites did not start";
        std::string said;
        // Output is read for up to 10 seconds until "ready" appears. A false return from ReadSome
        // also ends the wait, and the assertion then prints whatever the server said.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (said.find("ready") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            if (!server_->ReadSome(said, 100))
                break;
        ASSERT_NE(said.find("ready"), std::string::npos) << "fakesites: " << said;
    }

    // The server is stopped before its root folder is removed; the tools folder goes last.
    void TearDown() override {
        server_.reset(); // terminates and waits
        root_.reset();
        tools_.reset();
    }

    FakeSites sites_;
    std::string tlsFolder_;
    std::unique_ptr<TempDir> tools_;

  private:
    std::unique_ptr<TempDir> root_;
    std::optional<ChildProcess> server_;
};

// gtest takes ownership of the environment; the pointer is kept only so the accessors below can
// reach its members.
SitesEnvironment* const environment =
    static_cast<SitesEnvironment*>(::testing::AddGlobalTestEnvironment(new SitesEnvironment));

} // namespace

// mkdtemp replaces the XXXXXX in the buffer itself, so pattern ends up holding the name of the
// folder it made.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarnix-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// Errors are ignored so that the destructor never throws.
TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// The file name comes from FixtureFileName(target) inside a folder named after the host. An empty
// meta deletes any .meta left by an earlier Put, so switches set for a previous fixture are not
// carried over.
void FakeSites::Put(const std::string& host, const std::string& target, const std::string& body,
                    const std::string& meta) const {
    const fs::path folder = fs::path(root_) / host;
    fs::create_directories(folder);
    const fs::path file = folder / FixtureFileName(target);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
    fs::path metaFile = file;
    metaFile += ".meta";
    if (meta.empty())
        fs::remove(metaFile);
    else
        std::ofstream(metaFile, std::ios::trunc) << meta << '\n';
}

// If the server has logged nothing since the last clear, the file is missing and ReadFileBytes
// returns an empty string.
std::string FakeSites::RequestLog() const {
    return ReadFileBytes(root_ + "/requests.log");
}

void FakeSites::ClearRequestLog() const {
    std::error_code ignored;
    fs::remove(root_ + "/requests.log", ignored);
}

// Like ToolsPath and TlsFolder, this dereferences the environment, so it must be called while
// tests run; tools_ is null before SetUp and after TearDown.
const FakeSites& Sites() {
    return environment->sites_;
}

const std::string& ToolsPath() {
    return environment->tools_->path();
}

const std::string& TlsFolder() {
    return environment->tlsFolder_;
}

std::string ProgramPath(const std::string& program) {
    return ExecutableDirectory() + "/" + program;
}

// A name without '/' is looked up in the executable's folder; a name with '/' is used as given. If
// the child cannot start, the result keeps status -1, empty output and timedOut false.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const SpawnOptions& options, std::chrono::milliseconds limit) {
    std::vector<std::string> argv{program.find('/') == std::string::npos ? ProgramPath(program)
                                                                         : program};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result;
    auto child = ChildProcess::Start(argv, options);
    if (!child)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is computed again on every pass and truncated to whole milliseconds.
        // With a 30 s limit and 99.6 ms left, ReadSome waits at most 99 ms; once less than 1 ms
        // remains, the run counts as timed out. It is then killed, and status stays -1.
        if (left.count() <= 0) {
            result.timedOut = true;
            child->Terminate(true);
            child->Wait();
            return result;
        }
        // A false return from ReadSome ends reading, and the exit status then comes from Wait.
        if (!child->ReadSome(result.output, static_cast<int>(left.count())))
            break;
    }
    result.status = child->Wait();
    return result;
}

// Both statics are made on the first call only. Calling ffmpeg by its full path keeps it
// independent of any PathOverride. If making the clip throws, the next call tries again, as the
// language requires for a static whose initialization failed.
const std::string& TestClipFlv() {
    static TempDir folder;
    static const std::string clip = [] {
        const std::string path = folder / "clip.flv";
        const RunResult made =
            RunProgram("/usr/bin/ffmpeg", {"-v",   "error",
                                           "-f",   "lavfi",
                                           "-i",   "testsrc=size=160x120:rate=10:duration=2",
                                           "-f",   "lavfi",
                                           "-i",   "sine=frequency=440:duration=2",
                                           "-c:v", "flv",
                                           "-c:a", "libmp3lame",
                                           "-ar",  "22050",
                                           "-f",   "flv",
                                           "-y",   path});
        if (made.status != 0)
            throw std::runtime_error("ffmpeg could not make the test clip: " + made.output);
        return ReadFileBytes(path);
    }();
    return clip;
}

// ffprobe is also called by its full path. A run that fails or times out yields whatever output it
// managed to print.
std::string Probe(const std::string& path) {
    return RunProgram("/usr/bin/ffprobe",
                      {"-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of",
                       "default=noprint_wrappers=1", path})
        .output;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// This is a xorshift generator with shifts 13, 17 and 5. The seed is added to a fixed start with
// unsigned wraparound, so negative seeds work too, and each byte is the low eight bits of the
// state after one step.
std::string PatternBytes(std::size_t size, int seed) {
    std::string data(size, '\0');
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

// A missing file gives an empty string rather than an error.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path) {
    return fs::exists(path);
}

// The names are sorted so tests can compare them with a fixed list. directory_iterator throws if
// the folder is missing.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// mkdir errors, such as the folder already existing, are ignored. The shebang names /bin/sh by
// full path, so the script runs whatever PATH holds.
std::string PutFakeFfmpeg(const TempDir& dir, const std::string& script) {
    const std::string bin = dir / "bin";
    ::mkdir(bin.c_str(), 0755);
    WriteFile(bin + "/ffmpeg", "#!/bin/sh\n" + script);
    ::chmod((bin + "/ffmpeg").c_str(), 0755);
    return bin;
}

// The old value is copied before setenv, since setenv may invalidate the pointer getenv returned.
PathOverride::PathOverride(const std::string& path) {
    const char* old = std::getenv("PATH");
    saved_ = old ? old : "";
    ::setenv("PATH", path.c_str(), 1);
}

PathOverride::~PathOverride() {
    ::setenv("PATH", saved_.c_str(), 1);
}

} // namespace tarnix::test
