// WebVTT files and HLS WebVTT segments as cues.
#include "core/text/cue_text.hpp"
#include "core/text/subtitle_cues.hpp"

#include <algorithm>
#include <vector>

namespace tarnix {
namespace {

constexpr std::string_view kArrow = "-->";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The lines of the text, whichever of CR LF, LF or CR ends them.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(text.substr(from, i - from));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        from = i + 1;
    }
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

bool HasArrow(std::string_view line) {
    return line.find(kArrow) != std::string_view::npos;
}

// A block that starts with `word` alone or followed by a blank (NOTE, STYLE,
// REGION).
bool StartsWithWord(std::string_view line, std::string_view word) {
    return line.starts_with(word) &&
           (line.size() == word.size() || IsSpaceOrTab(line[word.size()]));
}

// Reads `count` digits (any number when count is 0) at line[pos]; nullopt
// when there are none, fewer, or the value passes `max`.
std::optional<std::int64_t> ReadDigits(std::string_view line, std::size_t& pos, std::size_t count,
                                       std::int64_t max) {
    const std::size_t from = pos;
    std::int64_t value = 0;
    while (pos < line.size() && IsDigit(line[pos])) {
        value = std::min(value * 10 + (line[pos] - '0'), max + 1);
        ++pos;
    }
    const std::size_t digits = pos - from;
    if (digits == 0 || (count != 0 && digits != count) || value > max)
        return std::nullopt;
    return value;
}

// "mm:ss.ttt" or "h:mm:ss.ttt" (any number of hour digits) at line[pos], in
// milliseconds.
std::optional<std::int64_t> ReadTimestamp(std::string_view line, std::size_t& pos) {
    const std::size_t firstFrom = pos;
    const auto first = ReadDigits(line, pos, 0, kMaxCueHours);
    const std::size_t firstDigits = pos - firstFrom;
    if (!first || pos >= line.size() || line[pos] != ':')
        return std::nullopt;
    ++pos;
    const auto second = ReadDigits(line, pos, 2, 59);
    if (!second)
        return std::nullopt;
    std::int64_t hours = 0;
    std::int64_t minutes = *first;
    std::int64_t seconds = *second;
    if (pos < line.size() && line[pos] == ':') {
        ++pos;
        const auto third = ReadDigits(line, pos, 2, 59);
        if (!third)
            return std::nullopt;
        hours = *first;
        minutes = *second;
        seconds = *third;
    } else if (firstDigits != 2 || minutes > 59) {
        return std::nullopt;
    }
    if (pos >= line.size() || line[pos] != '.')
        return std::nullopt;
    ++pos;
    const auto millis = ReadDigits(line, pos, 3, 999);
    if (!millis)
        return std::nullopt;
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + *millis;
}

void SkipSpaces(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && IsSpaceOrTab(line[pos]))
        ++pos;
}

// "start --> end" and the cue settings after it (which are dropped).
bool ReadTimingLine(std::string_view line, SubtitleCue& cue) {
    std::size_t pos = 0;
    SkipSpaces(line, pos);
    const auto start = ReadTimestamp(line, pos);
    SkipSpaces(line, pos);
    if (!start || line.substr(pos, kArrow.size()) != kArrow)
        return false;
    pos += kArrow.size();
    SkipSpaces(line, pos);
    const auto end = ReadTimestamp(line, pos);
    if (!end || (pos < line.size() && !IsSpaceOrTab(line[pos])))
        return false;
    cue.startMs = *start;
    cue.endMs = *end;
    return true;
}

// "MPEGTS:n,LOCAL:time" in either order; both are needed.
std::optional<TimestampMap> ReadTimestampMap(std::string_view value) {
    std::optional<std::int64_t> mpegTs;
    std::optional<std::int64_t> localMs;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        std::size_t pos = 0;
        SkipSpaces(item, pos);
        item.remove_prefix(pos);
        while (!item.empty() && IsSpaceOrTab(item.back()))
            item.remove_suffix(1);
        pos = 0;
        if (item.starts_with("MPEGTS:")) {
            pos = 7;
            // A 33-bit clock; anything far beyond it is no clock reading.
            mpegTs = ReadDigits(item, pos, 0, kMaxCueMs * 90);
        } else if (item.starts_with("LOCAL:")) {
            pos = 6;
            localMs = ReadTimestamp(item, pos);
        } else {
            continue;
        }
        if (pos != item.size())
            return std::nullopt;
    }
    if (!mpegTs || !localMs)
        return std::nullopt;
    return TimestampMap{*mpegTs, *localMs};
}

