#include "core/transfer.hpp"

#include "core/files.hpp"
#include "core/http_request.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace tarnix {
namespace {

using Clock = std::chrono::steady_clock;

// Files this large, from servers that serve ranges, come over several
// connections; no connection gets a stretch smaller than kSmallestPiece.
constexpr std::int64_t kSeveralConnectionsFrom = std::int64_t{4} * 1024 * 1024;
constexpr std::int64_t kSmallestPiece = 256 * 1024;
// Stop and the back-off waits are looked at this often.
constexpr int kPollMilliseconds = 50;

// One stretch [next, end) of the file that one connection at a time fills.
struct Piece {
    std::int64_t next = 0;
    std::int64_t end = -1;     // -1: up to the end of the answer (size unknown)
    std::int64_t furthest = 0; // how far any try of this piece came: new bytes go past it
    int fruitless = 0;         // tries in a row that brought no new byte
    Clock::time_point startAt{};
    bool active = false; // a connection is filling it
    bool done = false;   // filled, or given up (handed to another piece)

    std::int64_t Left() const { return end < 0 ? -1 : end - next; }
};

class Transfer;

// One libcurl request filling one piece.
struct Connection {
    Connection(Transfer& owner, std::size_t pieceIndex, const MediaTransfer& transfer)
        : transfer(owner), piece(pieceIndex),
          request(transfer.address, transfer.limits, kMediaUserAgent) {}
    ~Connection() { curl_slist_free_all(headers); }

    Transfer& transfer;
    std::size_t piece;
    CurlRequest request;
    curl_slist* headers = nullptr;
    MediaAnswer answer;
    bool answered = false;       // the final answer's headers arrived
    std::int64_t askedFrom = -1; // the Range start asked for, -1: none
    bool probe = false;          // asks for a range only to learn whether the server serves them
    bool accepted = false;       // its data goes into the file
    bool failedTry = false;      // the answer was one to try again after
    bool discard = false;        // no longer wanted; removed after the current round
};

// The whole transfer: pieces of the file, the connections filling them, the
// waits between tries, all driven by one libcurl multi handle on the
// caller's thread.
class Transfer {
  public:
    explicit Transfer(const MediaTransfer& transfer)
        : t_(transfer), maxConnections_(std::clamp(transfer.connections, 1, 16)) {}

    ~Transfer() {
        for (auto& connection : connections_)
            curl_multi_remove_handle(multi_, connection->request.get());
        connections_.clear();
        if (multi_)
            curl_multi_cleanup(multi_);
        if (fd_ >= 0)
            CloseFile(fd_);
    }

    TransferResult Run();

    static size_t OnHeader(char* ptr, size_t size, size_t count, void* self) {
        auto* connection = static_cast<Connection*>(self);
        return connection->transfer.Header(*connection, std::string_view(ptr, size * count));
    }
    static size_t OnData(char* ptr, size_t size, size_t count, void* self) {
        auto* connection = static_cast<Connection*>(self);
        return connection->transfer.Data(*connection, ptr, size * count);
    }
    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                          curl_off_t ulnow) {
        auto* connection = static_cast<Connection*>(self);
        if (connection->discard || connection->transfer.Stopped())
            return 1;
        return StallGuard::OnProgress(connection->request.stallGuard.get(), dltotal, dlnow, ultotal,
                                      ulnow);
    }

  private:
    bool Stopped() const { return t_.stopFlag && t_.stopFlag->load() != 0; }
    void End(TransferOutcome outcome) {
        if (!ended_)
            ended_ = outcome;
    }

    size_t Header(Connection& connection, std::string_view line);
    size_t Data(Connection& connection, const char* data, size_t bytes);
    bool AnswerIsGood(Connection& connection);
    bool FirstAnswer(Connection& connection);
    bool LaterAnswer(Connection& connection);
    bool ProbeAnswer(Connection& connection);
    bool RestartFromZero(Connection& connection);
    bool TrySeveral();
    void Finished(Connection& connection, CURLcode code);
    void TryAgain(Piece& piece, const Connection& connection);
    void StartDue();
    bool Start(std::size_t piece, bool probe = false);
    bool SplitLargest();
    void Sweep();
    std::size_t Active() const;
    int PollMilliseconds() const;
    TransferResult Result(bool closed);

    const MediaTransfer& t_;
    const int maxConnections_;
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Piece> pieces_;
    std::optional<TransferOutcome> ended_;
    TransferResult result_;
    int fd_ = -1;
    std::string partPath_;
    std::string validator_; // ETag or Last-Modified of the version being fetched
    bool targetChosen_ = false;
    bool several_ = false;     // pieces are split among several connections
    bool probing_ = false;     // a probe range is under way
    bool probed_ = false;      // the probe was tried once already
    std::int64_t written_ = 0; // bytes in place over all pieces
};

