// tarnixget: downloads clips from the command line, one link after another,
// with the same engine, settings and language files as the window.
#include "console.hpp"

#include "core/download.hpp"
#include "core/files.hpp"
#include "core/lang.hpp"
#include "core/paths.hpp"
#include "core/platform/console.hpp"
#include "core/settings.hpp"
#include "core/sites.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace tarnix;

constexpr int kExitSaved = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

constexpr const char* kUsage =
    "Usage: tarnixget [options] LINK...\n"
    "       tarnixget [options] -a FILE\n"
    "Downloads the clip of each LINK in turn (Vbox7, Zazz, Mnogozle, Vbox, Sportal,\n"
    "Mqsto, YouTube) with the settings, templates and language of the window: those\n"
    "of the current folder when it holds settings.ini, else those of\n"
    "~/.config/tarnix (see tarnixget(1)).\n"
    "\n"
    "Options:\n"
    "  -o PATH              save to exactly PATH, whatever folder settings.ini names;\n"
    "                       an existing folder or a PATH ending in / keeps the clip's\n"
    "                       own name inside it (required with several links)\n"
    "  -a FILE              read links from FILE, one a line (- reads standard input;\n"
    "                       blank lines and lines starting with # are skipped)\n"
    "  --connections N      connections for one file, 1-16 (settings.ini: connections)\n"
    "  --quality Q          YouTube quality: 240p, 360p, 480p, 720p or 1080p\n"
    "  --list-qualities     print the qualities a YouTube clip offers, then exit\n"
    "  --help               print this help, then exit\n"
    "  --version            print the version, then exit\n"
    "\n"
    "A failed link does not stop the others; with several links a last line\n"
    "\"N saved, M failed\" goes to standard error. Exit status: 0 when every link\n"
    "was saved, 1 when any failed, 2 on a usage error, 130 when interrupted\n"
    "(Ctrl-C also ends the batch).\n";

std::atomic<SharedState*> gShared{nullptr};
std::atomic<bool> gInterrupted{false};

// The first stop request stops the running download and ends the batch; a
// second one ends the program at once (a page fetch may not be stoppable).
void OnStop() {
    if (gInterrupted.exchange(true))
        std::_Exit(kExitStopped);
    if (SharedState* shared = gShared.load())
        shared->stopFlag.store(1);
}

struct Options {
    std::vector<std::string> links;
    std::vector<std::string> linkFiles; // -a, in the order given
    std::string output;
    std::string quality;
    int connections = 0; // 0: the one of settings.ini
    bool listQualities = false;
};

int Usage(const std::string& problem) {
    std::fprintf(stderr, "tarnixget: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// The option's slot, or -1 for a name no option carries.
int SlotOfQuality(const std::string& name) {
    for (std::size_t slot = 0; slot < kQualityFormats.size(); ++slot) {
        const std::string_view label = kQualityFormats[slot].label;
        if (label.substr(0, label.find(' ')) == name)
            return static_cast<int>(slot);
    }
    return -1;
}

std::string QualityName(int slot) {
    const std::string_view label = kQualityFormats[static_cast<std::size_t>(slot)].label;
    return std::string(label.substr(0, label.find(' ')));
}

std::string AvailableQualities(const QualityList& list) {
    std::string names;
    for (int slot = 0; slot < static_cast<int>(kQualityCount); ++slot)
        if (list.enabled[static_cast<std::size_t>(slot)])
            names += (names.empty() ? "" : ", ") + QualityName(slot);
    return names.empty() ? "none" : names;
}

// A count of connections as typed, or 0 when it is not one from 1 to 16.
int ParseConnections(const std::string& text) {
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int value = std::stoi(text);
    return value >= kMinConnections && value <= kMaxConnections ? value : 0;
}

// The links of a list: one a line, blank lines and "#" lines skipped.
std::vector<std::string> LinksOfList(std::istream& in) {
    std::vector<std::string> links;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        const std::size_t last = line.find_last_not_of(" \t\r");
        const std::string_view link = first == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(line).substr(first, last - first + 1);
        if (!link.empty() && link.front() != '#')
            links.emplace_back(link);
    }
    return links;
}

// Reads the links of a -a file ("-": standard input); false with `problem`
// set when it cannot be read.
bool ReadLinkList(const std::string& name, std::vector<std::string>& links, std::string& problem) {
    std::vector<std::string> read;
    if (name == "-") {
        read = LinksOfList(std::cin);
    } else {
        std::ifstream file(Utf8Path(name));
        if (!file) {
            problem = "cannot read the link list " + name + ": " + std::strerror(errno);
            return false;
        }
        read = LinksOfList(file);
    }
    links.insert(links.end(), read.begin(), read.end());
    return true;
}

bool NamesFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() &&
           (!Utf8Path(path).has_filename() || std::filesystem::is_directory(Utf8Path(path), error));
}

