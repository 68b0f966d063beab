/*
 * Fetches over libcurl: whole bodies for pages, header-only requests for a remote size, and
 * streamed media transfers into a ".part" file that is renamed when complete. Every request is
 * built by Request, which fixes protocols, redirects, time-outs and a StallGuard whose progress
 * callback aborts a transfer that stops moving. Sinks passed to libcurl as userdata collect
 * bodies, follow headers through redirects with HeaderReader, or, for media, choose the target,
 * write the file and report progress. Received bytes become UTF-8 through a strict validator or,
 * for Windows-1251, through iconv, with U+FFFD for what cannot be read.
 */
#include "core/http.hpp"

#include "core/text.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace tarnix {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// U+FFFD encoded as UTF-8, put in place of each byte that cannot be decoded.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Fails a transfer that has moved no byte for the stall time-out. libcurl's
// own low-speed check averages over several seconds; this one is exact.
class StallGuard {
  public:
    // The stall clock starts at construction, so a connection that never sends a byte also counts
    // as a stall.
    explicit StallGuard(long seconds) : limit_(std::chrono::seconds(seconds)) {}

    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                          curl_off_t ulnow) {
        (void)dltotal;
        (void)ultotal;
        // Download and upload counts are summed, so movement in either direction resets the clock;
        // a non-zero return makes libcurl abort the transfer.
        return static_cast<StallGuard*>(self)->Check(dlnow + ulnow);
    }

    // A long pause of our own (a save dialog) is no stall.
    void Restart() { lastMove_ = std::chrono::steady_clock::now(); }

  private:
    // Any change of the byte count restarts the clock; once more than the limit passes without a
    // change it returns 1. With a 60 s limit and the count stuck at 1000 from 0 s, calls before 60
    // s return 0 and a call at 61 s returns 1.
    int Check(curl_off_t moved) {
        const auto now = std::chrono::steady_clock::now();
        if (moved != lastMoved_) {
            lastMoved_ = moved;
            lastMove_ = now;
        }
        return now - lastMove_ > limit_ ? 1 : 0;
    }

    std::chrono::steady_clock::duration limit_;
    curl_off_t lastMoved_ = 0;
    std::chrono::steady_clock::time_point lastMove_ = std::chrono::steady_clock::now();
};

// One request with the options every helper request shares.
struct Request {
    CurlHandle curl{nullptr, &curl_easy_cleanup};
    std::unique_ptr<StallGuard> stallGuard;

    // If curl_easy_init fails the constructor returns early: the object tests false and stallGuard
    // stays null, so callers must check it before using either.
    Request(std::string_view address, const HttpLimits& limits,
            std::string_view userAgent = kHelperUserAgent) {
        EnsureCurlInitialized();
        curl.reset(curl_easy_init());
        if (!curl)
            return;
        stallGuard = std::make_unique<StallGuard>(limits.stallTimeoutSeconds);
        CURL* h = curl.get();
        const std::string url(address);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(userAgent).c_str());
        // Only http and https are allowed, for the first address and for every redirect, with at
        // most 10 redirects followed.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_PROXY, ""); // direct, whatever the environment says
        // NOSIGNAL keeps libcurl from using signals, which matters when requests run on several
        // threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
        // Progress callbacks run only with NOPROGRESS off; without this the stall guard would
        // never be asked.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StallGuard::OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, stallGuard.get());
        // Peer certificates and host names are both verified.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    }

    explicit operator bool() const { return curl != nullptr; }
    CURL* get() const { return curl.get(); }
};

struct BodySink {
    std::string data;
    std::size_t limit = 0;
    bool overflow = false;
};

// Returning fewer bytes than offered makes libcurl end the transfer with a write error. With the
// 32 MiB default, the chunk that would take the body past the cap is dropped and nothing more is
// read. FetchBytes checks overflow as well as the return code.
size_t AppendBody(char* ptr, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<BodySink*>(userdata);
    const size_t bytes = size * count;
    if (sink->data.size() + bytes > sink->limit) {
        sink->overflow = true;
        return 0; // aborts the transfer
    }
    sink->data.append(ptr, bytes);
    return bytes;
}

