#include "core/transfer.hpp"

#include "core/http_request.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tarnix {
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
    size_t Header(std::string_view line) {
        if (headers_.Feed(line)) {
            result.status = headers_.status;
            result.announced = headers_.contentLength;
            return FinalHeadersArrived() ? line.size() : 0;
        }
        return line.size();
    }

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
    CurlRequest curl(transfer.address, transfer.limits, kMediaUserAgent);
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
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &MediaSink::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
    const CURLcode rc = curl_easy_perform(h);
    const bool closed = sink.CloseFile();

    TransferResult result = sink.result;
    result.fileCreated = sink.fileOpened;
    if (!sink.headersDone) {
        result.outcome = sink.Stopped() ? TransferOutcome::Stopped : TransferOutcome::NotOpened;
    } else if (sink.fileOpened) {
        const bool allArrived = result.announced == 0 || result.written >= result.announced;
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
