#include "core/text/srt.hpp"

#include "core/text/text.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>

namespace tarnix {
namespace {

constexpr std::string_view kSubtitleStart = "&subsEnabled=true&subsData=";
constexpr std::string_view kSubtitleEnd = "&related";

constexpr std::string_view kTextOpen = "\"s\":\"";
constexpr std::string_view kTextClose = "\",\"";
constexpr std::string_view kEndOpen = "\"t\":";
constexpr std::string_view kEndClose = ",\"";
constexpr std::string_view kStartOpen = "\"f\":";
constexpr std::string_view kRecordClose = "}";

constexpr auto npos = std::string_view::npos;

// The bytes strictly between [from, to); empty when `to` is missing or before.
std::string_view Between(std::string_view text, std::size_t from, std::size_t to) {
    if (from == npos || to == npos || to <= from || from > text.size())
        return {};
    return text.substr(from, to - from);
}

std::int32_t ReadSeconds(std::string_view text) {
    const std::int64_t value = ReadInteger(TrimSpaces(text));
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, lo, hi));
}

// Writers into a buffer that has room: an entry's number and time line are
// made on the stack and appended in one piece.
char* WriteNumber(char* out, std::int64_t value) {
    return std::to_chars(out, out + 24, value).ptr;
}

char* WriteTwoDigits(char* out, std::int64_t value) {
    if (value < 10)
        *out++ = '0';
    return WriteNumber(out, value);
}

char* WriteText(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

// At most 3 * 25 + 6 bytes.
char* WriteSrtTime(char* out, std::int32_t seconds) {
    const std::int64_t value = seconds;
    out = WriteTwoDigits(out, value / 3600);
    *out++ = ':';
    out = WriteTwoDigits(out, (value / 60) % 60);
    *out++ = ':';
    out = WriteTwoDigits(out, value % 60);
    return WriteText(out, ",000");
}

// The text with "<br>" as CR LF and "+" as a space. Numbers and times never
// hold a "+", so doing it here is the same as doing it on the whole SRT text.
void AppendSrtText(std::string& out, std::string_view text) {
    constexpr std::string_view kBreak = "<br>";
    std::size_t pos = 0;
    while (true) {
        const std::size_t lineBreak = text.find(kBreak, pos);
        const std::size_t from = out.size();
        out.append(text.substr(pos, lineBreak == npos ? npos : lineBreak - pos));
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '+', ' ');
        if (lineBreak == npos)
            return;
        out += "\r\n";
        pos = lineBreak + kBreak.size();
    }
}

// Finds one marker again and again, each search starting at or after the
// last one's start. A hit that still lies ahead is reused instead of searched
// for anew, and a marker found nowhere is never looked for again, so every
// byte of the text is scanned for the marker at most once.
class MarkerScan {
  public:
    MarkerScan(std::string_view text, std::string_view marker)
        : text_(text), marker_(marker), searcher_(marker.begin(), marker.end()) {}

    // The first position of the marker at or after `from`; npos for none or
    // when `from` is npos.
    std::size_t From(std::size_t from) {
        if (from == npos)
            return npos;
        const bool reusable = searched_ && from >= lastFrom_ && (hit_ == npos || hit_ >= from);
        if (!reusable) {
            hit_ = Search(from);
            lastFrom_ = from;
            searched_ = true;
        }
        return hit_;
    }

  private:
    // Most markers begin with a double quote, a frequent byte in this data:
    // a search that skips ahead by the marker's length beats one that stops
    // at every quote.
    std::size_t Search(std::size_t from) const {
        if (from >= text_.size())
            return npos;
        if (marker_.size() == 1)
            return text_.find(marker_.front(), from);
        const auto hit =
            std::search(text_.begin() + static_cast<std::ptrdiff_t>(from), text_.end(), searcher_);
        return hit == text_.end() ? npos : static_cast<std::size_t>(hit - text_.begin());
    }

    std::string_view text_;
    std::string_view marker_;
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator> searcher_;
    bool searched_ = false;
    std::size_t lastFrom_ = 0;
    std::size_t hit_ = npos;
};

// `to`, but never past the record's closing brace at `recordEnd` (when there
// is one).
std::size_t WithinRecord(std::size_t to, std::size_t recordEnd) {
    return to != npos && recordEnd != npos ? std::min(to, recordEnd) : to;
}

