#include "subs/subtool.hpp"

#include "core/extract/sites.hpp"
#include "core/net/http.hpp"
#include "core/platform/console.hpp"
#include "core/platform/files.hpp"
#include "core/text/srt.hpp"

#include <algorithm>

namespace tarnix {
namespace {

// The syntax line names the program as it is called on its system.
std::string HelpText() {
    return "  Quillon v.0.2\r\n"
           "===================================\r\n"
           "\r\n"
           "  Syntax: " +
           ProgramFileName("tarnixsubs") +
           " <link> [args]\r\n"
           "\r\n"
           "  -arguments-     -description-\r\n"
           "  /?, /help       Shows this message.\r\n"
           "  /o, /stdout     Writes subtitles directly to console (useful when using pipes)\r\n";
}

constexpr std::string_view kNoSubtitles = "No";

bool HasOption(const std::vector<std::string>& params, std::string_view name) {
    return std::any_of(params.begin(), params.end(), [name](const std::string& p) {
        return p.size() == name.size() + 1 && (p[0] == '-' || p[0] == '/') &&
               std::string_view(p).substr(1) == name;
    });
}

void WriteOut(std::string_view bytes) {
    WriteStandardOutput(bytes);
}

// The service's bytes as the tool takes them: each read of up to 1 MiB only
// up to its first zero byte.
std::string FetchServiceAnswer(const std::string& address) {
    constexpr std::size_t kReadSize = 1024 * 1024;
    // The tool is a process of its own: its caller's Stop ends it with a
    // signal, so its one fetch has nothing else to stop it.
    const StopToken endsWithTheProcess;
    std::string body = FetchBytes(address, endsWithTheProcess);
    // Usually there is no zero byte at all: then the body is the answer,
    // without a copy of many megabytes.
    if (body.find('\0') == std::string::npos)
        return body;
    std::string answer;
    for (std::size_t at = 0; at < body.size(); at += kReadSize) {
        const std::string_view chunk = std::string_view(body).substr(at, kReadSize);
        answer.append(chunk.substr(0, chunk.find('\0')));
    }
    return answer;
}

} // namespace

int RunSubtitleTool(const std::vector<std::string>& params, std::string_view serviceHost) {
    if (params.empty() || HasOption(params, "h") || HasOption(params, "help") ||
        HasOption(params, "?")) {
        WriteOut(HelpText());
        WaitForInputLine();
        return 0;
    }

    if (serviceHost.empty())
        serviceHost = RealSiteHosts().vbox7Service;
    const std::string clipId = ClipIdFromLink(params[0]);
    const std::string answer = FetchServiceAnswer(SubtitleServiceAddress(clipId, serviceHost));
    const std::string data = SubtitleDataFromAnswer(answer);
    std::string srt = data.empty() ? std::string() : ConvertToSrt(data);
    if (srt.empty()) {
        WriteOut(kNoSubtitles);
    } else if (HasOption(params, "o") || HasOption(params, "stdout")) {
        WriteOut(srt);
    } else {
        const std::string fileName = SafeClipFileStem(clipId) + ".srt";
        srt.insert(0, "\xEF\xBB\xBF"); // in place: ConvertToSrt leaves room
        if (!WriteFileAtomically(fileName, srt)) {
            WriteOut(kNoSubtitles);
            return 0; // no wait: the caller learns the failure at once
        }
        WriteOut(fileName);
    }
    WaitForInputLine();
    return 0;
}

} // namespace tarnix
