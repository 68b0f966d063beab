// Vbox7 subtitle data: the clip id of a link, the information service
// request, the data cut from its answer, and its conversion to SRT text.
// Everything here is byte-oriented; the service's bytes pass unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

struct SubtitleRecord {
    std::string text;
    std::int32_t startSeconds = 0;
    std::int32_t endSeconds = 0;
};

// The 8 bytes after the first "play:" of the link (fewer when the link ends
// sooner). Without "play:", the 8 bytes from the 5th on.
std::string ClipIdFromLink(std::string_view link);

// The clip id made safe as a file name stem: every byte outside
// A-Z a-z 0-9 - _ becomes "_".
std::string SafeClipFileStem(std::string_view clipId);

// "http://" + host + "/etc/ext.do?key=" + the clip id, percent-escaped.
std::string SubtitleServiceAddress(std::string_view clipId, std::string_view host);

// The percent-decoded subtitle data of a service answer; empty when the
// answer holds no subtitle marker.
std::string SubtitleDataFromAnswer(std::string_view answer);

// The records of the subtitle data, in the order found. A text (or end time)
// whose closing marker only comes after the record's "}" stops at that "}",
// so each byte of the data lands in at most one text. Every marker search
// continues where the last one ended: the work grows with the data's size,
// whatever its shape.
std::vector<SubtitleRecord> ParseSubtitleRecords(std::string_view data);

// "hh:mm:ss,000".
std::string FormatSrtTime(std::int32_t seconds);

// SRT text of the records: entries numbered by record index (a record with
// an empty text is left out but keeps its number), "<br>" as CR LF, and every
// "+" turned into a space.
std::string ConvertToSrt(std::string_view data);

} // namespace tarnix
