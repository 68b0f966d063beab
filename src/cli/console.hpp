// The terminal as the download engine's front end: status lines, a live
// progress line on a terminal, and save paths decided without dialogs.
#pragma once

#include "core/run/download.hpp"
#include "core/run/speed.hpp"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

namespace tarnix {

// Where the console's lines go.
struct ConsoleStreams {
    std::FILE* status = stdout; // status lines; nullptr: none (quiet)
    bool liveLine = false;      // one live progress line on standard error (a terminal)
};

class ConsoleFrontEnd : public DownloadFrontEnd {
  public:
    // `outputPath`: where the saved file goes (empty: the suggested name in
    // the current folder; a folder: the suggested name in it, beside a file
    // of that name rather than over it). `resume`: a name whose stopped
    // ".part" waits is taken again, so that it is continued.
    ConsoleFrontEnd(std::string outputPath, ConsoleStreams streams, bool resume = false);

    void SetStatus(const std::string& text) override;
    void DrawProgress(int percent, bool hideText) override;
    void SetBusy(bool busy) override;
    std::string AskSavePath(const std::string& caption, const std::string& suggestedName,
                            const std::string& filter) override;
    // A path that names no folder is where the clip goes, as it is.
    bool SavePathIsExact() const override;
    // Only an exact path replaces its file.
    bool SavePathReplaces() const override { return SavePathIsExact(); }
    // An exact path is known before the run.
    std::string FixedSavePath() const override;
    void TransferProgress(std::int64_t written, std::int64_t announced) override;

    // Ends a progress line still on screen.
    void EndLine();

  private:
    void ShowLine(const std::string& line);

    void Print(const std::string& line);

    std::string outputPath_;
    ConsoleStreams streams_;
    bool resume_;
    bool lineOpen_ = false;       // a progress line waits for its end
    bool transferUpdate_ = false; // the next status belongs to the transfer
    std::string lastStatus_;
    std::string pendingTransferStatus_;
    SpeedMeter speed_;
};

// "1.50 MB / 3.00 MB  50%  1.20 MB/s  0:01 left": the live transfer line.
std::string TransferLine(std::int64_t written, std::int64_t announced, double bytesPerSecond);

} // namespace tarnix
