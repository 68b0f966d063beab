// tarnixsubs: a Vbox7 clip link in, its subtitles as an SRT file (or on
// standard output) out.
#include "core/text/subtool.hpp"

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A reader that goes away must not kill the tool before it ends cleanly.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> params(argv + 1, argv + argc);
    return tarnix::RunSubtitleTool(params);
}
