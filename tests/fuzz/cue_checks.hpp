// What every subtitle reader's cues must hold, whatever the input: times in
// order within the cap, text that is well-formed UTF-8 made of non-empty
// lines, and SRT text built from them that keeps its shape.
#pragma once

#include "core/text/cue_text.hpp"
#include "core/text/subtitle_cues.hpp"
#include "fuzz_check.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarnix::fuzz {

// Only <b>, <i> and <u> tags, nesting in that order, all closed, none empty.
inline bool WellFormedTags(std::string_view text) {
    std::string open;
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        const bool closing = text.substr(pos, 2) == "</";
        const std::size_t nameAt = pos + (closing ? 2 : 1);
        if (nameAt + 1 >= text.size() || text[nameAt + 1] != '>')
            return false;
        const char name = text[nameAt];
        const std::string_view order = "biu";
        if (order.find(name) == std::string_view::npos)
            return false;
        if (closing) {
            if (open.empty() || open.back() != name)
                return false;
            if (text[pos - 1] == '>' && text.substr(pos - 3, 3) == std::string{'<', name, '>'})
                return false; // an empty tag
            open.pop_back();
        } else {
            if (open.find(name) != std::string::npos ||
                (!open.empty() && order.find(open.back()) > order.find(name)))
                return false;
            open += name;
        }
        pos = nameAt + 2;
    }
    return open.empty();
}

inline void CheckCueText(std::string_view text, bool tagsOnly) {
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(IsValidUtf8(text));
    FUZZ_CHECK(text.find('\r') == std::string_view::npos);
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);
    FUZZ_CHECK(text.front() != '\n' && text.back() != '\n');
    FUZZ_CHECK(text.find("\n\n") == std::string_view::npos);
    if (tagsOnly)
        FUZZ_CHECK(WellFormedTags(text));
}

inline void CheckCues(const CueReading& reading, std::size_t inputSize, bool tagsOnly) {
    if (!reading.Ok())
        FUZZ_CHECK(reading.cues.empty());
    std::size_t textBytes = 0;
    for (const SubtitleCue& cue : reading.cues) {
        FUZZ_CHECK(cue.startMs >= 0 && cue.startMs < cue.endMs);
        FUZZ_CHECK(cue.endMs <= kMaxCueMs + 3'600'000);
        CheckCueText(cue.text, tagsOnly);
        textBytes += cue.text.size();
    }
    // Each byte gives at most a replacement character or a few tags.
    FUZZ_CHECK(textBytes <= 8 * inputSize);

    std::vector<SubtitleCue> merged = reading.cues;
    MergeCues(merged);
    FUZZ_CHECK(merged.size() <= reading.cues.size());
    for (std::size_t k = 1; k < merged.size(); ++k) {
        FUZZ_CHECK(merged[k - 1].startMs <= merged[k].startMs);
        FUZZ_CHECK(!(merged[k - 1] == merged[k]));
    }

    const std::string srt = CuesToSrt(merged);
    FUZZ_CHECK(srt.empty() == merged.empty());
    if (merged.empty())
        return;
    FUZZ_CHECK(srt.starts_with("1\r\n"));
    FUZZ_CHECK(srt.ends_with("\r\n\r\n"));
    // Every line ends with CR LF, and the empty lines are exactly the ends of
    // the entries.
    std::size_t entries = 0;
    for (std::size_t k = 0; k < srt.size(); ++k) {
        if (srt[k] == '\n')
            FUZZ_CHECK(k > 0 && srt[k - 1] == '\r');
        if (srt[k] == '\r')
            FUZZ_CHECK(k + 1 < srt.size() && srt[k + 1] == '\n');
    }
    for (std::size_t pos = 0; (pos = srt.find("\r\n\r\n", pos)) != std::string::npos; pos += 4)
        ++entries;
    FUZZ_CHECK(entries == merged.size());
}

} // namespace tarnix::fuzz
