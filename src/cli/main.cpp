// tarnixget: downloads one clip from the command line with the same engine,
// settings and language files as the window.
#include "console.hpp"

#include "core/download.hpp"
#include "core/lang.hpp"
#include "core/settings.hpp"
#include "core/sites.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace tarnix;

constexpr int kExitSaved = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

constexpr const char* kUsage =
    "Usage: tarnixget [options] LINK\n"
    "Downloads the clip of LINK (Vbox7, Zazz, Mnogozle, Vbox, Sportal, Mqsto, YouTube)\n"
    "with settings.ini, templates.ini and languages/ of the current folder.\n"
    "\n"
    "Options:\n"
    "  -o PATH              save to PATH (a folder: the clip's name inside it),\n"
    "                       whatever folder settings.ini names\n"
    "  --quality Q          YouTube quality: 240p, 360p, 480p, 720p or 1080p\n"
    "  --list-qualities     print the qualities a YouTube clip offers, then exit\n"
    "  --help               print this help, then exit\n"
    "  --version            print the version, then exit\n";

SharedState* gShared = nullptr;

extern "C" void OnStopSignal(int) {
    if (gShared)
        gShared->stopFlag.store(1);
}

struct Options {
    std::string link;
    std::string output;
    std::string quality;
    bool listQualities = false;
};

int Usage(const char* problem) {
    std::fprintf(stderr, "tarnixget: %s\n%s", problem, kUsage);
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

int Fail(const std::string& why) {
    std::fprintf(stderr, "tarnixget: %s\n", why.c_str());
    return kExitFailed;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitSaved;
        } else if (arg == "--version") {
            std::printf("tarnixget %s\n", TARNIX_VERSION);
            return kExitSaved;
        } else if (arg == "-o" || arg == "--quality") {
            if (i + 1 >= argc)
                return Usage((arg + " needs a value").c_str());
            (arg == "-o" ? options.output : options.quality) = argv[++i];
        } else if (arg == "--list-qualities") {
            options.listQualities = true;
        } else if (arg == "--") {
            if (i + 1 < argc && options.link.empty())
                options.link = argv[++i];
            if (i + 1 < argc)
                return Usage("only one link at a time");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (options.link.empty()) {
            options.link = arg;
        } else {
            return Usage("only one link at a time");
        }
    }
    if (options.link.empty())
        return Usage("no link given");
    if (!options.quality.empty() && SlotOfQuality(options.quality) < 0)
        return Usage(("unknown quality " + options.quality).c_str());

    std::signal(SIGPIPE, SIG_IGN);

    Settings settings;
    LoadSettings(settings);
    settings.languageFile = ReadLanguageSetting();
    // A path on the command line wins over the folder of the settings.
    if (!options.output.empty())
        settings.saveMode = 0;
    SetLanguageFile(settings.languageFile);

    static SharedState shared; // the stop signal may arrive at any moment
    const LinkDispatch dispatch = DispatchLink(options.link);
    if (dispatch.action == LinkAction::Ignore) {
        const bool youtube = MatchLink(options.link).action == LinkAction::ChooseQuality;
        return Fail(youtube ? "no media found" : "not a link of a supported site");
    }
    if (dispatch.action == LinkAction::ChooseQuality) {
        const QualityList& list = dispatch.qualities;
        if (options.listQualities) {
            for (int slot = 0; slot < static_cast<int>(kQualityCount); ++slot)
                if (list.enabled[static_cast<std::size_t>(slot)])
                    std::printf("%s%s\n", QualityName(slot).c_str(),
                                slot == list.selected ? " (default)" : "");
            return kExitSaved;
        }
        const int slot = options.quality.empty() ? list.selected : SlotOfQuality(options.quality);
        if (slot < 0 || !list.enabled[static_cast<std::size_t>(slot)])
            return Fail("quality " +
                        (options.quality.empty() ? std::string("-") : options.quality) +
                        " not offered; available: " + AvailableQualities(list));
        if (!ConfirmQuality(list.urls, slot, shared.chosenMediaUrl, shared.mediaExtension))
            return Fail("no media found");
        shared.directMode = true;
    } else if (options.listQualities) {
        return Fail("qualities are offered for YouTube links only");
    }

    gShared = &shared;
    struct sigaction stop {};
    stop.sa_handler = &OnStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    ConsoleFrontEnd console(options.output, ::isatty(STDOUT_FILENO) != 0);
    DownloadWorker worker(shared, settings, console);
    const DownloadOutcome outcome = worker.Run(options.link, dispatch.kind);
    console.EndLine();

    switch (outcome.failure) {
    case DownloadFailure::None:
        return kExitSaved;
    case DownloadFailure::Stopped:
        return kExitStopped;
    default:
        return Fail(outcome.Describe());
    }
}