size_t Transfer::Header(Connection& connection, std::string_view line) {
    if (connection.discard || ended_)
        return 0;
    if (connection.answered || !connection.answer.Feed(line))
        return line.size();
    connection.answered = true;
    bool go = false;
    if (connection.probe)
        go = ProbeAnswer(connection); // anything but the range asked for ends the probe
    else if (AnswerIsGood(connection))
        go = targetChosen_ ? LaterAnswer(connection) : FirstAnswer(connection);
    return go ? line.size() : 0;
}

// An error status: a try to repeat (5xx, 429) or the end of the transfer.
bool Transfer::AnswerIsGood(Connection& connection) {
    const MediaAnswer& answer = connection.answer;
    result_.status = answer.status;
    if (answer.status < 400)
        return true;
    if (answer.Retryable())
        connection.failedTry = true;
    else
        End(TransferOutcome::Refused);
    return false;
}

bool Transfer::FirstAnswer(Connection& connection) {
    const MediaAnswer& answer = connection.answer;
    if (answer.Empty()) {
        End(TransferOutcome::Empty);
        return false;
    }
    if (Stopped())
        return false;
    result_.announced = answer.length.value_or(0);
    result_.target = t_.chooseTarget ? t_.chooseTarget(result_.announced) : "";
    // A long pause of our own (a save dialog) is no stall.
    connection.request.stallGuard->Restart();
    if (result_.target.empty()) {
        End(TransferOutcome::Cancelled);
        return false;
    }
    if (Stopped())
        return false;
    partPath_ = result_.target + ".part";
    fd_ = CreateFileForWriting(partPath_);
    if (fd_ < 0) {
        End(TransferOutcome::CannotCreate);
        return false;
    }
    result_.fileCreated = true;
    targetChosen_ = true;
    validator_ = answer.Validator();
    Piece& piece = pieces_[connection.piece];
    piece.end = result_.announced > 0 ? result_.announced : -1;
    connection.accepted = true;
    if (answer.acceptsRanges)
        return TrySeveral();
    return true;
}

// Reserves the whole file so that every connection writes at its own place;
// false when the disk cannot hold it.
bool Transfer::TrySeveral() {
    if (maxConnections_ < 2 || result_.announced < kSeveralConnectionsFrom)
        return true;
    if (!ReserveFileSize(fd_, result_.announced)) {
        End(TransferOutcome::WriteFailed);
        return false;
    }
    several_ = true;
    return true;
}

bool Transfer::ProbeAnswer(Connection& connection) {
    probing_ = false;
    probed_ = true;
    const MediaAnswer& answer = connection.answer;
    Piece& first = pieces_[0];
    const bool served = answer.status == 206 && answer.range &&
                        answer.range->first == connection.askedFrom &&
                        answer.range->total == result_.announced;
    // The first connection may have come past the probe's start meanwhile.
    if (!served || !first.active || first.next >= connection.askedFrom ||
        first.end != result_.announced || !TrySeveral()) {
        pieces_[connection.piece].done = true;
        connection.discard = true;
        return false;
    }
    first.end = connection.askedFrom;
    connection.probe = false;
    connection.accepted = true;
    return true;
}

bool Transfer::LaterAnswer(Connection& connection) {
    const MediaAnswer& answer = connection.answer;
    // A 206, or a 200 that still says it carries a part (some servers do).
    if (answer.status == 206 || (answer.status == 200 && answer.range)) {
        // Only the bytes asked for, of the file of the same size, continue it.
        const bool fits = answer.range && answer.range->first == connection.askedFrom &&
                          (result_.announced == 0 || answer.range->total == result_.announced);
        if (!fits) {
            connection.failedTry = true;
            return false;
        }
        connection.accepted = true;
        return true;
    }
    if (answer.status >= 200 && answer.status < 300 && !answer.Empty())
        return RestartFromZero(connection); // the whole file, from its first byte
    connection.failedTry = true;
    return false;
}

// The server sent the whole file: it changed, or it serves no ranges. What
// is in the file goes, every other piece with it; this connection fills the
// file anew from byte 0.
bool Transfer::RestartFromZero(Connection& connection) {
    const MediaAnswer& answer = connection.answer;
    Piece& piece = pieces_[connection.piece];
    const bool sameFile =
        answer.Validator() == validator_ && answer.length.value_or(0) == result_.announced;
    for (auto& other : connections_) {
        if (other.get() != &connection)
            other->discard = true;
    }
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (i != connection.piece)
            pieces_[i].done = true;
    }
    if (!ResizeFile(fd_, 0)) {
        End(TransferOutcome::WriteFailed);
        return false;
    }
    written_ = 0;
    several_ = false;
    probing_ = false;
    validator_ = answer.Validator();
    result_.announced = answer.length.value_or(0);
    // Bytes count as new only past where the same file came before.
    piece.next = 0;
    piece.end = result_.announced > 0 ? result_.announced : -1;
    if (!sameFile) {
        piece.furthest = 0;
        piece.fruitless = 0;
    }
    piece.active = true;
    connection.accepted = true;
    if (t_.onProgress)
        t_.onProgress(written_, result_.announced);
    if (answer.acceptsRanges)
        return TrySeveral();
    return true;
}

