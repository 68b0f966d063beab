// What every end-to-end test shares: the fake sites server on port 80 of the
// test's network namespace, temporary folders, and running the real programs
// from the build's bin folder.
#pragma once

#include "core/platform/process.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace tarnix::test {

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The fake sites: fixture files served by host and request target.
class FakeSites {
  public:
    // Serves `body` at http://HOST/TARGET (TARGET = path and query, from "/").
    // `meta` holds the server's switches, one per line ("nosize", "drop 100"...).
    void Put(const std::string& host, const std::string& target, const std::string& body,
             const std::string& meta = "") const;
    // Every request so far, one "HOST TARGET" a line.
    std::string RequestLog() const;
    void ClearRequestLog() const;
    const std::string& root() const { return root_; }

    std::string root_;
};

// The server started for the whole test run.
const FakeSites& Sites();

// The folder that is the whole PATH of the test run: links to ffmpeg,
// ffprobe, the shell's tools and the virtual display's programs, nothing
// else, so that no run meets a program (yt-dlp above all) merely because
// this machine has it installed. Tests that need a stand-in put a folder of
// their own before it.
const std::string& ToolsPath();

// Where the fake sites also answer over HTTPS: port 443 with a certificate
// of the test authority (the only one trusted in the namespace) and port
// 8443 with one of a stranger authority. Empty when the run has no test
// certificates (no openssl): HTTPS cases skip then.
const std::string& TlsFolder();
inline constexpr int kStrangerTlsPort = 8443;

struct RunResult {
    std::string output; // standard output (and standard error when merged)
    int status = -1;    // exit status; -1 when it had to be killed
    bool timedOut = false;
};

// Runs a program of the bin folder (or one given by its path) with
// arguments, waiting at most `limit`.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const SpawnOptions& options = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

std::string ProgramPath(const std::string& program);

// A two-second FLV clip (video and sound) made by ffmpeg once per run.
const std::string& TestClipFlv();

// "codec_name=..." and "duration=..." lines of ffprobe for a media file.
std::string Probe(const std::string& path);

// PATH set to `path` (a stand-in for ffmpeg, or none) for the life of the
// object, then back to what it was.
class PathOverride {
  public:
    explicit PathOverride(const std::string& path);
    ~PathOverride();
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

  private:
    std::string saved_;
};

// A shell script as DIR/bin/ffmpeg, for tests that put DIR/bin first on
// PATH; returns DIR/bin.
std::string PutFakeFfmpeg(const TempDir& dir, const std::string& script);

// `size` bytes in which no stretch repeats at another offset, so that a file
// put together from the wrong places shows; another seed, other bytes.
std::string PatternBytes(std::size_t size, int seed = 0);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path);

} // namespace tarnix::test
