/*
 * Turns the program's argument list into a ParsedCommandLine: ParseCommandLine walks the words
 * once and sorts each into a link or an option. An option's value comes either from after its
 * equals sign or from the next word, and each option fills CliOptions or stops the walk at the
 * first problem through Wrong. Help and version end the walk at once, while the checks of options
 * that exclude each other run only after every word has been read. UsageText hands out the fixed
 * help text kept here.
 */
#include "options.hpp"

#include "core/config/settings.hpp"
#include "core/extract/sites.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace tarnix {
namespace {

// The ceiling that --retries accepts, also quoted in its complaint.
constexpr int kMostRetries = 1000;

constexpr const char* kUsage =
    "Usage: tarnixget [options] LINK...\n"
    "       tarnixget [options] -a FILE\n"
    "Downloads the clip of each LINK in turn (Vbox7, Zazz, Mnogozle, Vbox, Sportal,\n"
    "Mqsto, YouTube; any page with a video, a media file, an HLS or DASH stream;\n"
    "else yt-dlp when installed) with the settings, templates and language of the\n"
    "window: those of the current folder when it holds settings.ini, else those of\n"
    "~/.config/tarnix (see tarnixget(1)). An option's value may also follow an\n"
    "equals sign: --quality=720p.\n"
    "\n"
    "Options:\n"
    "  -o PATH              save to exactly PATH (an existing file there is\n"
    "                       replaced; with conversion on, its extension is the\n"
    "                       template's, or the clip's own to keep it unconverted);\n"
    "                       an existing folder or a PATH ending in /\n"
    "                       keeps the clip's own name inside it, never replacing a\n"
    "                       file there (\"Title (2).ext\"); missing folders are made;\n"
    "                       - writes the clip to standard output (no conversion)\n"
    "  -a FILE              read links from FILE, one a line (- reads standard input;\n"
    "                       blank lines and lines starting with # are skipped)\n"
    "  -q, --quiet          print errors only\n"
    "  --no-convert         save the download as it comes, whatever settings.ini says\n"
    "  --template NAME      convert with the template NAME of templates.ini (an\n"
    "                       unknown NAME lists those there are)\n"
    "  --retries N          give up after N tries in a row that bring nothing new\n"
    "                       (1-1000, default 10)\n"
    "  -c, --continue       keep the .part of a stopped download; continue a kept one\n"
    "                       when the server still has the same file\n"
    "  --proxy URL          the proxy for every request (settings.ini: proxy; else\n"
    "                       http_proxy, https_proxy, ALL_PROXY and no_proxy)\n"
    "  --connections N      connections for one file, 1-16 (settings.ini: connections)\n"
    "  --quality Q          the quality to save, as --list-qualities names it (720p,\n"
    "                       MP4...), a height (720; one not offered takes the\n"
    "                       nearest), audio for the best audio-only choice, best\n"
    "                       or worst; default: the best\n"
    "  --list-qualities     print the qualities the link offers (clip by clip for a\n"
    "                       page of several clips), then exit\n"
    "  --all                save every clip of a page of several clips\n"
    "  --item N             save the page's clip N (1 for the first, as\n"
    "                       --list-qualities numbers them); default: the first\n"
    "  --sub-lang LIST      the subtitle languages to prefer, a comma list (bg,en;\n"
    "                       settings.ini: sublang); all saves every language, each\n"
    "                       as Title.LANG.srt\n"
    "  --list-subs          print the subtitles the link offers (language, label,\n"
    "                       kind), then exit\n"
    "  -h, --help           print this help, then exit\n"
    "  --version            print the version, then exit\n"
    "\n"
    "After each saved link its file's path is printed. A failed link does not stop\n"
    "the others; with several links a last line \"N saved, M failed\" goes to\n"
    "standard error. Exit status: 0 when every link was saved, 1 when any failed,\n"
    "2 on a usage error, 130 when interrupted (Ctrl-C also ends the batch).\n";

// A whole number from `lowest` to `highest` as typed, or 0.
int ParseNumber(const std::string& text, int lowest, int highest) {
    // Text longer than four digits is refused before std::stoi, so the conversion cannot overflow;
    // a sign or a blank fails the digit test too. Leading zeros pass: "0016" gives 16.
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int value = std::stoi(text);
    // An out-of-range number also gives 0, such as 1001 for --retries, and callers treat 0 as the
    // refusal.
    return value >= lowest && value <= highest ? value : 0;
}

// Options whose value is the next word or the text after "="; every other known option is a flag.
// An option handled below with a value but missing here would be refused when written with "=" and
// would get an empty value otherwise.
constexpr std::array<std::string_view, 10> kWithValue = {
    "-o",        "-a",      "--connections", "--quality",  "--template",
    "--retries", "--proxy", "--output",      "--sub-lang", "--item"};

// Builds the result for a command line that cannot run: only action and problem are set, and the
// options stay at their defaults.
ParsedCommandLine Wrong(std::string problem) {
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::Wrong;
    parsed.problem = std::move(problem);
    return parsed;
}

} // namespace