enum class LinkResult { Saved, Failed, Stopped };

// What every link of a run shares.
struct Run {
    const Options& options;
    Settings settings;
    DownloadEnvironment environment;
    bool several = false; // failures name their link
};

LinkResult Fail(const Run& run, const std::string& link, const std::string& why) {
    if (run.several)
        std::fprintf(stderr, "tarnixget: %s: %s\n", link.c_str(), why.c_str());
    else
        std::fprintf(stderr, "tarnixget: %s\n", why.c_str());
    return LinkResult::Failed;
}

LinkResult DownloadLink(const Run& run, const std::string& link, SharedState& shared) {
    const Options& options = run.options;
    shared.directMode = false;
    shared.mediaExtension = "flv";
    // Ctrl-C ends the YouTube page's fetch as it ends a download.
    HttpLimits limits = run.environment.limits;
    limits.stopFlag = &shared.stopFlag;
    const LinkDispatch dispatch = DispatchLink(link, run.environment.hosts, limits);
    if (gInterrupted)
        return LinkResult::Stopped;
    if (dispatch.action == LinkAction::Ignore) {
        const bool youtube = MatchLink(link).action == LinkAction::ChooseQuality;
        return Fail(run, link, youtube ? "no media found" : "not a link of a supported site");
    }
    if (dispatch.action == LinkAction::ChooseQuality) {
        const QualityList& list = dispatch.qualities;
        if (options.listQualities) {
            for (int slot = 0; slot < static_cast<int>(kQualityCount); ++slot)
                if (list.enabled[static_cast<std::size_t>(slot)])
                    std::printf("%s%s\n", QualityName(slot).c_str(),
                                slot == list.selected ? " (default)" : "");
            return LinkResult::Saved;
        }
        const int slot = options.quality.empty() ? list.selected : SlotOfQuality(options.quality);
        if (slot < 0 || !list.enabled[static_cast<std::size_t>(slot)])
            return Fail(run, link,
                        "quality " +
                            (options.quality.empty() ? std::string("-") : options.quality) +
                            " not offered; available: " + AvailableQualities(list));
        if (!ConfirmQuality(list.urls, slot, shared.chosenMediaUrl, shared.mediaExtension))
            return Fail(run, link, "no media found");
        shared.directMode = true;
    } else if (options.listQualities) {
        return Fail(run, link, "qualities are offered for YouTube links only");
    }

    ConsoleFrontEnd console(options.output, StandardOutputIsTerminal());
    DownloadWorker worker(shared, run.settings, console, run.environment);
    const DownloadOutcome outcome = worker.Run(link, dispatch.kind);
    console.EndLine();
    if (outcome.failure == DownloadFailure::Stopped || gInterrupted)
        return LinkResult::Stopped;
    if (outcome.failure != DownloadFailure::None)
        return Fail(run, link, outcome.Describe());
    return LinkResult::Saved;
}

} // namespace

