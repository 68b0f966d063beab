#include "core/transfer/answer_rules.hpp"

namespace tarnix {
namespace {

// An error status, or nothing to say about it (nullopt).
std::optional<Verdict> JudgeError(const MediaAnswer& answer) {
    if (answer.status < 400)
        return std::nullopt;
    if (answer.status == 429 || answer.status == 503)
        return Verdict::Busy;
    return answer.Retryable() ? Verdict::TryAgain : Verdict::Refused;
}

// A 206, or a 200 that still says it carries a part (some servers do).
bool CarriesAPart(const MediaAnswer& answer) {
    return answer.status == 206 || (answer.status == 200 && answer.range);
}

} // namespace

Verdict JudgeFirstAnswer(const MediaAnswer& answer, std::int64_t& size) {
    if (const auto error = JudgeError(answer))
        return *error;
    if (answer.Empty())
        return Verdict::Empty;
    if (CarriesAPart(answer)) {
        // The whole file was asked for: a part counts only when it is the
        // file's beginning and names the whole size; the rest then comes as
        // ranges. Anything else would save a piece as the file.
        if (!answer.range || answer.range->first != 0 || answer.range->total <= 0)
            return Verdict::NotTheRange;
        size = answer.range->total;
        return Verdict::Accept;
    }
    if (answer.status < 200 || answer.status >= 300)
        return Verdict::TryAgain;
    size = answer.length.value_or(0);
    return Verdict::Accept;
}

Verdict JudgeLaterAnswer(const MediaAnswer& answer, std::int64_t askedFrom, const KnownFile& file) {
    if (const auto error = JudgeError(answer))
        return *error;
    if (answer.Empty() || answer.status < 200 || answer.status >= 300)
        return Verdict::TryAgain;
    // Every answer's version is compared with the first one's: a server may
    // ignore If-Range and send a part of a new version.
    const bool changed = !file.version.empty() && answer.Version() != file.version;
    if (CarriesAPart(answer)) {
        if (!answer.range)
            return Verdict::NotTheRange;
        if (changed ||
            (file.size > 0 && answer.range->total >= 0 && answer.range->total != file.size))
            return Verdict::ChangedPart;
        if (answer.range->first != std::max<std::int64_t>(askedFrom, 0) ||
            (file.size > 0 && answer.range->total < 0))
            return Verdict::NotTheRange;
        return Verdict::Accept;
    }
    // The whole file, from its first byte.
    if (changed || (file.size > 0 && answer.length.value_or(0) != file.size))
        return Verdict::ChangedWhole;
    return askedFrom >= 0 ? Verdict::RangesIgnored : Verdict::Accept;
}

} // namespace tarnix
