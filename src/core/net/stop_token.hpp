// The user's Stop for one run. A run (the window's download, one link of
// tarnixget) owns its token; every page fetch of that run takes it, so a wait
// on the network always ends soon after Stop.
#pragma once

#include <atomic>

namespace tarnix {

class StopToken {
  public:
    StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    // The flag's values: 0 runs on, kStop ends the run, kStopForLater ends it
    // so that a later start may continue what it did (the program's end).
    static constexpr int kStop = 1;
    static constexpr int kStopForLater = 2;

    // Safe from a signal handler: one lock-free store.
    void Request() noexcept { flag_.store(kStop); }
    // Ends the run as Request does, and its work may be kept for a later
    // start (a ".part" that can be continued).
    void RequestForLater() noexcept { flag_.store(kStopForLater); }
    // Before a new run: a Stop that reached the last one must not stop it.
    void Reset() noexcept { flag_.store(0); }
    bool Requested() const noexcept { return flag_.load() != 0; }

    // For loops that poll a flag of their own kind (the media transfer, the
    // converter).
    const std::atomic<int>* Flag() const noexcept { return &flag_; }

  private:
    std::atomic<int> flag_{0};
};

} // namespace tarnix
