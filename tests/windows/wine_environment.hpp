// What the Windows tests share: where scripts/windows put its output, the
// throwaway Wine prefix of the run, and starting a Windows program in it.
#pragma once

#include "../e2e/harness.hpp"

#include "core/platform/process.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::test {

// Where scripts/windows put the programs and the test's own helpers.
inline std::string WindowsBuild() {
    const char* folder = std::getenv("TARNIX_WINDOWS_BUILD");
    return folder && *folder ? folder : TARNIX_WINDOWS_BUILD;
}

// One throwaway Wine prefix for the whole run, made before the first test.
class WineEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        using namespace std::chrono_literals;
        // Both found now: by the end of the run the PATH is the tools
        // folder of the fake sites' environment, already removed then.
        wine_ = FindProgram("wine");
        wineserver_ = FindProgram("wineserver");
        ASSERT_FALSE(wine_.empty()) << "wine is not installed";
        ASSERT_FALSE(wineserver_.empty()) << "wineserver is not installed";
        for (const char* program : {"tarnixget.exe", "tarnixsubs.exe"})
            ASSERT_TRUE(std::filesystem::exists(WindowsBuild() + "/bin/" + program))
                << program << " is missing: run scripts/windows";
        prefix_ = std::make_unique<TempDir>();
        ::setenv("WINEPREFIX", prefix_->path().c_str(), 1);
        ::setenv("WINEDEBUG", "-all", 1);
        // No Mono or Gecko installer, no display.
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // One server for the whole run, instead of a new one for each
        // program started more than three seconds after the last one ended.
        server_ = ChildProcess::Start({wineserver_, "--persistent", "--foreground"},
                                      {"", ChildInput::DevNull, true});
        ASSERT_TRUE(server_) << "wineserver did not start";
        // The prefix's services live as long as the server: wineboot's
        // output goes to a file, not to a pipe that they would hold open.
        const RunResult boot = RunProgram(
            "/bin/sh",
            {"-c", "\"$0\" wineboot --init >\"$1\" 2>&1", wine_, prefix_->path() + "/wineboot.log"},
            {}, 300s);
        ASSERT_EQ(boot.status, 0) << "wineboot failed: "
                                  << ReadFileBytes(prefix_->path() + "/wineboot.log");
    }
    void TearDown() override {
        using namespace std::chrono_literals;
        // The prefix's server and its programs go with the prefix (the
        // services, above all, which outlive a server merely ended).
        RunProgram(wineserver_, {"-k"}, {}, 30s);
        server_.reset();
        prefix_.reset();
    }
    std::string wine_;
    std::string wineserver_;
    std::unique_ptr<TempDir> prefix_;
    std::optional<ChildProcess> server_;
};

inline WineEnvironment* const wine =
    static_cast<WineEnvironment*>(::testing::AddGlobalTestEnvironment(new WineEnvironment));

// Runs a Windows program under Wine: one of build-windows/bin by its name,
// or any by its path (a Linux path, or a Windows one such as C:\...).
inline RunResult RunExe(const std::string& exe, const std::vector<std::string>& args,
                        const SpawnOptions& options,
                        std::chrono::seconds limit = std::chrono::seconds(90)) {
    const bool named = exe.find('/') == std::string::npos && exe.find('\\') == std::string::npos;
    std::vector<std::string> argv{named ? WindowsBuild() + "/bin/" + exe : exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(wine->wine_, argv, options, limit);
}

// The folder of the prefix's user profile (C:\users\NAME) as a Linux path.
inline std::filesystem::path Profile() {
    for (const auto& entry :
         std::filesystem::directory_iterator(wine->prefix_->path() + "/drive_c/users"))
        if (entry.path().filename() != "Public")
            return entry.path();
    return {};
}

} // namespace tarnix::test
