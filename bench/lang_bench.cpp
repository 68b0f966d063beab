// One language lookup reads, parses and closes the whole language file. The
// download status is looked up at every progress update, so a lookup in a
// file of a few kilobytes has to stay far below a millisecond.
#include "core/config/lang.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A UTF-8 language file of about 5 KB: both groups with every key of the
// table, a comment per group and padding keys, with the looked-up key near
// the end of the second group.
std::string LanguageFileText() {
    std::string text = "\xEF\xBB\xBF\r\n";
    for (std::string_view group : {"Main", "Settings"}) {
        text +=
            "; texts of the group " + std::string(group) + "\r\n[" + std::string(group) + "]\r\n";
        for (const tarnix::LangEntry& entry : tarnix::LangTable()) {
            if (entry.group == group)
                text += std::string(entry.key) + " = " + std::string(entry.text) + "\r\n";
        }
        for (int i = 0; text.size() < (group == "Main" ? 2500u : 4900u); ++i)
            text += "Extra " + std::to_string(i) + " = Допълнителен текст номер " +
                    std::to_string(i) + "\r\n";
    }
    text += "[Settings]\r\nSkin = Тема:\r\n";
    return text;
}

class LanguageFolder {
  public:
    LanguageFolder() {
        char pattern[] = "/tmp/tarnix-lang-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        std::ofstream(folder_ / "bench.ini", std::ios::binary) << LanguageFileText();
    }
    ~LanguageFolder() { fs::remove_all(folder_); }
    const fs::path& folder() const { return folder_; }
    std::uintmax_t FileSize() const { return fs::file_size(folder_ / "bench.ini"); }

  private:
    fs::path folder_;
};

void BM_LangStringLookup(benchmark::State& state) {
    const LanguageFolder languages;
    const tarnix::LanguageSource source{languages.folder(), "bench.ini"};
    for (auto _ : state) {
        std::string text = tarnix::LangString("Settings", "Buffer", source);
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_bytes"] = static_cast<double>(languages.FileSize());
}
BENCHMARK(BM_LangStringLookup)->Unit(benchmark::kMicrosecond);

void BM_LangStringMissingFile(benchmark::State& state) {
    const tarnix::LanguageSource source{"/nonexistent-tarnix-folder", "default"};
    for (auto _ : state) {
        std::string text = tarnix::LangString("Main", "Downloading", source);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_LangStringMissingFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
