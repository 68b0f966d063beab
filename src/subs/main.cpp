// tarnixsubs: a Vbox7 clip link in, its subtitles as an SRT file (or on
// standard output) out.
#include "core/platform/console.hpp"
#include "subs/subtool.hpp"

int main(int argc, char** argv) {
    tarnix::PrepareConsole();
    return tarnix::RunSubtitleTool(tarnix::CommandLineArguments(argc, argv));
}
