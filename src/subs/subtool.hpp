// The subtitle tool's whole run: command line in, "No" or a file name (or the
// SRT text itself) out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// Runs the tool over its parameters (the command-line words after the
// program name) in the current directory, writing to standard output and
// reading standard input for the closing wait. Returns the exit status.
// The Vbox7 information service is asked on `serviceHost` (by default the
// real one).
int RunSubtitleTool(const std::vector<std::string>& params, std::string_view serviceHost = {});

} // namespace tarnix
