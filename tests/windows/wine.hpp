// What every Windows test shares: the programs cross-built by
// scripts/windows, one throwaway Wine prefix for the whole run, and running
// a Windows program in it.
#pragma once

#include "../e2e/harness.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::test {

// Where scripts/windows put the programs (bin/) and the tests' own
// helpers (test-helpers/).
std::string WindowsBuild();

// The prefix and its server, made before the first test.
struct WinePrefix {
    std::string wine;    // the wine program
    std::string folder;  // WINEPREFIX
    std::string display; // the virtual X server's, DISPLAY of every program
};
const WinePrefix& Wine();

// A Windows console program's lines end in CR LF; this gives them LF.
std::string Lines(std::string text);

// Runs a Windows program under Wine: one of build-windows/bin by its name,
// or any by its path (a Linux path, or a Windows one such as C:\...).
RunResult RunExe(const std::string& exe, const std::vector<std::string>& args,
                 const SpawnOptions& options,
                 std::chrono::seconds limit = std::chrono::seconds(90));

// The folder of the prefix's user profile (C:\users\NAME) as a Linux path.
std::filesystem::path Profile();

// A Linux path as Wine's programs name it (drive Z: is "/").
std::string WindowsPath(const std::string& path);

} // namespace tarnix::test