// Follows the header lines of the answers to one request, redirects
// included, and tells when the final answer's headers are complete.
struct HeaderReader {
    long status = 0;
    std::int64_t contentLength = 0;
    bool hasLocation = false;

    // Reads one header line; true at the end of the final answer's headers
    // (an answer that is neither interim nor a redirect).
    bool Feed(std::string_view line) {
        constexpr std::string_view kLength = "content-length:";
        constexpr std::string_view kLocation = "location:";
        const auto hasName = [&line](std::string_view name) {
            return line.size() >= name.size() &&
                   EqualsIgnoreAsciiCase(line.substr(0, name.size()), name);
        };
        if (line.starts_with("HTTP/")) {
            *this = HeaderReader{}; // a new answer (after a redirect) starts afresh
            // The status is read with ReadInteger from the text after the first space; a status
            // line with no space leaves it 0.
            const auto blank = line.find(' ');
            status = blank == std::string_view::npos
                         ? 0
                         : static_cast<long>(ReadInteger(line.substr(blank)));
        } else if (hasName(kLength)) {
            // The value keeps its leading blanks and loses the line end before parsing; a negative
            // result is clamped to 0, which callers read as no size.
            std::string_view value = line.substr(kLength.size());
            value = value.substr(0, value.find_first_of("\r\n"));
            contentLength = std::max<std::int64_t>(0, ReadInteger(value));
        } else if (hasName(kLocation)) {
            hasLocation = true;
        } else if (line == "\r\n" || line == "\n") {
            // The blank line ends one answer's headers. Trace: "HTTP/1.1 302", "Location: ...",
            // blank gives false; then "HTTP/1.1 200 OK", blank gives true. A 100 Continue is
            // passed over the same way, while a 3xx without Location counts as final.
            const bool interim = status >= 100 && status < 200;
            const bool redirect = status >= 300 && status < 400 && hasLocation;
            return !interim && !redirect;
        }
        return false;
    }
};

// complete stays false if the request ends before the final answer's headers arrive, and
// ContentLength reads that as failure.
struct SizeSink {
    HeaderReader headers;
    bool complete = false; // the headers of the final answer have arrived
};

// At the end of the final answer's headers the request is stopped, so that
// the body is never waited for: the size is all we want.
size_t ReadSizeHeader(char* ptr, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<SizeSink*>(userdata);
    const size_t bytes = size * count;
    // libcurl hands the header callback one whole header line per call, which is what Feed
    // expects.
    if (sink->headers.Feed(std::string_view(ptr, bytes))) {
        sink->complete = true;
        return 0;
    }
    return bytes;
}

// Any body byte is refused: returning 0 makes libcurl abort with a write error, which
// ContentLength ignores.
size_t RefuseBody(char*, size_t, size_t, void*) {
    return 0;
}

// Well-formed sequences are copied unchanged; otherwise one byte at a time is replaced, so a bad
// three-byte sequence can yield up to three U+FFFD. Lead bytes 0x80 to 0xBF and 0xF8 to 0xFF get
// length 0 and are always invalid.
std::string DecodeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            minimum = 0x10000;
        }
        bool valid = length > 0 && i + length <= bytes.size();
        // 0x7F >> length masks the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. Trace "\xC3\xA9": 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is
        // at least 0x80, so the sequence is kept.
        std::uint32_t codePoint = length > 0 ? (c & (0x7F >> length)) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms (C0 80 decodes to 0, below 0x80); code points past
        // U+10FFFF and in the surrogate range D800 to DFFF are rejected too.
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF &&
                !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append(kReplacementCharacter);
            ++i;
        }
    }
    return out;
}

