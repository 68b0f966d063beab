/*
 * Shifts, merges and writes subtitle cues. ApplyTimestampMap moves every cue by one shift computed
 * with saturating 64-bit sums, so no cue time can wrap around. MergeCues drops cues that end
 * before they start, orders the rest by start and keeps only the first of each set of identical
 * cues. CuesToSrt numbers the cues that have text and writes their times and non-blank lines with
 * CR LF endings. No state is shared between calls.
 */
#include "core/text/subtitle_cues.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <tuple>

namespace tarnix {
namespace {

// On overflow the sum is pinned to the end of the range that b pushes toward: a positive b can
// only overflow upward and a negative b only downward.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// "hh:mm:ss,mmm" (more hour digits when needed); times before 0 as 0.
void AppendSrtTime(std::string& out, std::int64_t ms) {
    ms = std::max<std::int64_t>(ms, 0);
    // Pads values below 10 with a single zero. Larger values, which only the hours can reach, are
    // written in full.
    const auto twoDigits = [&out](std::int64_t value) {
        if (value < 10)
            out += '0';
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    // Example: 3,723,456 ms gives hours 1, minutes 62 % 60 = 2, seconds 3723 % 60 = 3 and millis
    // 456, written as 01:02:03,456.
    twoDigits(ms / 3'600'000);
    out += ':';
    twoDigits(ms / 60'000 % 60);
    out += ':';
    twoDigits(ms / 1000 % 60);
    out += ',';
    const std::int64_t millis = ms % 1000;
    out += static_cast<char>('0' + millis / 100);
    out += static_cast<char>('0' + millis / 10 % 10);
    out += static_cast<char>('0' + millis % 10);
}

bool IsBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t\f") == std::string_view::npos;
}

// Calls onLine for each line of the text that holds more than blanks; CR LF,
// LF and CR all end a line, so no line end of the text can break an entry.
template <typename OnLine> void ForEachLine(std::string_view text, OnLine onLine) {
    // from can equal text.size() after a line end that closes the text. That gives one last empty
    // line, which IsBlankLine skips. An empty text likewise yields only one blank line.
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", from), text.size());
        const std::string_view line = text.substr(from, end - from);
        if (!IsBlankLine(line))
            onLine(line);
        if (end == text.size())
            return;
        // CR LF is stepped over as one line end, so it does not produce an extra empty line
        // between the CR and the LF.
        from = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
}

} // namespace

void ApplyTimestampMap(std::vector<SubtitleCue>& cues, const TimestampMap& map,
                       std::int64_t firstMediaMs) {
    // Example: mpegTs 900000 is 10000 ms. With localMs 0 and firstMediaMs 10000 the shift is 0.
    std::int64_t shift = SaturatingAdd(map.mpegTs / 90, -map.localMs);
    // Negating the smallest int64 would overflow, so that one firstMediaMs value maps straight to
    // the largest shift instead of being subtracted.
    shift = firstMediaMs == std::numeric_limits<std::int64_t>::min()
                ? std::numeric_limits<std::int64_t>::max()
                : SaturatingAdd(shift, -firstMediaMs);
    for (SubtitleCue& cue : cues) {
        cue.startMs = SaturatingAdd(cue.startMs, shift);
        cue.endMs = SaturatingAdd(cue.endMs, shift);
    }
}

void MergeCues(std::vector<SubtitleCue>& cues) {
    // Inverted cues are removed before sorting, so they never take part in the repeat search.
    std::erase_if(cues, [](const SubtitleCue& cue) { return cue.endMs < cue.startMs; });
    std::stable_sort(cues.begin(), cues.end(), [](const SubtitleCue& a, const SubtitleCue& b) {
        return a.startMs < b.startMs;
    });
    // Repeats are found in a second order, so that two cues of one start
    // keep the order they came in.
    std::vector<std::size_t> order(cues.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Ties on start, end and text fall back to the index. Among identical cues the earliest one
    // therefore comes first in order and is the one kept.
    std::sort(order.begin(), order.end(), [&cues](std::size_t a, std::size_t b) {
        return std::tie(cues[a].startMs, cues[a].endMs, cues[a].text, a) <
               std::tie(cues[b].startMs, cues[b].endMs, cues[b].text, b);
    });
    std::vector<bool> repeat(cues.size(), false);
    // Identical cues are neighbours in this order, so comparing each entry with the one before it
    // marks every later copy.
    for (std::size_t k = 1; k < order.size(); ++k)
        repeat[order[k]] = cues[order[k]] == cues[order[k - 1]];
    // Compacts in place and keeps the survivors in their stable start order. A cue is moved only
    // when an earlier one was dropped.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < cues.size(); ++k) {
        if (repeat[k])
            continue;
        if (kept != k)
            cues[kept] = std::move(cues[k]);
        ++kept;
    }
    cues.resize(kept);
}

std::string CuesToSrt(const std::vector<SubtitleCue>& cues) {
    std::string srt;
    std::size_t number = 0;
    for (const SubtitleCue& cue : cues) {
        bool hasText = false;
        // A text made only of blank lines counts as empty. Such a cue is skipped before a number
        // is taken, so the numbers stay consecutive.
        ForEachLine(cue.text, [&hasText](std::string_view) { hasText = true; });
        if (!hasText)
            continue; // an entry without text would read as the end of one
        char digits[24];
        srt.append(digits, std::to_chars(digits, digits + sizeof digits, ++number).ptr);
        srt += "\r\n";
        AppendSrtTime(srt, cue.startMs);
        srt += " --> ";
        AppendSrtTime(srt, cue.endMs);
        srt += "\r\n";
        // Blank lines inside a text are dropped here as well, because an empty line would end the
        // SRT entry early.
        ForEachLine(cue.text, [&srt](std::string_view line) {
            srt += line;
            srt += "\r\n";
        });
        srt += "\r\n";
    }
    return srt;
}

} // namespace tarnix
