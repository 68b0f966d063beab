// The subtitle tool's reading of the service answer: the data cut from the
// answer and its conversion to SRT. The input is tried both as a whole answer
// and as already decoded data.
#include "core/srt.hpp"
#include "fuzz_check.hpp"

#include <string>

namespace {

using tarnix::fuzz::AsText;

// The fewest bytes one record can take: "s":" "t": "f": }.
constexpr std::size_t kSmallestRecord = 14;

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
