// The terminal as the download engine's front end: status lines, a live
// progress line on a terminal, and save paths decided without dialogs.
#pragma once

#include "core/run/download.hpp"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

namespace tarnix {

// The transfer speed over the last few seconds, from the byte counts the
// transfer reports and the times they came.
class SpeedMeter {
  public:
    // Notes `written` bytes at `at`; answers the bytes per second over the
    // last three seconds (0 while the figures span too short a time).
    double Add(std::chrono::steady_clock::time_point at, std::int64_t written);

  private:
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> samples_;
};

class ConsoleFrontEnd : public DownloadFrontEnd {
  public:
    // `outputPath`: where the saved file goes (empty: the suggested name in
    // the current folder; a folder: the suggested name in it).
    ConsoleFrontEnd(std::string outputPath, bool terminal);

    void SetStatus(const std::string& text) override;
    void DrawProgress(int percent, bool hideText) override;
    void SetBusy(bool busy) override;
    std::string AskSavePath(const std::string& caption, const std::string& suggestedName,
                            const std::string& filter) override;
    // A path that names no folder is where the clip goes, as it is.
    bool SavePathIsExact() const override;
    void TransferProgress(std::int64_t written, std::int64_t announced) override;

    // Ends a progress line still on screen.
    void EndLine();

  private:
    void ShowLine(const std::string& line);

    std::string outputPath_;
    bool terminal_;
    bool lineOpen_ = false;       // a progress line waits for its end
    bool transferUpdate_ = false; // the next status belongs to the transfer
    std::string lastStatus_;
    std::string pendingTransferStatus_;
    SpeedMeter speed_;
};

// "1.50 MB / 3.00 MB  50%  1.20 MB/s  0:01 left": the live transfer line.
std::string TransferLine(std::int64_t written, std::int64_t announced, double bytesPerSecond);

} // namespace tarnix
