// What the download worker needs from whoever shows the download (the window
// or the command line).
#pragma once

#include "core/media/media.hpp"
#include "core/run/progress.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnix {

// What the worker needs from whoever shows the download. Every call comes
// from the worker's thread.
class DownloadFrontEnd {
  public:
    virtual ~DownloadFrontEnd() = default;
    // How far the run has come: every stage and every change of its figures.
    // By default the status line in the language file's words
    // (ProgressStatus), the transfer's figures and the progress bar, through
    // the calls below.
    virtual void Progress(const RunProgress& progress);
    // The status line.
    virtual void SetStatus(const std::string& text) = 0;
    // The progress bar: a percentage, and whether its text is hidden.
    virtual void DrawProgress(int percent, bool hideText) = 0;
    virtual void SetBusy(bool busy) = 0;
    // A save dialog; `filter` is "Description|*.ext", or a description
    // alone. The empty text means cancelled.
    virtual std::string AskSavePath(const std::string& caption, const std::string& suggestedName,
                                    const std::string& filter) = 0;
    // Whether a path AskSavePath gives for the download is used exactly as
    // given (otherwise the media extension is added when it lacks it).
    virtual bool SavePathIsExact() const { return false; }
    // Whether a path AskSavePath gives replaces a file of that name (the user
    // confirmed it, or named it exactly); otherwise the file is saved beside
    // it as "Title (2).ext" and so on.
    virtual bool SavePathReplaces() const { return true; }
    // The path the download will be saved to when it is known before the run
    // (tarnixget -o FILE), else the empty text: its extension decides
    // whether the conversion runs (see ConversionForPath).
    virtual std::string FixedSavePath() const { return {}; }
    // The raw figures of the transfer (announced 0: unknown), for front ends
    // that show speed and time left. Called right before the status text of
    // the same figures.
    // Several ways to have the clip turned up inside the run (a site's
    // recipe handed on to the readers after it): the one to fetch, as an
    // index into `choices` (best first), or -1 when the user cancelled. By
    // default the best.
    virtual int ChooseMedia(const std::vector<MediaChoice>& choices) {
        (void)choices;
        return 0;
    }
    virtual void TransferProgress(std::int64_t written, std::int64_t announced) {
        (void)written;
        (void)announced;
    }
};

} // namespace tarnix
