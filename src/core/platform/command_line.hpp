// A Windows program gets one command line, not an argument vector; the
// child splits it again (CommandLineToArgvW, or the C runtime's same rules).
// Quoting each argument for those rules keeps every argument whole, so that
// no file name can add an argument or swallow the next one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// One argument as CommandLineToArgvW reads it back unchanged.
std::string QuoteWindowsArgument(std::string_view argument);

// The whole command line: the program (quoted, never escaped: the rules for
// the first word differ) and each argument quoted.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

} // namespace tarnix
