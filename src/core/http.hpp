// Web requests over libcurl: page texts and remote sizes. Nothing here
// reports errors; a failure gives the empty text or 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnix {

// How received bytes become text. Web pages are UTF-8; the Vbox7 and update
// services and child-process output use Windows-1251, the code page of these
// sites' users.
enum class TextEncoding { Utf8, Ansi };

// Limits every request obeys. The defaults are the program's; tests shorten
// them.
struct HttpLimits {
    long connectTimeoutSeconds = 30;
    long stallTimeoutSeconds = 60; // a transfer that moves no byte this long fails
    std::size_t maxBodyBytes = std::size_t{32} * 1024 * 1024;
};

inline constexpr std::string_view kHelperUserAgent = "Mozilla/4.0 (compatible; ST) Tarnix2.0";

// Sets up libcurl once per process; safe to call from any thread.
void EnsureCurlInitialized();

// The whole body of `address` as bytes, redirects followed; empty when
// nothing was read, when the transfer failed or when the body exceeds the
// limit.
std::string FetchBytes(std::string_view address, const HttpLimits& limits = {});

// The whole body as UTF-8 text.
std::string FetchPage(std::string_view address, TextEncoding encoding,
                      const HttpLimits& limits = {});

// Received bytes as UTF-8 text: invalid UTF-8 (or a byte that Windows-1251
// leaves undefined) becomes U+FFFD.
std::string DecodeText(std::string_view bytes, TextEncoding encoding);

// The size announced by the "Content-Length" header (any case) of the final
// answer to a request of its own; the body is never read. 0 on any failure,
// when the server refuses (status 400 and above) or announces no size.
std::int64_t ContentLength(std::string_view address, const HttpLimits& limits = {});

// The media transfer sends a browser's user agent; some sites serve their
// files to browsers only.
inline constexpr std::string_view kMediaUserAgent =
    "Mozilla/5.0 (Windows; U; Windows NT 6.1; en-US) AppleWebKit/534.4 (KHTML, like Gecko) "
    "Chrome/6.0.481.0 Safari/534.4";

enum class TransferOutcome {
    Complete,     // every byte arrived and the file stands under its name
    NotOpened,    // no answer at all
    Refused,      // the server answered with an error status
    Cancelled,    // no target was chosen
    CannotCreate, // the file could not be created
    Incomplete,   // the answer ended early or failed on the way
    WriteFailed,  // the disk refused the data
    Stopped,      // the stop flag ended it
};

struct MediaTransfer {
    std::string address;
    std::size_t bufferBytes = 64 * 1024;
    const std::atomic<int>* stopFlag = nullptr;
    // Called once the answer is known to be good (before any data is
    // written), with the announced size (0: none): the path to save to, or
    // the empty text to cancel. It may take as long as it needs.
    std::function<std::string(std::int64_t announced)> chooseTarget;
    // Called after every block written.
    std::function<void(std::int64_t written, std::int64_t announced)> onProgress;
    HttpLimits limits;
};

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::NotOpened;
    long status = 0; // the final answer's HTTP status, 0 when none came
    std::int64_t written = 0;
    std::int64_t announced = 0;
    std::string target;
    bool fileCreated = false; // data may have been written (and removed again)
};

// Streams the media file to target + ".part" and renames it to target only
// when it is complete: every announced byte arrived, or, with no size
// announced, the answer ended cleanly. Anything else removes the ".part" file.
TransferResult TransferMedia(const MediaTransfer& transfer);

} // namespace tarnix
