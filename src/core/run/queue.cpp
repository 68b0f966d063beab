/*
 * Keeps the ordered list of queued links, each with an id, a state and its last figures, and
 * stores it as INI-like text: a header line, one [entry] group of "key = value" lines per entry,
 * and a closing [end]. LinkQueue hands out rising ids in append order and will not remove or retry
 * an entry that is being read, downloaded or converted. ReadQueueText drops the last entry when
 * [end] is missing, and any entry without a link or a known state; the entries it keeps get fresh
 * ids through Append. SaveQueue and LoadQueue tie this text to a file.
 */
#include "core/run/queue.hpp"

#include "core/platform/files.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace tarnix {
namespace {

// The one list that both QueueStateName and QueueStateNamed search, so a state written is read
// back as the same state.
constexpr std::array<std::pair<QueueState, std::string_view>, 8> kStateNames = {{
    {QueueState::Waiting, "waiting"},
    {QueueState::Reading, "reading"},
    {QueueState::Downloading, "downloading"},
    {QueueState::Converting, "converting"},
    {QueueState::Saved, "saved"},
    {QueueState::Failed, "failed"},
    {QueueState::Stopped, "stopped"},
    {QueueState::Skipped, "skipped"},
}};

constexpr std::string_view kHeader = "# Tarnix queue";
constexpr std::string_view kEntryGroup = "[entry]";
constexpr std::string_view kEndGroup = "[end]";

// A value on one line: control characters (C0, DEL) dropped, blanks at both
// ends trimmed, as the reader trims them.
std::string OneLine(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so multibyte UTF-8 survives; a tab or line break is dropped,
        // not turned into a space: "  a\tb  " becomes "ab".
        if (byte >= 0x20 && byte != 0x7F)
            out += c;
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

std::string_view Trimmed(std::string_view text) {
    // Tabs are trimmed here too, since these are raw lines of the file.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

template <typename Number> std::optional<Number> NumberOf(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Accepted only when from_chars takes the whole text: "42" gives 42, while "42x", the empty
    // text or a number out of the type's range give nullopt.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// An entry as it is read: whether its state was named and known.
struct ReadEntry {
    QueueEntry entry;
    bool stateKnown = false;
};

void TakeValue(ReadEntry& read, std::string_view key, std::string_view raw) {
    // As the writer leaves it: no control characters, on one line.
    const std::string clean = OneLine(raw);
    const std::string_view value = clean;
    QueueEntry& entry = read.entry;
    // A key given twice keeps its last value; unknown keys are ignored.
    if (key == "link") {
        entry.link = std::string(value);
    } else if (key == "title") {
        entry.title = std::string(value);
    } else if (key == "state") {
        const std::optional<QueueState> state = QueueStateNamed(value);
        // The last state line decides; an unknown name leaves stateKnown false, which later drops
        // the entry.
        read.stateKnown = state.has_value();
        if (state)
            entry.state = *state;
    } else if (key == "percent") {
        const std::optional<int> percent = NumberOf<int>(value);
        // A percent that is not a number or lies outside 0-100 becomes -1, the value QueueText
        // leaves out.
        entry.percent = percent && *percent >= 0 && *percent <= 100 ? *percent : -1;
    } else if (key == "size") {
        const std::optional<std::int64_t> size = NumberOf<std::int64_t>(value);
        // A bad, zero or negative size becomes 0, which QueueText does not write.
        entry.size = size && *size > 0 ? *size : 0;
    } else if (key == "saved") {
        entry.savedPath = std::string(value);
    } else if (key == "reason") {
        entry.reason = std::string(value);
    }
}

} // namespace

std::string_view QueueStateName(QueueState state) {
    for (const auto& [known, name] : kStateNames) {
        if (known == state)
            return name;
    }
    // Reached only for a value missing from kStateNames.
    return "waiting";
}

std::optional<QueueState> QueueStateNamed(std::string_view name) {
    for (const auto& [state, known] : kStateNames) {
        if (known == name)
            return state;
    }
    return std::nullopt;
}

bool UnderWay(QueueState state) {
    return state == QueueState::Reading || state == QueueState::Downloading ||
           state == QueueState::Converting;
}

// ---------------------------------------------------------------------------

std::vector<std::uint64_t> LinkQueue::Add(const std::vector<std::string>& links) {
    std::vector<std::uint64_t> ids;
    // The ids come back in the order of `links`; each new entry has only its link set.
    for (const std::string& link : links) {
        QueueEntry entry;
        entry.link = link;
        ids.push_back(Append(std::move(entry)));
    }
    return ids;
}

std::uint64_t LinkQueue::Append(QueueEntry entry) {
    // Any id the entry carried is overwritten, so ids keep rising with each append and loaded
    // entries never clash with new ones.
    entry.id = nextId_++;
    entries_.push_back(std::move(entry));
    return entries_.back().id;
}

QueueEntry* LinkQueue::Find(std::uint64_t id) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [id](const QueueEntry& entry) { return entry.id == id; });
    // The pointer is good only until entries_ next changes.
    return found == entries_.end() ? nullptr : &*found;
}

const QueueEntry* LinkQueue::Find(std::uint64_t id) const {
    // The non-const search changes nothing, so casting away const only reuses it.
    return const_cast<LinkQueue*>(this)->Find(id);
}

QueueEntry* LinkQueue::NextWaiting() {
    for (QueueEntry& entry : entries_) {
        if (entry.state == QueueState::Waiting)
            return &entry;
    }
    return nullptr;
}

int LinkQueue::WaitingCount() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) {
        return entry.state == QueueState::Waiting;
    }));
}