int main(int argc, char** argv) {
    PrepareConsole();
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    const std::size_t count = args.size();
    Options options;
    bool linksOnly = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& arg = args[i];
        if (linksOnly || arg == "-" || arg.empty() || arg[0] != '-') {
            options.links.push_back(arg);
        } else if (arg == "--") {
            linksOnly = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitSaved;
        } else if (arg == "--version") {
            std::printf("tarnixget %s\n", TARNIX_VERSION);
            return kExitSaved;
        } else if (arg == "-o" || arg == "--quality" || arg == "-a" || arg == "--connections") {
            if (i + 1 >= count)
                return Usage(arg + " needs a value");
            const std::string value = args[++i];
            if (arg == "-o") {
                options.output = value;
            } else if (arg == "--quality") {
                options.quality = value;
            } else if (arg == "-a") {
                options.linkFiles.push_back(value);
            } else if ((options.connections = ParseConnections(value)) == 0) {
                return Usage("--connections takes a number from " +
                             std::to_string(kMinConnections) + " to " +
                             std::to_string(kMaxConnections) + ", not " + value);
            }
        } else if (arg == "--list-qualities") {
            options.listQualities = true;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    for (const std::string& list : options.linkFiles) {
        std::string problem;
        if (!ReadLinkList(list, options.links, problem))
            return Usage(problem);
    }
    if (options.links.empty())
        return Usage(options.linkFiles.empty() ? "no link given" : "no link in the link list");
    if (!options.quality.empty() && SlotOfQuality(options.quality) < 0)
        return Usage("unknown quality " + options.quality);
    const bool several = options.links.size() > 1;
    if (several && !options.output.empty() && !NamesFolder(options.output))
        return Usage("-o must name a folder (existing, or ending in /) when there are several "
                     "links");
    if (several && options.listQualities)
        return Usage("--list-qualities takes one link");

    // Settings, templates and language texts from where the paths module
    // says they live; work files in its work folder.
    const FileLocations locations = CurrentLocations();
    Run run{options, Settings{}, DownloadEnvironment{}, several};
    const SettingsFiles files = SettingsFilesOf(locations);
    LoadSettings(run.settings, files);
    run.settings.languageFile = ReadLanguageSetting(files);
    // A path on the command line wins over the folder of the settings.
    if (!options.output.empty())
        run.settings.saveMode = 0;
    if (options.connections != 0)
        run.settings.connections = options.connections;
    SetLanguageFolders(locations.languageFolders);
    SetLanguageFile(run.settings.languageFile);
    run.environment.workFolder = locations.workFolder;
    if (!options.listQualities) {
        std::string why;
        if (!EnsureWorkFolder(locations, &why)) {
            std::fprintf(stderr, "tarnixget: cannot create the work folder %s: %s\n",
                         Utf8Text(locations.workFolder).c_str(), why.c_str());
            return kExitFailed;
        }
    }

    static SharedState shared; // the stop signal may arrive at any moment
    gShared = &shared;
    OnStopRequest(&OnStop);

    std::size_t saved = 0, failed = 0;
    bool stopped = false;
    for (std::size_t i = 0; i < options.links.size() && !stopped; ++i) {
        if (several)
            std::printf("[%zu/%zu] %s\n", i + 1, options.links.size(), options.links[i].c_str());
        std::fflush(stdout);
        switch (DownloadLink(run, options.links[i], shared)) {
        case LinkResult::Saved:
            ++saved;
            break;
        case LinkResult::Failed:
            ++failed;
            break;
        case LinkResult::Stopped:
            stopped = true;
            break;
        }
    }
    if (several) {
        const std::size_t untried = options.links.size() - saved - failed;
        if (stopped)
            std::fprintf(stderr, "%zu saved, %zu failed, %zu not done (interrupted)\n", saved,
                         failed, untried);
        else
            std::fprintf(stderr, "%zu saved, %zu failed\n", saved, failed);
    }
    if (stopped)
        return kExitStopped;
    return failed == 0 ? kExitSaved : kExitFailed;
}
