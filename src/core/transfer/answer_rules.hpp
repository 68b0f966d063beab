// What an answer's status and headers mean for the file being fetched:
// take its bytes, begin the file anew, try again, or give up. Pure rules,
// no connections and no files.
#pragma once

#include "core/net/media_answer.hpp"

#include <cstdint>
#include <string>

namespace tarnix {

enum class Verdict {
    Accept,        // its bytes go into the file where they were asked for
    ChangedWhole,  // the whole file of a new version: the file begins anew with these bytes
    ChangedPart,   // a part of a new version: the file begins anew with a request of its own
    RangesIgnored, // the whole file (same version) for a range: one connection from now on
    NotTheRange,   // a part other than the one asked for; no retry mends that for long
    Busy,          // 429 or 503: the server wants fewer connections or a pause
    TryAgain,      // a failure that another try may mend (5xx, an answer without data)
    Refused,       // an error status no retry mends
    Empty,         // the first answer carries no data
};

// What the first answer told about the file.
struct KnownFile {
    std::string version;   // MediaAnswer::Version() of the first answer; empty: none
    std::int64_t size = 0; // 0: unknown
};

// The first answer, to a request for the whole file. On Accept, `size` is the
// file's size it tells (0: unknown): a 206 names it in its Content-Range.
Verdict JudgeFirstAnswer(const MediaAnswer& answer, std::int64_t& size);

// A later answer, to a request for the bytes from `askedFrom` on (-1: the
// whole file), of the file the first answer told about.
Verdict JudgeLaterAnswer(const MediaAnswer& answer, std::int64_t askedFrom, const KnownFile& file);

} // namespace tarnix
