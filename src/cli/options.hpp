// tarnixget's command line: options with their values ("-o PATH",
// "--quality 720p" or "--quality=720p"), links, and the one-line complaint
// about a command line that cannot be run.
#pragma once

#include <string>
#include <vector>

namespace tarnix {

struct CliOptions {
    std::vector<std::string> links;
    std::vector<std::string> linkFiles; // -a, in the order given
    std::string output;                 // -o; "-" is standard output
    std::string quality;
    std::string templateName;      // --template: convert with it for this run
    std::string proxy;             // --proxy; empty: settings.ini, then the environment
    int connections = 0;           // 0: the one of settings.ini
    int retries = 0;               // fruitless tries; 0: the usual ten
    std::string subtitleLanguages; // --sub-lang; empty: settings.ini's sublang
    bool listQualities = false;
    bool listSubtitles = false;
    bool allClips = false;  // --all: every clip of a page of several
    int item = 0;           // --item N: the page's clip N (1-based); 0: the first
    bool quiet = false;     // errors only
    bool noConvert = false; // save the download as it comes
    bool resume = false;    // -c: keep a stopped .part, continue one
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, Wrong } action = Action::Run;
    CliOptions options;
    std::string problem; // Wrong: what is wrong, for "tarnixget: PROBLEM; see --help"
};

// Reads the arguments after the program's name. "--" ends the options; "-"
// and every word not starting with "-" is a link.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
const char* UsageText();

} // namespace tarnix