std::string DecodeWindows1251(std::string_view bytes) {
    using IconvHandle = std::unique_ptr<void, int (*)(iconv_t)>;
    // If iconv cannot open the conversion, the bytes are decoded as UTF-8 instead.
    IconvHandle cd(iconv_open("UTF-8", "WINDOWS-1251"), &iconv_close);
    if (cd.get() == reinterpret_cast<iconv_t>(-1))
        return DecodeUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // Output goes through a 4096-byte buffer that is emptied into out after every call; E2BIG
        // only means the buffer filled, so the loop calls again from where iconv left the input
        // pointer.
        const size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte the code page leaves undefined.
            out.append(kReplacementCharacter);
            ++in;
            --inLeft;
        }
    }
    return out;
}

} // namespace

void EnsureCurlInitialized() {
    static std::once_flag once;
    // call_once runs curl_global_init a single time even when several threads arrive together;
    // Request calls this before every curl_easy_init.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An empty body, a failed transfer and an overflowing body all give the empty string, so callers
// cannot tell them apart.
std::string FetchBytes(std::string_view address, const HttpLimits& limits) {
    Request curl(address, limits);
    if (!curl)
        return {};
    BodySink sink;
    sink.limit = limits.maxBodyBytes;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    if (curl_easy_perform(curl.get()) != CURLE_OK || sink.overflow)
        return {};
    return std::move(sink.data);
}

std::string DecodeText(std::string_view bytes, TextEncoding encoding) {
    // Ansi selects Windows-1251; every other value is read as UTF-8.
    return encoding == TextEncoding::Ansi ? DecodeWindows1251(bytes) : DecodeUtf8(bytes);
}

std::string FetchPage(std::string_view address, TextEncoding encoding, const HttpLimits& limits) {
    return DecodeText(FetchBytes(address, limits), encoding);
}

std::int64_t ContentLength(std::string_view address, const HttpLimits& limits) {
    Request curl(address, limits);
    if (!curl)
        return 0;
    SizeSink sink;
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &ReadSizeHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &sink);
    // Only the headers matter: the first body byte ends the request.
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &RefuseBody);
    // The result of curl_easy_perform is ignored, because even a successful read ends in an abort
    // from ReadSizeHeader or RefuseBody; only the sink tells success. Only final statuses from 200
    // to 399 yield a size.
    curl_easy_perform(curl.get());
    if (!sink.complete || sink.headers.status < 200 || sink.headers.status >= 400)
        return 0;
    return sink.headers.contentLength;
}

namespace {

// The state of one media transfer while libcurl drives it.
class MediaSink {
  public:
    MediaSink(const MediaTransfer& transfer, StallGuard& stallGuard)
        : transfer_(transfer), stallGuard_(stallGuard) {}

    ~MediaSink() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    static size_t OnHeader(char* ptr, size_t size, size_t count, void* self) {
        return static_cast<MediaSink*>(self)->Header(std::string_view(ptr, size * count));
    }
    static size_t OnData(char* ptr, size_t size, size_t count, void* self) {
        return static_cast<MediaSink*>(self)->Data(ptr, size * count);
    }
    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                          curl_off_t ulnow) {
        auto* sink = static_cast<MediaSink*>(self);
        // A set stop flag aborts at the next progress call, even while no data moves; otherwise
        // the shared stall guard decides.
        if (sink->Stopped())
            return 1;
        return StallGuard::OnProgress(&sink->stallGuard_, dltotal, dlnow, ultotal, ulnow);
    }

