// The window's queue of links: one run at a time, in order, each entry with
// what is known of it (title, state, size, where it was saved, why it
// failed). The queue is kept in a small text file of its own so that it
// survives a restart and a crash; the file is rewritten whole (through a
// temporary file beside it) after every change of an entry's state.
//
// The file, UTF-8 with LF line ends:
//
//   # Tarnix queue
//   [entry]
//   link = http://www.vbox7.com/play:abcdefgh
//   title = A clip
//   state = waiting
//   size = 1048576
//   saved = /home/user/Videos/A clip.flv
//   reason = ...
//   [end]
//
// Every value is on one line (control characters are dropped when it is
// written). A file without its closing "[end]" was cut short: its last
// entry, which may have lost part of its link, is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

enum class QueueState {
    Waiting,     // not yet begun
    Reading,     // its page is read, or its choice is asked
    Downloading, // bytes arrive (percent when the size is known)
    Converting,  // the converter runs
    Saved,       // the file is there (savedPath)
    Failed,      // nothing saved (reason)
    Stopped,     // the user stopped it
    Skipped,     // the user cancelled its choice
};

// The state's name in the queue file ("waiting", "saved"...), and back.
std::string_view QueueStateName(QueueState state);
std::optional<QueueState> QueueStateNamed(std::string_view name);

// Whether an entry in `state` is being worked on.
bool UnderWay(QueueState state);

struct QueueEntry {
    std::uint64_t id = 0; // unique within the queue's life, not kept in the file
    std::string link;
    std::string title;
    QueueState state = QueueState::Waiting;
    int percent = -1;      // -1: unknown
    std::int64_t size = 0; // bytes, 0: unknown
    std::string savedPath; // Saved: the file
    std::string reason;    // Failed: why, in the words the front end phrased it in

    friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

// How a queue ended, for the notice at its end.
struct QueueTally {
    int saved = 0;
    int failed = 0;
    friend bool operator==(const QueueTally&, const QueueTally&) = default;
};

class LinkQueue {
  public:
    // Appends a waiting entry for each link; returns the new entries' ids.
    std::vector<std::uint64_t> Add(const std::vector<std::string>& links);
    // Appends an entry as it is (a read file's), with a new id.
    std::uint64_t Append(QueueEntry entry);

    const std::vector<QueueEntry>& Entries() const { return entries_; }
    QueueEntry* Find(std::uint64_t id);
    const QueueEntry* Find(std::uint64_t id) const;

    // The first waiting entry, in order; null when none waits.
    QueueEntry* NextWaiting();
    int WaitingCount() const;

    // Removes an entry that is not under way; false otherwise.
    bool Remove(std::uint64_t id);
    // Moves an entry one place up; false at the top or for an unknown id.
    bool MoveUp(std::uint64_t id);
    // Makes an ended entry (failed, stopped, skipped, saved) wait again, its
    // figures and reason cleared; false for one waiting or under way.
    bool Retry(std::uint64_t id);
    // Every waiting entry becomes stopped (the whole queue stopped).
    void StopWaiting();

    // Entries under way (a run that a crash or the program's end broke off)
    // wait again, to be begun anew.
    void RequeueUnderWay();

    // Saved and failed entries among those with the given ids.
    QueueTally TallyOf(const std::vector<std::uint64_t>& ids) const;

    friend bool operator==(const LinkQueue& a, const LinkQueue& b) {
        return a.entries_ == b.entries_;
    }

  private:
    std::vector<QueueEntry> entries_;
    std::uint64_t nextId_ = 1;
};

// The queue as the file holds it, and read back: entries with their ids
// given anew. Unknown keys and groups are passed over, an entry without a
// link or with an unknown state is left out, and so is the last entry of a
// text without "[end]".
std::string QueueText(const LinkQueue& queue);
LinkQueue ReadQueueText(std::string_view text);

// The queue file in `folder` (the user's data folder, or the portable one).
std::filesystem::path QueueFileIn(const std::filesystem::path& folder);

// Writes the queue file atomically: the old file stays whole until the new
// one is. False when it could not be written.
bool SaveQueue(const std::filesystem::path& file, const LinkQueue& queue);
// The queue of the file; an empty queue when it is missing or unreadable.
LinkQueue LoadQueue(const std::filesystem::path& file);

} // namespace tarnix
