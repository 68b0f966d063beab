// The subtitle tool end to end: the real tarnixsubs fetches a service answer
// from a local server and writes the SRT file. An ordinary answer of 100,000
// records (about 9.5 MB) has to convert in well under a second, and answers
// of hostile shapes at the 32 MiB size limit in under 2 s each. The
// conversion alone is measured beside it.
//
// The tool asks for the real service host, so this runs only where that name
// leads to this machine: bench/subtitles.sh starts it in a network namespace
// of its own.
#include "core/text/srt.hpp"
#include "core/text/text.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kServiceHost = "www.vbox7.com";
constexpr std::size_t kAnswerLimit = std::size_t{32} * 1024 * 1024;
constexpr std::string_view kAnswerHead =
    "flv_addr=http://media.vbox7.com/x.flv&jpg_addr=x.jpg&subsEnabled=true&subsData=";
constexpr std::string_view kAnswerTail = "&related=1,2,3";

// ---------------------------------------------------------------- data

// Records as the service sends them, escaped.
std::string OrdinaryData(int count) {
    std::string data = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            data += ',';
        data += R"({"s":"Line )" + std::to_string(i) + R"(<br>and the next one","t":)" +
                std::to_string(i * 3 + 2) + R"(,"f":)" + std::to_string(i * 3) + "}";
    }
    return data + "]";
}

struct HostileShape {
    const char* name;
    const char* record;
    bool spaces; // half the data is a run of spaces before the tail
    const char* tail;
    bool hasText; // false: no record keeps a text and the tool answers "No"
};

// Each record's closing markers far away or missing.
constexpr HostileShape kHostileShapes[] = {
    {"no_commas", R"({"s":"x""t":1"f":0})", false, "", false},
    {"text_never_closed", R"({"s":"x"t":2,"f":0})", false, "", false},
    {"text_closed_at_the_end", R"({"s":"x"t":1 "f":0})", false, R"(",")", true},
    {"end_time_closed_after_spaces", R"({"s":"x""t":3"f":0})", true, ",\"", false},
};

// Raw data (no "%" and no "&" in it) that fills an answer to the limit.
std::string HostileData(const HostileShape& shape) {
    const std::size_t size = kAnswerLimit - kAnswerHead.size() - kAnswerTail.size();
    const std::size_t recordsSize = shape.spaces ? size / 2 : size;
    const std::string record = shape.record;
    const std::string tail = shape.tail;
    std::string data;
    data.reserve(size);
    while (data.size() + record.size() + tail.size() <= recordsSize)
        data += record;
    data.append(size - data.size() - tail.size(), shape.spaces ? ' ' : '.');
    return data + tail;
}

// ---------------------------------------------------------------- service

class Service {
  public:
    static Service& Get() {
        static Service service;
        return service;
    }

    void SetAnswer(std::string answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

  private:
    Service() {
        server_.Get("/etc/ext.do", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content(answer_, "text/plain");
        });
        if (!server_.bind_to_port("127.0.0.1", 80)) {
            std::fprintf(stderr, "subs bench: cannot listen on 127.0.0.1:80\n");
            std::exit(1);
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~Service() {
        server_.stop();
        thread_.join();
    }

    httplib::Server server_;
    std::thread thread_;
    std::mutex mutex_;
    std::string answer_;
};

// The service host must lead here, or the tool would ask the real site.
bool ServiceHostIsLocal() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(std::string(kServiceHost).c_str(), "80", &hints, &found) != 0)
        return false;
    bool local = true;
    for (addrinfo* a = found; a; a = a->ai_next)
        local = local && reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr ==
                             htonl(INADDR_LOOPBACK);
    freeaddrinfo(found);
    return local;
}

// ---------------------------------------------------------------- the tool

fs::path ToolPath() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "tarnixsubs";
}

struct ToolRun {
    bool ok = false;
    std::string answer; // what the tool printed
    std::uintmax_t srtBytes = 0;
    double cpuSeconds = 0; // the tool's own user and system time
};

// Runs tarnixsubs for the clip in a fresh folder and waits for it.
ToolRun RunTool(const std::string& clipId) {
    // In memory, so that the file's fsync costs nothing and the figures
    // show the tool's own work.
    char pattern[] = "/dev/shm/tarnix-subs-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path printed = folder / "printed.txt";
    const std::string tool = ToolPath();
    const std::string link = "http://www.vbox7.com/play:" + clipId;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::execl(tool.c_str(), tool.c_str(), link.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ToolRun run;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::error_code error;
    if (FILE* f = std::fopen(printed.c_str(), "rb")) {
        char buffer[256];
        run.answer.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    run.srtBytes = fs::file_size(folder / (clipId + ".srt"), error);
    if (error)
        run.srtBytes = 0;
    fs::remove_all(folder, error);
    return run;
}

void MeasureTool(benchmark::State& state, const std::string& answer, bool hasText) {
    if (!ServiceHostIsLocal()) {
        state.SkipWithError("www.vbox7.com does not lead to 127.0.0.1: run bench/subtitles.sh");
        return;
    }
    Service::Get().SetAnswer(answer);
    const std::string clipId = "benchsub";
    ToolRun run;
    double cpuSeconds = 0;
    for (auto _ : state) {
        run = RunTool(clipId);
        cpuSeconds += run.cpuSeconds;
    }
    const bool answered = hasText ? run.answer == clipId + ".srt" && run.srtBytes > 0
                                  : run.answer == "No" && run.srtBytes == 0;
    if (!run.ok || !answered) {
        state.SkipWithError(("the tool answered \"" + run.answer + "\"").c_str());
        return;
    }
    state.counters["tool_cpu_ms"] =
        benchmark::Counter(cpuSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["answer_MB"] = static_cast<double>(answer.size()) / 1e6;
    state.counters["srt_MB"] = static_cast<double>(run.srtBytes) / 1e6;
}

// ---------------------------------------------------------------- benchmarks

void BM_ToolOrdinaryRecords(benchmark::State& state) {
    // Escaped as the service does, spaces as "+".
    const std::string escaped = tarnix::ReplaceAll(
        tarnix::PercentEncode(OrdinaryData(static_cast<int>(state.range(0)))), "%20", "+");
    MeasureTool(state, std::string(kAnswerHead) + escaped + std::string(kAnswerTail), true);
}
// Ten records show the tool's fixed cost: starting, resolving, connecting.
BENCHMARK(BM_ToolOrdinaryRecords)
    ->Arg(10)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_ToolHostile(benchmark::State& state) {
    const HostileShape& shape = kHostileShapes[state.range(0)];
    state.SetLabel(shape.name);
    MeasureTool(state, std::string(kAnswerHead) + HostileData(shape) + std::string(kAnswerTail),
                shape.hasText);
}
BENCHMARK(BM_ToolHostile)
    ->DenseRange(0, std::size(kHostileShapes) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_ConvertOrdinaryRecords(benchmark::State& state) {
    const std::string data = OrdinaryData(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tarnix::ConvertToSrt(data));
}
BENCHMARK(BM_ConvertOrdinaryRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ConvertHostile(benchmark::State& state) {
    const HostileShape& shape = kHostileShapes[state.range(0)];
    state.SetLabel(shape.name);
    const std::string data = HostileData(shape);
    for (auto _ : state)
        benchmark::DoNotOptimize(tarnix::ConvertToSrt(data));
}
BENCHMARK(BM_ConvertHostile)
    ->DenseRange(0, std::size(kHostileShapes) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
