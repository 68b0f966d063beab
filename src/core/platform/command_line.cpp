#include "core/platform/command_line.hpp"

namespace tarnix {

std::string QuoteWindowsArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    // Backslashes are literal except before a quote: there each one is
    // doubled and the quote escaped; the ones before the closing quote are
    // doubled too.
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string WindowsCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i == 0) {
            // The program's name runs to the next quote; a path holds none.
            line += '"' + argv[0] + '"';
        } else {
            line += ' ';
            line += QuoteWindowsArgument(argv[i]);
        }
    }
    return line;
}

} // namespace tarnix
