#include "core/run/subtitles.hpp"

#include "core/config/lang.hpp"
#include "core/net/http.hpp"
#include "core/platform/files.hpp"
#include "core/platform/process.hpp"
#include "core/text/text.hpp"

#include <chrono>

namespace tarnix {
namespace {

constexpr std::string_view kSubtitleTool = "tarnixsubs";
constexpr std::string_view kNoSubtitles = "No";
constexpr std::string_view kSubtitleFilter = "SRT (*.srt)|*.srt";
// The subtitle tool is ended after this long; the download goes on without.
constexpr auto kSubtitleToolLimit = std::chrono::seconds(60);
constexpr std::size_t kSubtitleAnswerLimit = 64 * 1024;

// A path is handed to the system as a C string: one that holds a NUL would
// name another file than it says, so it names none.
std::string WholePath(std::string path) {
    if (path.find('\0') != std::string::npos)
        path.clear();
    return path;
}

} // namespace

std::string SubtitlePathFor(std::string_view videoPath) {
    const std::size_t slash = videoPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = videoPath.rfind('.');
    if (dot == std::string_view::npos || dot < nameStart)
        return std::string(videoPath) + ".srt";
    return std::string(videoPath.substr(0, dot)) + ".srt";
}

std::string FetchSubtitles(const std::string& link, const std::string& videoPath, SubtitleMode mode,
                           DownloadFrontEnd& frontEnd, const StopToken& stop) {
    const std::string tool = FindProgram(kSubtitleTool);
    if (tool.empty())
        return {};
    auto child = ChildProcess::Start({tool, link}, {"", ChildInput::DevNull, true});
    if (!child)
        return {};
    // The tool is waited for as long as the user lets it and no longer than
    // its time limit; a tool that is ended leaves no subtitles.
    const auto deadline = std::chrono::steady_clock::now() + kSubtitleToolLimit;
    std::string output;
    bool open = true;
    while (open && !stop.Requested() && std::chrono::steady_clock::now() < deadline) {
        open = child->ReadSome(output, 100);
        if (output.size() > kSubtitleAnswerLimit)
            output.resize(kSubtitleAnswerLimit);
    }
    const std::string answer = DecodeText(output, TextEncoding::Ansi);
    // The answer names a file the tool wrote into the current folder: a
    // plain name of printable characters, nothing that leads elsewhere.
    const bool plainName = !answer.empty() && answer.find('/') == std::string::npos &&
                           answer.front() != '.' && answer.ends_with(".srt") &&
                           PrintableText(answer) == answer;
    if (open) {
        child->Terminate(true);
        child->Wait();
        if (plainName)
            RemoveQuietly(answer);
        return {};
    }
    child->Wait();
    if (answer == kNoSubtitles || !plainName)
        return {};
    if (stop.Requested()) {
        RemoveQuietly(answer);
        return {};
    }

    frontEnd.Progress({RunStage::Subtitles});
    std::string destination;
    if (mode == SubtitleMode::Beside) {
        destination = SubtitlePathFor(videoPath);
    } else {
        // The dialog opens beside the video, with its name.
        destination = WholePath(frontEnd.AskSavePath(
            LangString("Main", "Save"), SubtitlePathFor(videoPath), std::string(kSubtitleFilter)));
        if (destination.empty()) {
            RemoveQuietly(answer);
            return {};
        }
    }
    if (MoveFileReplacing(answer, destination))
        return destination;
    RemoveQuietly(answer); // the tool's work file never piles up here
    return {};
}

} // namespace tarnix
