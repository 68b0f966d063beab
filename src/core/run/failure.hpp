// Why a run ended without the file it was meant to save: one list, and one
// table that gives each reason its English words (the command line, the
// desktop notice) and the status line's language key.
#pragma once

#include "core/media/reason.hpp"
#include "core/transfer/transfer.hpp"

#include <string>
#include <string_view>

namespace tarnix {

enum class DownloadFailure {
    None,
    NoMedia,           // the link gave no media address
    NotOpened,         // the media address did not answer
    Refused,           // the server answered with an error status
    Cancelled,         // the user cancelled a save dialog
    CannotCreate,      // the file could not be created
    Incomplete,        // the transfer ended early
    WriteFailed,       // the disk refused the data (full, read-only...)
    Stopped,           // the user pressed Stop
    ConversionFailed,  // the converter failed; the download was kept
    NoData,            // the media answer carried no data
    StreamUnsupported, // the choice is a stream (HLS, DASH) or left to yt-dlp
};

// The English words of a failure, e.g. "server refused: 404". `httpStatus`
// and `savedPath` fill in the reasons that name them.
std::string DescribeFailure(DownloadFailure failure, long httpStatus, std::string_view savedPath);

// The "Main" language key of the reason a desktop notice gives ("Reason
// refused", whose text holds %N for the status; "Reason kept" and "Stopped
// kept", with %F for the kept file, when a failed or stopped conversion kept
// the download); empty for a run that did not fail.
std::string_view FailureReasonKey(DownloadFailure failure, bool keptFile);

// The "Main" language key of the status line a run ends on: "Idle" when the
// user got what they asked for or chose to end it (saved, Stop, a cancelled
// dialog), "Failed" otherwise.
std::string_view FailureStatusKey(DownloadFailure failure);

// A reason in the words of the chosen language file ("Main" keys), the
// built-in texts where it has none: what the status line and the desktop
// notice add in parentheses.
std::string ReasonInLanguage(const Reason& reason);

// Whether the run's reason replaces its failure's own words: a link that
// gave no media, or a reason that says all (a missing page, a live stream)
// rather than why a begun transfer broke off.
bool ReasonReplacesFailure(DownloadFailure failure, const Reason& reason);

// "Download failed: " and the reason, in the language's words ("Main"/"Reason
// failed"): what the status line and the notice say when the reason says all.
std::string FailedBecause(const Reason& reason);

// The run's reason for how the media transfer ended.
DownloadFailure FailureOfTransfer(TransferOutcome outcome);

} // namespace tarnix