// Calls onRecord(text, startSeconds, endSeconds) for every record, in order.
template <typename OnRecord> void ScanRecords(std::string_view data, OnRecord&& onRecord) {
    // Every search position below only grows from one record to the next, so
    // each marker's scan goes once over the data.
    MarkerScan textOpen(data, kTextOpen);
    MarkerScan textClose(data, kTextClose);
    MarkerScan endOpen(data, kEndOpen);
    MarkerScan endClose(data, kEndClose);
    MarkerScan startOpen(data, kStartOpen);
    MarkerScan recordClose(data, kRecordClose);

    std::size_t pos = 0;
    while (true) {
        const std::size_t s = textOpen.From(pos);
        if (s == npos)
            break;
        const std::size_t e = textClose.From(s);
        const std::size_t t = endOpen.From(s);
        const std::size_t e2 = endClose.From(t);
        const std::size_t f = startOpen.From(t);
        const std::size_t e3 = recordClose.From(f);

        // A text or end time whose closing marker lies beyond the record's
        // "}" stops at that "}": otherwise every record up to that marker
        // would repeat the whole rest of the data. The end time reads the
        // same either way (its number ends before the start-time marker).
        const std::string_view text = Between(data, s + kTextOpen.size(), WithinRecord(e, e3));
        const std::int32_t endSeconds =
            t == npos ? 0 : ReadSeconds(Between(data, t + kEndOpen.size(), WithinRecord(e2, e3)));
        const std::int32_t startSeconds =
            f == npos ? 0 : ReadSeconds(Between(data, f + kStartOpen.size(), e3));
        onRecord(text, startSeconds, endSeconds);
        if (e3 == npos)
            break;
        pos = e3; // the next search starts at the "}" itself
    }
}

} // namespace

std::string ClipIdFromLink(std::string_view link) {
    const std::size_t play = link.find("play:");
    // Without "play:", the cut starts at the 5th byte (position 0 + 5).
    const std::size_t from = play == npos ? 4 : play + 5;
    if (from >= link.size())
        return {};
    return std::string(link.substr(from, 8));
}

std::string SafeClipFileStem(std::string_view clipId) {
    std::string stem(clipId);
    for (char& c : stem) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed)
            c = '_';
    }
    return stem;
}

std::string SubtitleServiceAddress(std::string_view clipId, std::string_view host) {
    return "http://" + std::string(host) + "/etc/ext.do?key=" + PercentEncode(clipId);
}

std::string SubtitleDataFromAnswer(std::string_view answer) {
    // An answer without the marker holds no subtitles, whatever the cut rule
    // would give.
    const std::size_t start = answer.find(kSubtitleStart);
    if (start == npos)
        return {};
    // The byte-wise marker cut with the start marker found: the text after
    // it up to the first end marker after it, nothing without one. A view,
    // so that an answer of many megabytes is not copied once more.
    const std::size_t from = start + kSubtitleStart.size();
    return PercentDecode(Between(answer, from, answer.find(kSubtitleEnd, from)));
}

std::vector<SubtitleRecord> ParseSubtitleRecords(std::string_view data) {
    std::vector<SubtitleRecord> records;
    ScanRecords(data, [&records](std::string_view text, std::int32_t start, std::int32_t end) {
        records.push_back({std::string(text), start, end});
    });
    return records;
}

std::string FormatSrtTime(std::int32_t seconds) {
    char time[96];
    return std::string(time, WriteSrtTime(time, seconds));
}

std::string ConvertToSrt(std::string_view data) {
    // Ordinary subtitles come out a little shorter than their data; room for
    // half as much again spares the copies of a growing text.
    std::string srt;
    srt.reserve(data.size() + data.size() / 2);
    std::size_t number = 0;
    ScanRecords(data, [&](std::string_view text, std::int32_t start, std::int32_t end) {
        ++number; // an empty text keeps its number
        if (text.empty())
            return;
        char head[256];
        char* at = WriteNumber(head, static_cast<std::int64_t>(number));
        at = WriteText(at, "\r\n");
        at = WriteSrtTime(at, start);
        at = WriteText(at, " --> ");
        at = WriteSrtTime(at, end);
        at = WriteText(at, "\r\n");
        srt.append(head, at);
        AppendSrtText(srt, text);
        srt += "\r\n\r\n";
    });
    return srt;
}

} // namespace tarnix