size_t Transfer::Data(Connection& connection, const char* data, size_t bytes) {
    if (!connection.accepted || connection.discard || ended_ || Stopped())
        return 0;
    Piece& piece = pieces_[connection.piece];
    size_t take = bytes;
    if (piece.end >= 0)
        take = static_cast<size_t>(
            std::clamp<std::int64_t>(piece.end - piece.next, 0, static_cast<std::int64_t>(bytes)));
    if (!WriteAt(fd_, std::string_view(data, take), piece.next)) {
        End(TransferOutcome::WriteFailed);
        return 0;
    }
    piece.next += static_cast<std::int64_t>(take);
    written_ += static_cast<std::int64_t>(take);
    if (take > 0 && t_.onProgress)
        t_.onProgress(written_, result_.announced);
    // A piece that is full ends its connection (its end may have moved
    // closer when another connection took the rest).
    return take < bytes ? 0 : bytes;
}

void Transfer::Finished(Connection& connection, CURLcode code) {
    const bool wanted = !connection.discard;
    connection.discard = true;
    Piece& piece = pieces_[connection.piece];
    if (!wanted || ended_ || Stopped() || piece.done)
        return;
    piece.active = false;
    if (connection.probe) {
        // No answer to the probe: one connection, as without ranges.
        probing_ = false;
        probed_ = true;
        piece.done = true;
        return;
    }
    if (!targetChosen_) {
        if (connection.failedTry)
            TryAgain(piece, connection);
        else if (connection.answer.status >= 300 && connection.answer.status < 400)
            End(TransferOutcome::Empty); // a redirect that led nowhere
        else
            End(TransferOutcome::NotOpened);
        return;
    }
    const bool filled =
        piece.end >= 0 ? piece.next >= piece.end : code == CURLE_OK && connection.accepted;
    if (filled)
        piece.done = true;
    else
        TryAgain(piece, connection);
}

void Transfer::TryAgain(Piece& piece, const Connection& connection) {
    if (piece.next > piece.furthest) {
        piece.furthest = piece.next;
        piece.fruitless = 0;
    } else {
        ++piece.fruitless;
    }
    if (piece.fruitless >= t_.retry.fruitlessTries) {
        End(!targetChosen_ ? TransferOutcome::Refused : TransferOutcome::Incomplete);
        return;
    }
    const auto retryAfter =
        connection.answer.Retryable() ? connection.answer.retryAfter : std::nullopt;
    piece.startAt = Clock::now() + RetryWait(piece.fruitless, retryAfter, t_.retry);
    if (t_.onRetry)
        t_.onRetry(piece.fruitless + 1, t_.retry.fruitlessTries);
}

std::size_t Transfer::Active() const {
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const auto& c) { return !c->discard; }));
}

bool Transfer::Start(std::size_t index, bool probe) {
    auto connection = std::make_unique<Connection>(*this, index, t_);
    if (!connection->request)
        return false;
    Piece& piece = pieces_[index];
    CURL* h = connection->request.get();
    // libcurl reads at most 512 KiB at a time.
    const long buffer =
        static_cast<long>(std::clamp<std::size_t>(t_.bufferBytes, 1024, 512 * 1024));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, buffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, connection.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, connection.get());
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, connection.get());
    // A clip may take hours; only a stall ends a try.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
    // A piece that starts past byte 0, or one of several, asks for its bytes
    // only, and only of the file version the first answer came from.
    if (targetChosen_ && (piece.next > 0 || several_ || probe)) {
        const std::string range =
            std::to_string(piece.next) + "-" + (piece.end > 0 ? std::to_string(piece.end - 1) : "");
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
        connection->askedFrom = piece.next;
        if (!validator_.empty()) {
            connection->headers = curl_slist_append(nullptr, ("If-Range: " + validator_).c_str());
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, connection->headers);
        }
    }
    connection->probe = probe;
    if (curl_multi_add_handle(multi_, h) != CURLM_OK)
        return false;
    piece.active = true;
    connections_.push_back(std::move(connection));
    return true;
}

// Hands half of the largest stretch still being filled to a new connection.
bool Transfer::SplitLargest() {
    std::optional<std::size_t> largest;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        if (piece.active && !piece.done && piece.Left() >= 2 * kSmallestPiece &&
            (!largest || piece.Left() > pieces_[*largest].Left()))
            largest = i;
    }
    if (!largest)
        return false;
    Piece& old = pieces_[*largest];
    const std::int64_t middle = old.next + old.Left() / 2;
    Piece split;
    split.next = middle;
    split.end = old.end;
    split.furthest = middle;
    old.end = middle;
    pieces_.push_back(split);
    return Start(pieces_.size() - 1);
}

