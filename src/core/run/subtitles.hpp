// The subtitle step of a run: the subtitle tool asked for the clip's
// subtitles, and its SRT file put beside the saved clip or where the user
// says.
#pragma once

#include "core/config/settings.hpp"
#include "core/net/stop_token.hpp"
#include "core/run/front_end.hpp"

#include <string>
#include <string_view>

namespace tarnix {

// The subtitle file's path for a video: the video's path with its own
// extension replaced by "srt" (or "srt" added when it has none). Folder names
// are never touched.
std::string SubtitlePathFor(std::string_view videoPath);

// Runs the subtitle tool (tarnixsubs, beside the program or on the PATH) for
// `link` and moves the file it wrote beside `videoPath` (SubtitleMode::Beside)
// or where a save dialog says (SubtitleMode::Ask). Ends within a tenth of a
// second of Stop and after the tool's time limit, leaving no file behind.
// Returns where the subtitles went, or the empty text.
std::string FetchSubtitles(const std::string& link, const std::string& videoPath, SubtitleMode mode,
                           DownloadFrontEnd& frontEnd, const StopToken& stop);

} // namespace tarnix