const char* UsageText() {
    return kUsage;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    CliOptions& options = parsed.options;
    bool linksOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Once "--" has been seen every word is a link; a lone "-", an empty word and any word not
        // starting with "-" are links too, so links may come before, between or after options.
        if (linksOnly || arg == "-" || arg.empty() || arg[0] != '-') {
            options.links.push_back(arg);
            continue;
        }
        if (arg == "--") {
            linksOnly = true;
            continue;
        }
        // "--name=value": the value of an option that takes one.
        std::string value;
        bool inlineValue = false;
        // Only long options are split at "=": "--quality=720p" gives arg "--quality" and value
        // "720p", while "-o=x" stays whole and ends as an unknown option. The split is at the
        // first "=", so a value may itself hold one.
        if (arg.starts_with("--")) {
            if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.resize(equals);
                inlineValue = true;
            }
        }
        const bool takesValue =
            std::find(kWithValue.begin(), kWithValue.end(), arg) != kWithValue.end();
        // A flag written with "=" is refused; the list of flags only chooses the wording, so
        // "--quiet=1" takes no value and "--bogus=1" is unknown.
        if (inlineValue && !takesValue) {
            const bool known = arg == "--help" || arg == "--version" || arg == "--quiet" ||
                               arg == "--no-convert" || arg == "--continue" ||
                               arg == "--list-qualities" || arg == "--list-subs" || arg == "--all";
            return Wrong(known ? arg + " takes no value" : "unknown option " + arg);
        }
        // The next word is taken as the value whatever it looks like, so "-o --help" saves to a
        // file named --help instead of printing help.
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size())
                return Wrong(arg + " needs a value");
            value = args[++i];
        }
        // Returning here skips every later word and the checks after the loop: "--help --bogus"
        // prints help, but "--bogus --help" is an error because words are read in order.
        if (arg == "--help" || arg == "-h") {
            parsed.action = ParsedCommandLine::Action::Help;
            return parsed;
        } else if (arg == "--version") {
            parsed.action = ParsedCommandLine::Action::Version;
            return parsed;
        } else if (arg == "-o" || arg == "--output") {
            options.output = value;
        } else if (arg == "-a") {
            options.linkFiles.push_back(value);
        } else if (arg == "--quality") {
            if (value.empty())
                return Wrong("--quality needs a quality's name");
            options.quality = value;
        } else if (arg == "--template") {
            if (value.empty())
                return Wrong("--template needs a template's name");
            options.templateName = value;
        } else if (arg == "--proxy") {
            options.proxy = value;
        } else if (arg == "--connections") {
            // The number is stored and tested at once; on refusal the result comes fresh from
            // Wrong, so the 0 left here is discarded.
            if ((options.connections = ParseNumber(value, kMinConnections, kMaxConnections)) == 0)
                return Wrong("--connections takes a number from " +
                             std::to_string(kMinConnections) + " to " +
                             std::to_string(kMaxConnections) + ", not " + value);
        } else if (arg == "--retries") {
            if ((options.retries = ParseNumber(value, 1, kMostRetries)) == 0)
                return Wrong("--retries takes a number from 1 to " + std::to_string(kMostRetries) +
                             ", not " + value);
        } else if (arg == "--item") {
            // The limit of 9999 matches the four digits ParseNumber allows, and "--item 0" is
            // refused since 0 in item means no clip was chosen.
            if ((options.item = ParseNumber(value, 1, 9999)) == 0)
                return Wrong("--item takes a clip's number from 1, not " + value);
        } else if (arg == "--all") {
            options.allClips = true;
        } else if (arg == "--list-qualities") {
            options.listQualities = true;
        } else if (arg == "--list-subs") {
            options.listSubtitles = true;
        } else if (arg == "--sub-lang") {
            // A value of only spaces and commas, such as " , ", names no language and is refused,
            // and an empty value is refused the same way.
            if (value.find_first_not_of(" ,") == std::string::npos)
                return Wrong("--sub-lang needs a language (en, or a list: bg,en; or all)");
            options.subtitleLanguages = value;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--no-convert") {
            options.noConvert = true;
        } else if (arg == "-c" || arg == "--continue") {
            options.resume = true;
        } else {
            return Wrong("unknown option " + arg);
        }
    }
    // These checks come after the loop so the order of the options does not matter; item is
    // nonzero only when --item was given, as ParseNumber never yields 0 on success.
    if (options.allClips && options.item != 0)
        return Wrong("--all and --item exclude each other");
    if (!options.templateName.empty() && options.noConvert)
        return Wrong("--template and --no-convert exclude each other");
    return parsed;
}

} // namespace tarnix