void Transfer::StartDue() {
    const auto now = Clock::now();
    const std::size_t limit = several_ ? static_cast<std::size_t>(maxConnections_) : 1;
    for (std::size_t i = 0; i < pieces_.size() && Active() < limit; ++i) {
        Piece& piece = pieces_[i];
        if (!piece.done && !piece.active && piece.startAt <= now && !Start(i))
            return End(TransferOutcome::NotOpened);
    }
    // A large file from a server that does not say whether it serves ranges:
    // one range of its second half tells.
    const Piece& first = pieces_[0];
    if (!several_ && !probed_ && !probing_ && maxConnections_ > 1 && targetChosen_ &&
        pieces_.size() == 1 && first.active && result_.announced >= kSeveralConnectionsFrom &&
        first.end == result_.announced && first.Left() >= 2 * kSmallestPiece) {
        Piece probe;
        probe.next = first.next + first.Left() / 2;
        probe.end = first.end;
        probe.furthest = probe.next;
        pieces_.push_back(probe);
        probing_ = true;
        if (!Start(pieces_.size() - 1, true)) {
            pieces_.back().done = true;
            probing_ = false;
            probed_ = true;
        }
    }
    while (several_ && Active() < limit && SplitLargest()) {
    }
}

// Removes the connections that ended or are no longer wanted; a piece is
// active while a connection fills it.
void Transfer::Sweep() {
    for (const auto& connection : connections_) {
        if (connection->discard)
            curl_multi_remove_handle(multi_, connection->request.get());
    }
    std::erase_if(connections_, [](const auto& connection) { return connection->discard; });
    for (Piece& piece : pieces_)
        piece.active = false;
    for (const auto& connection : connections_)
        pieces_[connection->piece].active = true;
}

int Transfer::PollMilliseconds() const {
    auto wait = std::chrono::milliseconds(kPollMilliseconds);
    const auto now = Clock::now();
    for (const Piece& piece : pieces_) {
        if (!piece.done && !piece.active)
            wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                               piece.startAt - now)));
    }
    return static_cast<int>(wait.count());
}

TransferResult Transfer::Run() {
    EnsureCurlInitialized();
    multi_ = curl_multi_init();
    if (!multi_)
        return {};
    // Each piece on a connection of its own, never as streams of one HTTP/2
    // connection: the point is to get past a limit per connection.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    pieces_.push_back(Piece{});
    if (!Start(0))
        return {};
    while (!ended_) {
        if (Stopped()) {
            End(TransferOutcome::Stopped);
            break;
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            for (auto& connection : connections_) {
                if (connection->request.get() == message->easy_handle) {
                    Finished(*connection, message->data.result);
                    break;
                }
            }
        }
        // A probe still unanswered when the first piece is full is not waited for.
        if (probing_ && pieces_[0].done) {
            for (auto& connection : connections_) {
                if (connection->probe) {
                    connection->discard = true;
                    pieces_[connection->piece].done = true;
                }
            }
            probing_ = false;
            probed_ = true;
        }
        Sweep();
        if (ended_)
            break;
        if (std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.done; })) {
            End(written_ > 0 ? TransferOutcome::Complete : TransferOutcome::Empty);
            break;
        }
        StartDue();
        if (ended_)
            break;
        curl_multi_poll(multi_, nullptr, 0, PollMilliseconds(), nullptr);
    }
    for (auto& connection : connections_)
        curl_multi_remove_handle(multi_, connection->request.get());
    connections_.clear();
    bool closed = true;
    if (fd_ >= 0) {
        closed = CloseFile(fd_);
        fd_ = -1;
    }
    return Result(closed);
}

TransferResult Transfer::Result(bool closed) {
    TransferResult result = result_;
    result.written = written_;
    TransferOutcome outcome = ended_.value_or(TransferOutcome::Incomplete);
    if (Stopped() && outcome != TransferOutcome::Complete)
        outcome = TransferOutcome::Stopped;
    if (outcome == TransferOutcome::Complete && !closed)
        outcome = TransferOutcome::WriteFailed;
    if (outcome == TransferOutcome::Complete && !RenameReplacing(partPath_, result.target))
        outcome = TransferOutcome::WriteFailed;
    if (outcome != TransferOutcome::Complete && result.fileCreated)
        RemoveQuietly(partPath_);
    result.outcome = outcome;
    return result;
}

} // namespace

TransferResult TransferMedia(const MediaTransfer& transfer) {
    Transfer run(transfer);
    return run.Run();
}

} // namespace tarnix