bool LinkQueue::Remove(std::uint64_t id) {
    const QueueEntry* entry = Find(id);
    // An entry in progress keeps its place; an unknown id changes nothing.
    if (entry == nullptr || UnderWay(entry->state))
        return false;
    // The index is the pointer's distance from the start of entries_.
    entries_.erase(entries_.begin() + (entry - entries_.data()));
    return true;
}

bool LinkQueue::MoveUp(std::uint64_t id) {
    const QueueEntry* entry = Find(id);
    // The first entry has nowhere to move.
    if (entry == nullptr || entry == entries_.data())
        return false;
    const auto at = entry - entries_.data();
    std::swap(entries_[at], entries_[at - 1]);
    return true;
}

bool LinkQueue::Retry(std::uint64_t id) {
    QueueEntry* entry = Find(id);
    // Only Saved, Failed, Stopped and Skipped entries pass.
    if (entry == nullptr || entry->state == QueueState::Waiting || UnderWay(entry->state))
        return false;
    entry->state = QueueState::Waiting;
    // Figures, saved path and reason are cleared; link and title stay.
    entry->percent = -1;
    entry->size = 0;
    entry->savedPath.clear();
    entry->reason.clear();
    return true;
}

void LinkQueue::StopWaiting() {
    for (QueueEntry& entry : entries_) {
        if (entry.state == QueueState::Waiting)
            entry.state = QueueState::Stopped;
    }
}

void LinkQueue::RequeueUnderWay() {
    for (QueueEntry& entry : entries_) {
        if (UnderWay(entry.state)) {
            entry.state = QueueState::Waiting;
            // Only state and percent reset; size, saved path and reason stay.
            entry.percent = -1;
        }
    }
}

QueueTally LinkQueue::TallyOf(const std::vector<std::uint64_t>& ids) const {
    QueueTally tally;
    for (const std::uint64_t id : ids) {
        const QueueEntry* entry = Find(id);
        if (entry == nullptr)
            continue;
        // Only Saved and Failed are counted; ids no longer in the queue are skipped.
        if (entry->state == QueueState::Saved)
            ++tally.saved;
        else if (entry->state == QueueState::Failed)
            ++tally.failed;
    }
    return tally;
}

// ---------------------------------------------------------------------------

std::string QueueText(const LinkQueue& queue) {
    std::string text = std::string(kHeader) + "\n";
    auto put = [&text](std::string_view key, std::string_view value) {
        const std::string line = OneLine(value);
        // A value empty after OneLine gets no line, so an entry without a title has no title line.
        if (!line.empty())
            text += std::string(key) + " = " + line + "\n";
    };
    for (const QueueEntry& entry : queue.Entries()) {
        text += std::string(kEntryGroup) + "\n";
        put("link", entry.link);
        put("title", entry.title);
        put("state", QueueStateName(entry.state));
        // -1 and 0 mean none and are left out.
        if (entry.percent >= 0)
            put("percent", std::to_string(entry.percent));
        if (entry.size > 0)
            put("size", std::to_string(entry.size));
        put("saved", entry.savedPath);
        put("reason", entry.reason);
    }
    // [end] marks a complete text; without it ReadQueueText drops the last entry.
    text += std::string(kEndGroup) + "\n";
    return text;
}

LinkQueue ReadQueueText(std::string_view text) {
    std::vector<ReadEntry> read;
    bool inEntry = false;
    bool ended = false;
    std::size_t at = 0;
    while (at < text.size() && !ended) {
        // Splitting at '\r' or '\n' turns "\r\n" into a line and an empty line, which is skipped.
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // Any other bracketed group ends the current entry, so its keys are ignored until the
            // next [entry]; [end] stops the reading.
            inEntry = line == kEntryGroup;
            ended = line == kEndGroup;
            if (inEntry)
                read.emplace_back();
            continue;
        }
        // The first '=' splits, so a value such as a link with a query may hold more '='.
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string_view::npos)
            continue;
        // read.back() exists here because inEntry turns true only right after an entry is added.
        TakeValue(read.back(), Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
    }
    // Cut short: the last entry may have lost part of its link.
    if (!ended && !read.empty())
        read.pop_back();
    LinkQueue queue;
    for (ReadEntry& entry : read) {
        // Entries without a link or a known state are dropped.
        if (!entry.entry.link.empty() && entry.stateKnown)
            queue.Append(std::move(entry.entry));
    }
    return queue;
}

std::filesystem::path QueueFileIn(const std::filesystem::path& folder) {
    return folder / "queue.ini";
}

bool SaveQueue(const std::filesystem::path& file, const LinkQueue& queue) {
    // Returns WriteFileAtomically's answer.
    return WriteFileAtomically(file, QueueText(queue));
}

LinkQueue LoadQueue(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unopenable file gives an empty queue.
    if (!in)
        return {};
    // Read whole in binary mode, so '\r' reaches the line splitter as it is.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ReadQueueText(text);
}

} // namespace tarnix
