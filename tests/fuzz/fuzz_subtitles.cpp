// The subtitle tool's reading of the service answer: the data cut from the
// answer and its conversion to SRT. The input is tried both as a whole answer
// and as already decoded data.
#include "core/text/srt.hpp"
#include "core/text/text.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

using tarnix::fuzz::AsText;

// The fewest bytes one record can take: "s":" "t": "f": }.
constexpr std::size_t kSmallestRecord = 14;

constexpr auto npos = std::string_view::npos;

// The records as the plain rule reads them, every search running from its
// own start to the end of the data: slow, but plainly right. Its one
// departure from the rule is the program's: a closing marker beyond the
// record's "}" is cut back to that "}".
std::vector<tarnix::SubtitleRecord> PlainRecords(std::string_view data) {
    const auto find = [data](std::string_view marker, std::size_t from) {
        return from == npos ? npos : data.find(marker, from);
    };
    const auto between = [data](std::size_t from, std::size_t to) {
        if (from == npos || to == npos || to <= from || from > data.size())
            return std::string_view();
        return data.substr(from, to - from);
    };
    const auto withinRecord = [](std::size_t to, std::size_t recordEnd) {
        return to != npos && recordEnd != npos && to > recordEnd ? recordEnd : to;
    };
    const auto seconds = [](std::string_view text) {
        const std::int64_t value = tarnix::ReadInteger(tarnix::TrimSpaces(text));
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
    };
    std::vector<tarnix::SubtitleRecord> records;
    std::size_t pos = 0;
    while (true) {
        const std::size_t s = find("\"s\":\"", pos);
        if (s == npos)
            break;
        const std::size_t e = find("\",\"", s);
        const std::size_t t = find("\"t\":", s);
        const std::size_t e2 = find(",\"", t);
        const std::size_t f = find("\"f\":", t);
        const std::size_t e3 = find("}", f);
        tarnix::SubtitleRecord record;
        record.text = std::string(between(s + 5, withinRecord(e, e3)));
        if (t != npos)
            record.endSeconds = seconds(between(t + 4, withinRecord(e2, e3)));
        if (f != npos)
            record.startSeconds = seconds(between(f + 4, e3));
        records.push_back(record);
        if (e3 == npos)
            break;
        pos = e3;
    }
    return records;
}

// The SRT text of those records, built the plain way.
std::string PlainSrt(const std::vector<tarnix::SubtitleRecord>& records) {
    const auto twoDigits = [](std::int64_t value) {
        return (value < 10 ? "0" : "") + std::to_string(value);
    };
    const auto time = [&twoDigits](std::int64_t value) {
        return twoDigits(value / 3600) + ":" + twoDigits((value / 60) % 60) + ":" +
               twoDigits(value % 60) + ",000";
    };
    std::string srt;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (records[k].text.empty())
            continue;
        srt += std::to_string(k + 1) + "\r\n" + time(records[k].startSeconds) + " --> " +
               time(records[k].endSeconds) + "\r\n" +
               tarnix::ReplaceAll(records[k].text, "<br>", "\r\n") + "\r\n\r\n";
    }
    return tarnix::ReplaceAll(srt, "+", " ");
}

bool SameRecords(const std::vector<tarnix::SubtitleRecord>& a,
                 const std::vector<tarnix::SubtitleRecord>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.text == y.text && x.startSeconds == y.startSeconds && x.endSeconds == y.endSeconds;
    });
}

bool LooksLikeSrtTime(std::string_view time) {
    // hh:mm:ss,000 with at least two hour digits.
    if (time.size() < 12 || !time.ends_with(",000"))
        return false;
    const std::size_t hours = time.size() - 10;
    for (std::size_t i = 0; i < time.size() - 4; ++i) {
        const bool colon = i == hours || i == hours + 3;
        if (colon ? time[i] != ':' : (time[i] < '0' || time[i] > '9'))
            return false;
    }
    return time[hours + 1] <= '5' && time[hours + 4] <= '5';
}

void CheckConversion(std::string_view data) {
    const auto records = tarnix::ParseSubtitleRecords(data);
    FUZZ_CHECK(records.size() <= data.size() / kSmallestRecord + 1);

    // Each byte of the data lands in at most one text, so the output grows
    // no faster than the data.
    std::size_t textBytes = 0;
    std::size_t filled = 0;
    const tarnix::SubtitleRecord* first = nullptr;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const auto& record = records[k];
        textBytes += record.text.size();
        FUZZ_CHECK(data.find(record.text) != std::string_view::npos);
        if (!record.text.empty()) {
            ++filled;
            if (!first)
                first = &record;
        }
        for (const std::int32_t seconds : {record.startSeconds, record.endSeconds})
            if (seconds >= 0)
                FUZZ_CHECK(LooksLikeSrtTime(tarnix::FormatSrtTime(seconds)));
    }
    FUZZ_CHECK(textBytes <= data.size());

    const std::string srt = tarnix::ConvertToSrt(data);
    // The one-pass reading gives what the plain one gives, byte for byte.
    FUZZ_CHECK(SameRecords(records, PlainRecords(data)));
    FUZZ_CHECK(srt == PlainSrt(records));
    FUZZ_CHECK(srt.find('+') == std::string::npos);
    if (filled == 0) {
        FUZZ_CHECK(srt.empty());
        return;
    }
    // Number line, time line, text, empty line; at most 80 bytes besides the
    // text per entry ("<br>" only shrinks).
    const std::size_t number = static_cast<std::size_t>(first - records.data()) + 1;
    FUZZ_CHECK(srt.starts_with(std::to_string(number) + "\r\n" +
                               tarnix::FormatSrtTime(first->startSeconds) + " --> " +
                               tarnix::FormatSrtTime(first->endSeconds) + "\r\n"));
    FUZZ_CHECK(srt.ends_with("\r\n\r\n"));
    FUZZ_CHECK(srt.size() <= textBytes + 80 * filled);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = AsText(bytes, size);

    const std::string data = tarnix::SubtitleDataFromAnswer(input);
    FUZZ_CHECK(data.size() <= input.size());
    if (input.find("&subsEnabled=true&subsData=") == std::string_view::npos)
        FUZZ_CHECK(data.empty());
    CheckConversion(data);

    CheckConversion(input);
    return 0;
}
