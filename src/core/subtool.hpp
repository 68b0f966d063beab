// The subtitle tool's whole run: command line in, "No" or a file name (or the
// SRT text itself) out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

inline constexpr std::string_view kVbox7ServiceHost = "www.vbox7.com";

// Runs the tool over its parameters (the command-line words after the
// program name) in the current directory, writing to standard output and
// reading standard input for the closing wait. Returns the exit status.
int RunSubtitleTool(const std::vector<std::string>& params,
                    std::string_view serviceHost = kVbox7ServiceHost);

} // namespace tarnix
