// tarnixget: downloads clips from the command line, one link after another,
// with the same engine, settings and language files as the window.
#include "console.hpp"
#include "options.hpp"

#include "core/config/lang.hpp"
#include "core/config/locale_language.hpp"
#include "core/config/paths.hpp"
#include "core/config/settings.hpp"
#include "core/extract/sites.hpp"
#include "core/formats/media_type.hpp"
#include "core/platform/console.hpp"
#include "core/platform/files.hpp"
#include "core/run/download.hpp"
#include "core/run/save_target.hpp"
#include "core/run/startup.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarnix;

constexpr int kExitSaved = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

std::atomic<SharedState*> gShared{nullptr};
std::atomic<bool> gInterrupted{false};

// A stop request (Ctrl-C, SIGTERM, a console closed) stops the running
// download and ends the batch. It only sets the flags: every wait ends within
// a second of them, and the download removes its ".part" file on the way out,
// however many requests come and when.
void OnStop() {
    gInterrupted.store(true);
    if (SharedState* shared = gShared.load())
        shared->stop.Request();
}

using Options = CliOptions;

int Usage(const std::string& problem) {
    std::fprintf(stderr, "tarnixget: %s; see --help\n", problem.c_str());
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

enum class LinkResult { Saved, Failed, Stopped, Usage };

// What every link of a run shares.
struct Run {
    const Options& options;
    Settings settings;
    DownloadEnvironment environment;
    ReaderRegistry readers;        // in the order they are asked
    bool several = false;          // failures name their link
    bool toStandardOutput = false; // -o -: the clip itself goes to standard output
    ConsoleStreams streams;
};

// Copies a finished file to standard output; false when the reader went away.
bool CopyToStandardOutput(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        if (!WriteStandardOutput(std::string_view(buffer, n)))
            return false;
    }
    return !in.bad();
}

// A folder of its own in the work folder for a clip on its way to standard
// output; removed with what is in it.
struct PipeFolder {
    std::string path;
    explicit PipeFolder(const std::filesystem::path& parent) {
        path =
            MakeUniqueFolder(parent.empty() ? std::filesystem::path(".") : parent, ".tarnix-pipe-");
    }
    ~PipeFolder() {
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove_all(Utf8Path(path), error);
    }
};

LinkResult Fail(const Run& run, const std::string& link, const std::string& why) {
    if (run.several)
        std::fprintf(stderr, "tarnixget: %s: %s\n", link.c_str(), why.c_str());
    else
        std::fprintf(stderr, "tarnixget: %s\n", why.c_str());
    return LinkResult::Failed;
}

