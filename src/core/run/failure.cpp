/*
 * Gives each DownloadFailure its English words, the language key of a notice's reason and whether
 * it ends quietly, all from one table, and maps how the media transfer ended onto the run's
 * failures. DescribeFailure, FailureReasonKey and FailureStatusKey each read one column of a
 * failure's row through WordsOf, adding the HTTP status, the saved path or the kept-file key where
 * the failure calls for it.
 */
#include "core/run/failure.hpp"

#include "core/config/lang.hpp"
#include "core/text/text.hpp"

namespace tarnix {
namespace {

struct FailureWords {
    DownloadFailure failure;
    std::string_view english;
    std::string_view reasonKey; // "Main" key of the notice's reason; empty: none
    // Only None, Cancelled and Stopped are quiet; they end on "Idle" and have no reason key, and
    // every other row ends on "Failed".
    bool quiet;                 // ends on the idle status
};

// One row per failure, in the order of the enum.
constexpr FailureWords kFailureWords[] = {
    {DownloadFailure::None, "saved", "", true},
    {DownloadFailure::NoMedia, "no media found", "Reason no media", false},
    {DownloadFailure::NotOpened, "the media address did not answer", "Reason not opened", false},
    {DownloadFailure::Refused, "server refused", "Reason refused", false},
    {DownloadFailure::Cancelled, "cancelled", "", true},
    {DownloadFailure::CannotCreate, "cannot create the file", "Reason create", false},
    {DownloadFailure::Incomplete, "transfer incomplete", "Reason incomplete", false},
    {DownloadFailure::WriteFailed, "cannot write the file (disk full?)", "Reason write", false},
    {DownloadFailure::Stopped, "stopped", "", true},
    {DownloadFailure::ConversionFailed, "conversion failed", "Reason conversion", false},
    {DownloadFailure::NoData, "the server sent no data", "Reason no data", false},
    {DownloadFailure::StreamUnsupported, "streams are not supported yet", "Reason streams", false},
};

// A linear search, so a value with no row falls back to the row at the Incomplete index, which is
// the Incomplete row only while the table keeps the enum's order.
const FailureWords& WordsOf(DownloadFailure failure) {
    for (const FailureWords& row : kFailureWords)
        if (row.failure == failure)
            return row;
    return kFailureWords[static_cast<int>(DownloadFailure::Incomplete)];
}

} // namespace

std::string DescribeFailure(DownloadFailure failure, long httpStatus, std::string_view savedPath) {
    std::string words(WordsOf(failure).english);
    // Only three cases add to the words: None gives "saved /x/clip.mp4", Refused gives "server
    // refused: 404", and ConversionFailed or Stopped with a path gives "conversion failed, kept
    // the download as /x/clip.flv".
    switch (failure) {
    case DownloadFailure::None:
        return words + " " + std::string(savedPath);
    case DownloadFailure::Refused:
        return words + ": " + std::to_string(httpStatus);
    case DownloadFailure::ConversionFailed:
    case DownloadFailure::Stopped:
        if (!savedPath.empty())
            return words + ", kept the download as " + std::string(savedPath);
        return words;
    default:
        return words;
    }
}

std::string_view FailureReasonKey(DownloadFailure failure, bool keptFile) {
    // A kept file swaps in keys whose text names it; otherwise the table's key, which is empty for
    // None, Cancelled and Stopped.
    if (failure == DownloadFailure::ConversionFailed && keptFile)
        return "Reason kept";
    // Stop during the conversion keeps the complete download.
    if (failure == DownloadFailure::Stopped && keptFile)
        return "Stopped kept";
    return WordsOf(failure).reasonKey;
}

std::string_view FailureStatusKey(DownloadFailure failure) {
    return WordsOf(failure).quiet ? "Idle" : "Failed";
}

std::string ReasonInLanguage(const Reason& reason) {
    // The callback looks each key up in the language file's "Main" section and ignores its second
    // argument.
    return PhraseReason(
        reason, [](std::string_view key, std::string_view) { return LangString("Main", key); });
}

bool ReasonReplacesFailure(DownloadFailure failure, const Reason& reason) {
    // A Stop never gives way to a reason; with no media found any nonempty reason wins, and
    // otherwise only one ReasonStandsAlone accepts.
    if (reason.Empty() || failure == DownloadFailure::Stopped)
        return false;
    return failure == DownloadFailure::NoMedia || ReasonStandsAlone(reason);
}

std::string FailedBecause(const Reason& reason) {
    // The phrased reason goes where the language text has %R.
    return ReplaceAll(LangString("Main", "Reason failed"), "%R", ReasonInLanguage(reason));
}

DownloadFailure FailureOfTransfer(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Complete:
        return DownloadFailure::None;
    case TransferOutcome::NotOpened:
        return DownloadFailure::NotOpened;
    case TransferOutcome::Refused:
        return DownloadFailure::Refused;
    case TransferOutcome::Cancelled:
        return DownloadFailure::Cancelled;
    case TransferOutcome::CannotCreate:
        return DownloadFailure::CannotCreate;
    case TransferOutcome::Incomplete:
        return DownloadFailure::Incomplete;
    case TransferOutcome::WriteFailed:
        return DownloadFailure::WriteFailed;
    case TransferOutcome::Stopped:
        return DownloadFailure::Stopped;
    case TransferOutcome::Empty:
        return DownloadFailure::NoData;
    }
    // Reached only for a value outside the listed outcomes; every listed one maps to the failure
    // of its name, except Empty, which becomes NoData.
    return DownloadFailure::Incomplete;
}

} // namespace tarnix