    // Closes the file; false when the last data could not be written.
    bool CloseFile() {
        if (fd_ < 0)
            return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

    bool Stopped() const { return transfer_.stopFlag && transfer_.stopFlag->load() != 0; }

    TransferResult result;
    bool headersDone = false;
    bool fileOpened = false;
    bool writeFailed = false;
    std::string partPath;

  private:
    // Header lines pass through until Feed reports the final answer complete; returning 0 then
    // aborts the transfer before any body is read.
    size_t Header(std::string_view line) {
        if (headers_.Feed(line)) {
            result.status = headers_.status;
            result.announced = headers_.contentLength;
            return FinalHeadersArrived() ? line.size() : 0;
        }
        return line.size();
    }

    // The steps run in order: an error status is Refused before any target is asked for; the stop
    // flag is checked before and after chooseTarget, since a stop may come while it waits; the
    // stall clock restarts after it, so time spent choosing is no stall; only then is target +
    // ".part" created, truncating any old one. Each false return leaves its outcome for
    // TransferMedia.
    bool FinalHeadersArrived() {
        headersDone = true;
        if (result.status >= 400) {
            result.outcome = TransferOutcome::Refused;
            return false;
        }
        if (Stopped())
            return false;
        result.target = transfer_.chooseTarget ? transfer_.chooseTarget(result.announced) : "";
        stallGuard_.Restart();
        if (result.target.empty()) {
            result.outcome = TransferOutcome::Cancelled;
            return false;
        }
        if (Stopped())
            return false;
        partPath = result.target + ".part";
        fd_ = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            result.outcome = TransferOutcome::CannotCreate;
            return false;
        }
        fileOpened = true;
        return true;
    }

    // The whole block is written, retrying on EINTR and continuing after short writes; a failed
    // write or a stop returns 0 and ends the transfer. Progress is reported after each complete
    // block.
    size_t Data(const char* data, size_t bytes) {
        if (fd_ < 0 || Stopped())
            return 0;
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(fd_, data + done, bytes - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeFailed = true;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        result.written += static_cast<std::int64_t>(bytes);
        if (transfer_.onProgress)
            transfer_.onProgress(result.written, result.announced);
        return bytes;
    }

    const MediaTransfer& transfer_;
    StallGuard& stallGuard_;
    HeaderReader headers_;
    int fd_ = -1;
};

} // namespace

TransferResult TransferMedia(const MediaTransfer& transfer) {
    Request curl(transfer.address, transfer.limits, kMediaUserAgent);
    // A handle that could not be made gives the default result, outcome NotOpened.
    if (!curl)
        return {};
    MediaSink sink(transfer, *curl.stallGuard);
    CURL* h = curl.get();
    // libcurl reads at most 512 KiB at a time.
    const long buffer =
        static_cast<long>(std::clamp<std::size_t>(transfer.bufferBytes, 1024, 512 * 1024));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, buffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &MediaSink::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &MediaSink::OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // This replaces the stall guard's own callback set by Request; MediaSink::OnProgress still
    // hands each call on to that guard.
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &MediaSink::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
    const CURLcode rc = curl_easy_perform(h);
    // The file is closed before the outcome is chosen, so a close error counts as a failed write
    // and the rename acts on a closed file.
    const bool closed = sink.CloseFile();

    TransferResult result = sink.result;
    result.fileCreated = sink.fileOpened;
    // Without final headers the outcome is Stopped or NotOpened; with headers but no file it keeps
    // the one FinalHeadersArrived set (Refused, Cancelled or CannotCreate) unless the stop flag is
    // set.
    if (!sink.headersDone) {
        result.outcome = sink.Stopped() ? TransferOutcome::Stopped : TransferOutcome::NotOpened;
    } else if (sink.fileOpened) {
        // With no size announced, any clean end counts; announced 1000 and written 900 gives
        // Incomplete even when libcurl reports success.
        const bool allArrived = result.announced == 0 || result.written >= result.announced;
        // The order is stop, then write failure, then an incomplete answer, then the rename; any
        // outcome but Complete removes the ".part" file.
        if (sink.Stopped())
            result.outcome = TransferOutcome::Stopped;
        else if (sink.writeFailed || !closed)
            result.outcome = TransferOutcome::WriteFailed;
        else if (rc != CURLE_OK || !allArrived)
            result.outcome = TransferOutcome::Incomplete;
        else if (::rename(sink.partPath.c_str(), result.target.c_str()) != 0)
            result.outcome = TransferOutcome::WriteFailed;
        else
            result.outcome = TransferOutcome::Complete;
        if (result.outcome != TransferOutcome::Complete)
            ::unlink(sink.partPath.c_str());
    } else if (sink.Stopped()) {
        result.outcome = TransferOutcome::Stopped;
    }
    return result;
}

} // namespace tarnix