std::string ChoiceNames(const std::vector<MediaChoice>& choices) {
    std::string names;
    for (const std::string& name : ChoiceNamesApart(choices))
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

// The quality taken for one the user named that is not offered as such.
void TellNearest(const std::string& wanted, const std::string& taken) {
    std::fprintf(stderr, "tarnixget: quality %s: taking %s\n", PrintableText(wanted).c_str(),
                 PrintableText(taken).c_str());
}

// YouTube's five qualities: listed, or the one asked for (the default
// otherwise) made the run's choice. False when the run goes no further
// (listed, or a quality not offered).
bool ChooseQuality(const Run& run, const std::string& link, const QualityList& list,
                   SharedState& shared) {
    const Options& options = run.options;
    if (options.listQualities) {
        for (int slot = 0; slot < static_cast<int>(kQualityCount); ++slot)
            if (list.enabled[static_cast<std::size_t>(slot)])
                std::printf("%s%s\n", QualityName(slot).c_str(),
                            slot == list.selected ? " (default)" : "");
        return false;
    }
    int slot = options.quality.empty() ? list.selected : SlotOfQuality(options.quality);
    if (!options.quality.empty() && (slot < 0 || !list.enabled[static_cast<std::size_t>(slot)])) {
        // "best", "worst" or a height not offered: the nearest slot offered.
        std::vector<MediaChoice> offered;
        std::vector<int> slots;
        for (int each = static_cast<int>(kQualityCount) - 1; each >= 0; --each)
            if (list.enabled[static_cast<std::size_t>(each)]) {
                MediaChoice choice;
                choice.label = QualityName(each);
                choice.height = static_cast<int>(ReadInteger(choice.label));
                offered.push_back(std::move(choice));
                slots.push_back(each);
            }
        if (const MediaChoice* nearest = NearestChoice(offered, options.quality)) {
            slot = slots[static_cast<std::size_t>(nearest - offered.data())];
            TellNearest(options.quality, QualityName(slot));
        }
    }
    if (slot < 0 || !list.enabled[static_cast<std::size_t>(slot)]) {
        Fail(run, link,
             "quality " + (options.quality.empty() ? std::string("-") : options.quality) +
                 " not offered; available: " + AvailableQualities(list));
        return false;
    }
    if (!ConfirmQuality(list.urls, slot, shared.chosen.address, shared.mediaExtension)) {
        Fail(run, link, "no media found");
        return false;
    }
    return true;
}

// --list-subs: each source a line, "LANGUAGE<TAB>LABEL<TAB>KIND" (a kind
// not read says so in a fourth column).
LinkResult ListSubtitles(const std::vector<SubtitleSource>& sources) {
    if (sources.empty())
        std::fprintf(stderr, "tarnixget: the link offers no subtitles\n");
    for (const SubtitleSource& source : sources) {
        std::string line = PrintableText(source.language.empty() ? "-" : source.language) + "\t" +
                           PrintableText(SubtitleName(source)) + "\t" +
                           (source.kind == SubtitleKind::Captions ? "captions" : "subtitles");
        if (source.isDefault)
            line += " (default)";
        if (source.format == SubtitleFormat::Unsupported)
            line += "\tnot supported: " + PrintableText(source.unsupported);
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    return LinkResult::Saved;
}

// The choice of one clip the user named (--quality), made the run's; false
// (said why) when the clip offers none of that name.
bool ChooseOfClip(const Run& run, const std::string& link, const MediaInfo& clip,
                  SharedState& shared) {
    const Options& options = run.options;
    const std::vector<MediaChoice>& choices = clip.choices;
    const MediaChoice* chosen = FindChoice(choices, options.quality);
    // A site's recipe finds one file with no qualities to pick from.
    if (chosen == nullptr && choices.size() == 1 && ChoiceName(choices.front()) == "default")
        chosen = &choices.front();
    if (chosen == nullptr) {
        chosen = NearestChoice(choices, options.quality);
        if (chosen != nullptr)
            TellNearest(options.quality, ChoiceName(*chosen));
    }
    if (chosen == nullptr) {
        Fail(run, link,
             "quality " + options.quality + " not offered; available: " + ChoiceNames(choices));
        return false;
    }
    shared.chosen = *chosen;
    shared.chosenTitle = clip.title;
    shared.chosenSubtitles = clip.subtitles;
    return true;
}

// --list-qualities of a page of several clips: each clip's number and
// title, then its qualities.
void ListClips(const std::vector<MediaInfo>& clips) {
    for (std::size_t i = 0; i < clips.size(); ++i) {
        std::printf("%sclip %zu: %s\n", i == 0 ? "" : "\n", i + 1,
                    PrintableText(clips[i].title).c_str());
        const std::vector<std::string> names = ChoiceNamesApart(clips[i].choices);
        for (std::size_t j = 0; j < names.size(); ++j)
            std::printf("  %s%s\n", names[j].c_str(), j == 0 ? " (default)" : "");
    }
}

// The run of the choice in `shared` (or of the link's recipe).
LinkResult RunDownload(const Run& run, const std::string& link, const std::string& readLink,
                       const LinkReader& reader, SharedState& shared) {
    const Options& options = run.options;
    std::optional<PipeFolder> pipe;
    std::string output = options.output;
    if (run.toStandardOutput) {
        pipe.emplace(run.environment.workFolder);
        if (pipe->path.empty())
            return Fail(run, link,
                        "cannot create a work file in " + Utf8Text(run.environment.workFolder));
        output = Utf8Text(Utf8Path(pipe->path) / "clip");
    }
    ConsoleFrontEnd console(output, run.streams, options.resume);
    DownloadWorker worker(shared, run.settings, console, run.environment);
    const DownloadOutcome outcome = worker.Run(readLink, reader);
    console.EndLine();
    if (!outcome.clash.named.empty()) {
        const std::string named = PrintableText(outcome.clash.named);
        const std::string converted = PrintableText(outcome.clash.converted);
        const std::string media = PrintableText(outcome.clash.media);
        std::fprintf(stderr,
                     "tarnixget: -o names a .%s file, but the conversion makes .%s; name a .%s "
                     "file, or a .%s one for the clip as it comes\n",
                     named.c_str(), converted.c_str(), converted.c_str(), media.c_str());
        return LinkResult::Usage;
    }
    if (outcome.failure == DownloadFailure::Stopped && !outcome.savedPath.empty())
        console.SetStatus(ReplaceAll(LangString("Main", FailureReasonKey(outcome.failure, true)),
                                     "%F", outcome.savedPath));
    if (outcome.failure == DownloadFailure::Stopped || gInterrupted)
        return LinkResult::Stopped;
    if (outcome.failure != DownloadFailure::None)
        return Fail(run, link, outcome.Describe());
    // Subtitles that could not be had leave the clip saved: one line says
    // why, and the link counts as saved.
    if (!outcome.subtitleFailure.Empty())
        std::fprintf(stderr, "tarnixget: %s%ssubtitles not saved: %s\n",
                     run.several ? PrintableText(link).c_str() : "", run.several ? ": " : "",
                     PrintableText(EnglishReason(outcome.subtitleFailure)).c_str());
    if (run.toStandardOutput) {
        if (!CopyToStandardOutput(outcome.savedPath))
            return Fail(run, link, "cannot write to standard output");
    } else if (!options.quiet) {
        // The one line a script needs: where the clip is.
        std::printf("%s\n", PrintableText(outcome.savedPath).c_str());
        std::fflush(stdout);
    }
    return LinkResult::Saved;
}

// --all: every clip of the page in turn, each with the quality asked for.
LinkResult DownloadClips(const Run& run, const std::string& link,
                         const ReaderRegistry::Found& found, const std::vector<MediaInfo>& clips,
                         SharedState& shared) {
    std::size_t saved = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (run.streams.status) {
            std::fprintf(run.streams.status, "clip %zu/%zu: %s\n", i + 1, clips.size(),
                         PrintableText(clips[i].title).c_str());
            std::fflush(run.streams.status);
        }
        if (!ChooseOfClip(run, link, clips[i], shared))
            continue;
        shared.directMode = true;
        switch (RunDownload(run, link, found.link, *found.reader, shared)) {
        case LinkResult::Saved:
            ++saved;
            break;
        case LinkResult::Failed:
            break;
        case LinkResult::Stopped:
            return LinkResult::Stopped;
        case LinkResult::Usage:
            return LinkResult::Usage;
        }
    }
    return saved == clips.size() ? LinkResult::Saved : LinkResult::Failed;
}

LinkResult DownloadLink(const Run& run, const std::string& link, SharedState& shared) {
    const Options& options = run.options;
    shared.directMode = false;
    shared.mediaExtension = "flv";
    const LinkReader* reader = run.readers.ReaderFor(link);
    if (gInterrupted)
        return LinkResult::Stopped;
    if (reader == nullptr)
        return Fail(run, link, "not a link of a supported site");
    std::string readLink = link;
    // A site's recipe reads its link inside the run; every other reader, and
    // any link whose choices are listed or picked, is read first.
    if (reader->When() == ReadTime::BeforeRun || options.listQualities || options.listSubtitles ||
        !options.quality.empty() || options.allClips || options.item != 0) {
        // Ctrl-C ends the page's fetch as it ends a download.
        const PageFetcher fetch(shared.stop, run.environment.limits);
        ReaderRegistry::Found found = run.readers.ReadOnward(link, {fetch, run.environment.hosts});
        if (gInterrupted)
            return LinkResult::Stopped;
        if (found.reader == nullptr)
            return Fail(run, link, EnglishReason(found.reading.failure));
        reader = found.reader;
        readLink = found.link;
        if (found.reading.qualities && options.listSubtitles)
            return ListSubtitles({}); // YouTube's format list names none
        if (found.reading.qualities) {
            if (!ChooseQuality(run, link, *found.reading.qualities, shared))
                return options.listQualities ? LinkResult::Saved : LinkResult::Failed;
        } else {
            const std::vector<MediaInfo> clips = ClipsOf(found.reading);
            if (options.listQualities) {
                if (clips.size() > 1) {
                    ListClips(clips);
                    return LinkResult::Saved;
                }
                const std::vector<std::string> names = ChoiceNamesApart(clips.front().choices);
                for (std::size_t i = 0; i < names.size(); ++i)
                    std::printf("%s%s\n", names[i].c_str(), i == 0 ? " (default)" : "");
                return LinkResult::Saved;
            }
            if (options.item > static_cast<int>(clips.size()))
                return Fail(run, link,
                            "there is no clip " + std::to_string(options.item) + "; the page has " +
                                std::to_string(clips.size()));
            if (options.allClips && clips.size() > 1)
                return DownloadClips(run, link, found, clips, shared);
            if (clips.size() > 1 && options.item == 0 && !options.quiet)
                std::fprintf(stderr,
                             "tarnixget: the page has %zu clips; taking the first (--all takes "
                             "every one, --item N one of them)\n",
                             clips.size());
            const MediaInfo& clip = clips[options.item > 0 ? options.item - 1 : 0];
            if (!ChooseOfClip(run, link, clip, shared))
                return LinkResult::Failed;
            if (options.listSubtitles)
                return ListSubtitles(
                    SubtitlesForGroup(clip.subtitles, shared.chosen.subtitleGroup));
        }
        shared.directMode = true;
    }
    return RunDownload(run, link, readLink, *reader, shared);
}

} // namespace