// The cue text with its tags and character references read: <i> <b> <u>
// kept, ruby text (<rt>) left out, every other tag dropped with its text
// kept.
std::string CueText(std::string_view text) {
    CueTextWriter writer;
    int bold = 0;
    int italic = 0;
    int underline = 0;
    int rubyText = 0;
    std::string reference;
    const auto style = [&] {
        return (bold > 0 ? kCueBold : 0U) | (italic > 0 ? kCueItalic : 0U) |
               (underline > 0 ? kCueUnderline : 0U);
    };
    const auto onTag = [&](std::string_view tag) {
        const bool closing = tag.starts_with('/');
        if (closing)
            tag.remove_prefix(1);
        const std::size_t nameEnd = tag.find_first_of(". \t\f\n");
        std::string name(tag.substr(0, nameEnd));
        for (char& c : name)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const int step = closing ? -1 : 1;
        const auto count = [step](int& depth) { depth = std::max(0, depth + step); };
        if (name == "b")
            count(bold);
        else if (name == "i")
            count(italic);
        else if (name == "u")
            count(underline);
        else if (name == "rt")
            count(rubyText);
        else if (name == "ruby" && closing)
            rubyText = 0;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            const std::size_t close = text.find('>', i + 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            onTag(text.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else if (c == '\n') {
            writer.Break();
            ++i;
        } else if (c == '&') {
            reference.clear();
            const std::size_t length = AppendCharacterReference(text, i, reference);
            if (rubyText == 0)
                writer.Add(length == 0 ? "&" : reference, style(), false);
            i += length == 0 ? 1 : length;
        } else {
            const std::size_t next = std::min(text.find_first_of("<&\n", i), text.size());
            if (rubyText == 0)
                writer.Add(text.substr(i, next - i), style(), false);
            i = next;
        }
    }
    return writer.Finish();
}

} // namespace

CueReading ReadWebVtt(std::string_view bytes) {
    CueReading reading;
    const std::string text = CleanCueText(
        bytes.starts_with(kByteOrderMark) ? bytes.substr(kByteOrderMark.size()) : bytes);
    constexpr std::string_view kSignature = "WEBVTT";
    if (!std::string_view(text).starts_with(kSignature) ||
        (text.size() > kSignature.size() && !IsSpaceOrTab(text[kSignature.size()]) &&
         text[kSignature.size()] != '\n' && text[kSignature.size()] != '\r')) {
        reading.failure = "no WEBVTT header";
        return reading;
    }
    const std::vector<std::string_view> lines = SplitLines(text);
    std::size_t i = 1;

    // The header block. A timing line right after it (without the empty
    // line that should come first) still starts a cue.
    constexpr std::string_view kMapKey = "X-TIMESTAMP-MAP=";
    for (; i < lines.size() && !lines[i].empty() && !HasArrow(lines[i]); ++i) {
        if (lines[i].starts_with(kMapKey))
            if (const auto map = ReadTimestampMap(lines[i].substr(kMapKey.size())))
                reading.timestampMap = map;
    }

    const auto skipBlock = [&] {
        while (i < lines.size() && !lines[i].empty())
            ++i;
    };
    std::string cueText;
    while (i < lines.size()) {
        if (lines[i].empty()) {
            ++i;
            continue;
        }
        if (StartsWithWord(lines[i], "NOTE") || StartsWithWord(lines[i], "STYLE") ||
            StartsWithWord(lines[i], "REGION")) {
            skipBlock();
            continue;
        }
        // The timing line is the block's first, or its second after a cue id.
        std::size_t timing = i;
        if (!HasArrow(lines[i])) {
            if (i + 1 >= lines.size() || !HasArrow(lines[i + 1])) {
                skipBlock();
                continue;
            }
            timing = i + 1;
        }
        SubtitleCue cue;
        const bool timed = ReadTimingLine(lines[timing], cue);
        // The text runs to the empty line, or to a line that is the next
        // cue's timing line.
        cueText.clear();
        for (i = timing + 1; i < lines.size() && !lines[i].empty() && !HasArrow(lines[i]); ++i) {
            if (i > timing + 1)
                cueText += '\n';
            cueText += lines[i];
        }
        if (!timed || cue.endMs <= cue.startMs)
            continue;
        cue.text = CueText(cueText);
        if (!cue.text.empty())
            reading.cues.push_back(std::move(cue));
    }
    return reading;
}

} // namespace tarnix