int main(int argc, char** argv) {
    PrepareConsole();
    ParsedCommandLine parsed = ParseCommandLine(CommandLineArguments(argc, argv));
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
        std::fputs(UsageText(), stdout);
        return kExitSaved;
    case ParsedCommandLine::Action::Version:
        std::printf("tarnixget %s\n", TARNIX_VERSION);
        return kExitSaved;
    case ParsedCommandLine::Action::Wrong:
        return Usage(parsed.problem);
    case ParsedCommandLine::Action::Run:
        break;
    }
    Options& options = parsed.options;
    for (const std::string& list : options.linkFiles) {
        std::string problem;
        if (!ReadLinkList(list, options.links, problem))
            return Usage(problem);
    }
    if (options.links.empty())
        return Usage(options.linkFiles.empty() ? "no link given" : "no link in the link list");
    const bool several = options.links.size() > 1;
    const bool toStandardOutput = options.output == "-";
    if (toStandardOutput && several)
        return Usage("-o - takes one link");
    if (several && !options.output.empty() && !NamesFolder(options.output))
        return Usage("-o must name a folder (existing, or ending in /) when there are several "
                     "links");
    if (several && options.listQualities)
        return Usage("--list-qualities takes one link");
    if (several && options.listSubtitles)
        return Usage("--list-subs takes one link");
    if (options.allClips && toStandardOutput)
        return Usage("-o - takes one clip, not --all");
    if (options.allClips && !options.output.empty() && !NamesFolder(options.output))
        return Usage("-o must name a folder (existing, or ending in /) with --all");

    // Settings, templates and language texts from where the paths module
    // says they live; work files in its work folder.
    const StartUp startUp = PrepareStartUp();
    const FileLocations& locations = startUp.locations;
    const SettingsFiles& files = startUp.files;
    Run run{options,          Settings{}, EnvironmentOf(startUp), StandardReaders(), several,
            toStandardOutput, {}};
    run.environment.readers = &run.readers;
    const SettingsFileView view = LoadStartUpSettings(run.settings, startUp);
    // A path on the command line wins over the folder of the settings.
    if (!options.output.empty())
        run.settings.saveMode = SaveMode::Ask;
    if (options.connections != 0)
        run.settings.connections = options.connections;
    if (options.noConvert)
        run.settings.conversionEnabled = 0;
    if (!options.subtitleLanguages.empty())
        run.settings.subtitleLanguages = options.subtitleLanguages;
    if (!options.templateName.empty()) {
        const auto& names = view.templateNames;
        const bool known = EqualsIgnoreAsciiCase(options.templateName, kBuiltInTemplateName) ||
                           std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                               return EqualsIgnoreAsciiCase(name, options.templateName);
                           });
        if (!known) {
            // The names there are, so that the next try can be right.
            std::string there(kBuiltInTemplateName);
            for (const std::string& name : names)
                if (!EqualsIgnoreAsciiCase(name, kBuiltInTemplateName))
                    there += ", " + name;
            return Usage("no template " + options.templateName +
                         " in templates.ini; there are: " + there);
        }
        run.settings.templateName = options.templateName;
        run.settings.conversionEnabled = 1;
        LoadTemplate(run.settings, files);
    }
    if (toStandardOutput) {
        // The clip as it comes, over one connection, without subtitles.
        run.settings.conversionEnabled = 0;
        run.settings.connections = 1;
        run.settings.subtitleMode = SubtitleMode::None;
    }
    if (options.retries != 0)
        run.environment.retry.fruitlessTries = options.retries;
    run.environment.limits.proxy = options.proxy.empty() ? run.settings.proxy : options.proxy;
    run.environment.keepPartOnStop = run.environment.resumePart = options.resume;
    // Status lines on standard output, or on standard error when the clip
    // itself goes there; the live line wherever standard error is a terminal.
    run.streams.status = options.quiet ? nullptr : toStandardOutput ? stderr : stdout;
    run.streams.liveLine = !options.quiet && StandardErrorIsTerminal();
    if (!options.listQualities && !options.listSubtitles) {
        std::string why;
        if (!EnsureWorkFolder(locations, &why)) {
            std::fprintf(stderr, "tarnixget: cannot create the work folder %s: %s\n",
                         Utf8Text(locations.workFolder).c_str(), why.c_str());
            return kExitFailed;
        }
        // The folder the clips go to is made, and proved writable, before
        // anything is fetched.
        std::string folder = ".";
        if (toStandardOutput)
            folder.clear();
        else if (!options.output.empty())
            folder = NamesFolder(options.output) ? options.output
                                                 : Utf8Text(Utf8Path(options.output).parent_path());
        if (!toStandardOutput && folder.empty())
            folder = ".";
        else if (run.settings.saveMode == SaveMode::IntoFolder)
            folder = run.settings.saveFolder;
        if (!folder.empty() && !PrepareSaveFolder(folder, &why)) {
            std::fprintf(stderr, "tarnixget: cannot save into %s: %s\n",
                         PrintableText(folder).c_str(), why.c_str());
            return kExitFailed;
        }
    }

    static SharedState shared; // the stop signal may arrive at any moment
    gShared.store(&shared);
    OnStopRequest(&OnStop);

    std::size_t saved = 0, failed = 0;
    bool stopped = false;
    for (std::size_t i = 0; i < options.links.size() && !stopped; ++i) {
        if (several && run.streams.status) {
            std::fprintf(run.streams.status, "[%zu/%zu] %s\n", i + 1, options.links.size(),
                         PrintableText(options.links[i]).c_str());
            std::fflush(run.streams.status);
        }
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
        case LinkResult::Usage:
            return kExitUsage;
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
