// The driver of a media transfer: the connections that fill the pieces (on
// the request engine, on the caller's thread), the waits between tries and
// what is done with each answer (see answer_rules.hpp).
#include "core/transfer/answer_rules.hpp"
#include "core/transfer/part_file.hpp"
#include "core/transfer/piece_table.hpp"
#include "core/transfer/transfer.hpp"

#include "core/net/request_engine.hpp"
#include "core/net/stop_token.hpp"
#include "core/platform/files.hpp"

#include <algorithm>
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
// The back-off waits are looked at this often.
constexpr std::chrono::milliseconds kPoll{50};
// The figures are said again this often while no byte comes: a front end
// that let the last change pass by unshown shows it while a stalled server
// is waited for.
constexpr auto kSameProgressEvery = std::chrono::seconds(1);
// Answers with a part other than the one asked for: a server that does this
// twice will not mend it by being asked again.
constexpr int kMostMisfits = 2;
// The record of the pieces written is brought up to date this often: a
// crash loses at most this much of the work of several connections.
constexpr auto kRecordPiecesEvery = std::chrono::seconds(1);

// One request filling one piece.
struct Connection {
    explicit Connection(std::size_t pieceIndex) : piece(pieceIndex) {}

    std::size_t piece;
    EngineRequest* request = nullptr;
    int epoch = 0; // the connection limit's when it started
    MediaAnswer answer;
    bool answered = false;       // the final answer's headers arrived
    std::int64_t askedFrom = -1; // the Range start asked for, -1: none
    bool probe = false;          // asks for a range only to learn whether the server serves them
    bool accepted = false;       // its data goes into the file
    bool failedTry = false;      // the answer was one to try again after
    bool busy = false;           // the server refused it for now (429, 503)
    bool discard = false;        // no longer wanted; removed after the current round
    FetchError why = FetchError::None; // how the request ended, when it failed
};

RequestSetup SetupOf(const MediaTransfer& transfer) {
    RequestSetup setup;
    setup.limits = transfer.limits;
    setup.request = transfer.request;
    setup.defaultUserAgent = std::string(kMediaUserAgent);
    setup.bufferBytes = transfer.bufferBytes;
    return setup;
}

class Driver : public RequestHandler {
  public:
    explicit Driver(const MediaTransfer& transfer)
        : t_(transfer), limit_(transfer.connections),
          engine_(SetupOf(transfer), *this, transfer.stopFlag) {}

    ~Driver() override { RemoveAll(); }

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    TransferResult Run();

    bool OnAnswer(EngineRequest& request) override {
        return Header(*static_cast<Connection*>(request.owner), request);
    }
    std::size_t OnBody(EngineRequest& request, std::string_view bytes) override {
        return Data(*static_cast<Connection*>(request.owner), bytes.data(), bytes.size());
    }
    void OnEnded(EngineRequest& request, CURLcode code) override {
        Finished(*static_cast<Connection*>(request.owner), code);
    }
    bool Abandoned(const EngineRequest& request) const override {
        return static_cast<const Connection*>(request.owner)->discard;
    }

  private:
    bool Stopped() const { return t_.stopFlag && t_.stopFlag->load() != 0; }
    bool StoppedForLater() const {
        return t_.stopFlag && t_.stopFlag->load() == StopToken::kStopForLater;
    }
    void End(TransferOutcome outcome) {
        if (!ended_)
            ended_ = outcome;
    }

    bool Header(Connection& connection, const EngineRequest& request);
    size_t Data(Connection& connection, const char* data, size_t bytes);
    bool FirstAnswer(Connection& connection);
    std::int64_t KeptPartSize(const MediaAnswer& answer) const;
    std::optional<std::vector<ByteRange>> KeptPieces(const MediaAnswer& answer) const;
    bool RecordPieces();
    bool LaterAnswer(Connection& connection);
    bool ProbeAnswer(Connection& connection);
    bool Failed(Connection& connection, Verdict verdict);
    bool Adopt(Connection& connection);
    bool Restart(Connection* continuing, bool sameFile);
    bool TrySeveral();
    void Record();
    void Finished(Connection& connection, CURLcode code);
    void TryAgain(Piece& piece, const Connection& connection);
    void StartDue();
    bool Start(std::size_t piece, bool probe = false);
    std::optional<std::chrono::milliseconds> Step();
    void Sweep();
    void RemoveAll();
    std::size_t Active() const;
    std::size_t Filling(const Connection* except) const;
    void Report();
    TransferResult Result(bool closed);

    const MediaTransfer& t_;
    ConnectionLimit limit_; // the most connections at once; lowered when the server refuses more
    RequestEngine engine_;
    std::vector<std::unique_ptr<Connection>> connections_;
    PieceTable pieces_;
    std::optional<TransferOutcome> ended_;
    TransferResult result_;
    PartFile part_;
    KnownFile file_;         // what the answer the file's bytes come from told
    std::string rangeGuard_; // the If-Range value; empty: ranges go unguarded
    bool targetChosen_ = false;
    bool several_ = false;       // pieces are split among several connections
    bool rangesIgnored_ = false; // the server sent the whole file for a range
    bool probing_ = false;       // a probe range is under way
    bool probed_ = false;        // the probe was tried once already
    int restarts_ = 0;           // times the file began anew because it changed
    int misfits_ = 0;            // answers with a part other than the one asked for
    std::int64_t written_ = 0;   // bytes in place over all pieces
    // When the server last sent a byte, and when the figures were last said.
    Clock::time_point lastByte_ = Clock::now();
    Clock::time_point lastReport_{};
    Clock::time_point piecesRecorded_{};
};

bool Driver::Header(Connection& connection, const EngineRequest& request) {
    if (connection.discard || ended_)
        return false;
    connection.answer = request.answer;
    connection.answered = true;
    bool go = false;
    if (connection.probe) {
        go = ProbeAnswer(connection); // anything but the range asked for ends the probe
    } else {
        result_.status = connection.answer.status;
        go = targetChosen_ ? LaterAnswer(connection) : FirstAnswer(connection);
    }
    return go;
}

// An answer whose bytes are not taken: a try to repeat, or the end.
bool Driver::Failed(Connection& connection, Verdict verdict) {
    switch (verdict) {
    case Verdict::Refused:
        End(TransferOutcome::Refused);
        break;
    case Verdict::Empty:
        End(TransferOutcome::Empty);
        break;
    case Verdict::NotTheRange:
        if (++misfits_ >= kMostMisfits)
            End(targetChosen_ ? TransferOutcome::Incomplete : TransferOutcome::Refused);
        else
            connection.failedTry = true;
        break;
    case Verdict::Busy:
        connection.busy = true;
        connection.failedTry = true;
        break;
    default:
        connection.failedTry = true;
        break;
    }
    return false;
}

// The size of a ".part" kept by a stopped run that this answer continues:
// the same version (validator) of the same size, and ranges served; else 0.
std::int64_t Driver::KeptPartSize(const MediaAnswer& answer) const {
    if (!t_.resumePart || !answer.acceptsRanges || answer.RangeValidator().empty() ||
        result_.announced <= 0)
        return 0;
    return PartFile::KeptSize(result_.target, answer.RangeValidator(), result_.announced);
}

// The stretches written of a ".part" filled by several connections that
// this answer continues (see KeptPartSize); nothing when there is none.
std::optional<std::vector<ByteRange>> Driver::KeptPieces(const MediaAnswer& answer) const {
    if (!t_.resumePart || !answer.acceptsRanges || answer.RangeValidator().empty() ||
        result_.announced <= 0)
        return std::nullopt;
    return PartFile::KeptPieces(result_.target, answer.RangeValidator(), result_.announced);
}

bool Driver::FirstAnswer(Connection& connection) {
    const MediaAnswer& answer = connection.answer;
    std::int64_t size = 0;
    const Verdict verdict = JudgeFirstAnswer(answer, size);
    if (verdict != Verdict::Accept)
        return Failed(connection, verdict);
    if (Stopped())
        return false;
    result_.announced = size;
    result_.target = t_.chooseTarget ? t_.chooseTarget(result_.announced) : "";
    // A long pause of our own (a save dialog) is no stall.
    connection.request->RestartStallClock();
    if (result_.target.empty()) {
        End(TransferOutcome::Cancelled);
        return false;
    }
    if (Stopped())
        return false;
    const std::int64_t resumeAt = KeptPartSize(answer);
    const auto keptPieces = resumeAt > 0 ? std::nullopt : KeptPieces(answer);
    // A ".part" of its own is made exclusively; only one kept for this very
    // name (of another version now) is begun again in place.
    const bool replacesKept = t_.resumePart && PartFile::KeptFor(result_.target);
    if (!part_.Open(result_.target, resumeAt > 0 || keptPieces  ? FileStart::Keep
                                    : t_.place && !replacesKept ? FileStart::New
                                                                : FileStart::Empty)) {
        End(TransferOutcome::CannotCreate);
        return false;
    }
    result_.fileCreated = true;
    targetChosen_ = true;
    file_ = {answer.Version(), size};
    rangeGuard_ = answer.RangeValidator();
    if (keptPieces) {
        // The stretches written stay; ranged requests of this version fetch
        // the gaps, over several connections again.
        several_ = true;
        pieces_.ResumeFrom(size, *keptPieces);
        result_.resumedFrom = written_ = pieces_.WrittenBytes();
        connection.discard = true;
        Record();
        Report();
        return false;
    }
    Record();
    Piece& piece = pieces_[connection.piece];
    piece.end = size > 0 ? size : -1;
    if (resumeAt > 0) {
        // The kept bytes stay; a ranged request of this version fetches the rest.
        result_.resumedFrom = resumeAt;
        piece.next = piece.furthest = written_ = resumeAt;
        piece.active = false;
        connection.discard = true;
        return false;
    }
    connection.accepted = true;
    if (answer.acceptsRanges)
        return TrySeveral();
    return true;
}

// Reserves the whole file so that every connection writes at its own place;
// false when the disk cannot hold it.
bool Driver::TrySeveral() {
    if (limit_.Allowed() < 2 || rangesIgnored_ || result_.announced < kSeveralConnectionsFrom)
        return true;
    several_ = true;
    Record(); // before any gap is made
    if (!part_.Reserve(result_.announced)) {
        End(TransferOutcome::WriteFailed);
        return false;
    }
    return true;
}

// What a later run needs to continue the ".part" goes beside it while its
// bytes are of a version with a validator and a size: the validator, and
// while several connections fill it, the record of the stretches written
// (before the validator, which alone would claim one stretch from byte 0);
// otherwise nothing stands beside it.
void Driver::Record() {
    if (!t_.resumePart)
        return;
    if (rangeGuard_.empty() || result_.announced <= 0) {
        PartFile::ForgetFor(result_.target);
        return;
    }
    if (several_ && !RecordPieces()) {
        PartFile::ForgetFor(result_.target);
        return;
    }
    if (!several_)
        PartFile::ForgetPieces(result_.target);
    part_.KeepFor(result_.target, rangeGuard_);
}

// Writes the record of the stretches in place: only bytes whose writes
// returned count, so a crash after it loses at most what came since.
bool Driver::RecordPieces() {
    piecesRecorded_ = Clock::now();
    return PartFile::KeepPieces(result_.target, result_.announced, pieces_.Written());
}

bool Driver::ProbeAnswer(Connection& connection) {
    probing_ = false;
    probed_ = true;
    Piece& first = pieces_[0];
    const bool served =
        JudgeLaterAnswer(connection.answer, connection.askedFrom, file_) == Verdict::Accept;
    if (!served && connection.answer.status >= 200 && connection.answer.status < 300 &&
        !connection.answer.range)
        rangesIgnored_ = true;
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

bool Driver::LaterAnswer(Connection& connection) {
    const Verdict verdict = JudgeLaterAnswer(connection.answer, connection.askedFrom, file_);
    switch (verdict) {
    case Verdict::Accept:
        connection.accepted = true;
        if (connection.askedFrom < 0 && file_.version.empty() && file_.size == 0)
            return Adopt(connection);
        return true;
    case Verdict::RangesIgnored:
        rangesIgnored_ = true;
        return Restart(&connection, true);
    case Verdict::ChangedWhole:
        return Restart(&connection, false);
    case Verdict::ChangedPart:
        Restart(nullptr, false);
        return false;
    default:
        return Failed(connection, verdict);
    }
}

// The first answer from byte 0 after the file began anew, or of a server
// that names no version: what it says about the file holds from now on.
bool Driver::Adopt(Connection& connection) {
    const MediaAnswer& answer = connection.answer;
    std::int64_t size = 0;
    if (JudgeFirstAnswer(answer, size) != Verdict::Accept) {
        connection.accepted = false;
        return Failed(connection, Verdict::NotTheRange);
    }
    file_ = {answer.Version(), size};
    rangeGuard_ = answer.RangeValidator();
    result_.announced = size;
    Record();
    pieces_[connection.piece].end = size > 0 ? size : -1;
    Report();
    return answer.acceptsRanges ? TrySeveral() : true;
}

// The file begins anew from byte 0: it changed, or the server sends only
// whole files. Every connection's bytes go, whichever piece they filled;
// `continuing` (when given) fills the file from its first byte with the
// answer it has, else a new request asks for the whole file.
bool Driver::Restart(Connection* continuing, bool sameFile) {
    for (auto& other : connections_) {
        if (other.get() != continuing)
            other->discard = true;
    }
    if (!sameFile && ++restarts_ > t_.retry.fruitlessTries) {
        End(TransferOutcome::Incomplete); // a file that never holds still
        return false;
    }
    // The old validator goes before the bytes do: no moment names a version
    // that is not the one on disk.
    rangeGuard_.clear();
    Record();
    if (!part_.Resize(0)) {
        End(TransferOutcome::WriteFailed);
        return false;
    }
    written_ = 0;
    several_ = false;
    probing_ = false;
    if (!continuing) {
        // Whatever the next whole answer says is the file.
        file_ = {};
        pieces_.Restart(-1, false);
        Report();
        return false;
    }
    const MediaAnswer& answer = continuing->answer;
    file_ = {answer.Version(), answer.length.value_or(0)};
    rangeGuard_ = answer.RangeValidator();
    result_.announced = file_.size;
    Record();
    pieces_.Restart(file_.size > 0 ? file_.size : -1, sameFile);
    continuing->piece = 0;
    continuing->askedFrom = -1;
    continuing->accepted = true;
    pieces_[0].active = true;
    Report();
    if (answer.acceptsRanges)
        return TrySeveral();
    return true;
}

size_t Driver::Data(Connection& connection, const char* data, size_t bytes) {
    if (!connection.accepted || connection.discard || ended_ || Stopped())
        return 0;
    Piece& piece = pieces_[connection.piece];
    size_t take = bytes;
    if (piece.end >= 0)
        take = static_cast<size_t>(
            std::clamp<std::int64_t>(piece.end - piece.next, 0, static_cast<std::int64_t>(bytes)));
    if (!part_.Write(std::string_view(data, take), piece.next)) {
        End(TransferOutcome::WriteFailed);
        return 0;
    }
    piece.next += static_cast<std::int64_t>(take);
    written_ += static_cast<std::int64_t>(take);
    lastByte_ = Clock::now();
    if (take > 0)
        Report();
    // A piece that is full ends its connection (its end may have moved
    // closer when another connection took the rest).
    return take < bytes ? 0 : bytes;
}

void Driver::Finished(Connection& connection, CURLcode code) {
    const bool wanted = !connection.discard;
    connection.discard = true;
    connection.why = FetchErrorOf(code);
    if (!wanted || ended_ || Stopped())
        return;
    Piece& piece = pieces_[connection.piece];
    if (piece.done)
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

void Driver::TryAgain(Piece& piece, const Connection& connection) {
    const auto retryAfter =
        connection.answer.Retryable() ? connection.answer.retryAfter : std::nullopt;
    // A server that refuses one more connection while others fill the file
    // wants fewer: this piece waits for a free place, and no try is lost.
    const std::size_t others = Filling(&connection);
    if (connection.busy)
        limit_.Busy(connection.epoch, static_cast<int>(others));
    if (connection.busy && others > 0) {
        piece.startAt = Clock::now() + RetryWait(1, retryAfter, t_.retry);
        return;
    }
    if (piece.next > piece.furthest) {
        piece.furthest = piece.next;
        piece.fruitless = 0;
    } else {
        ++piece.fruitless;
    }
    if (piece.fruitless >= t_.retry.fruitlessTries ||
        SilentTooLong(connection.why, Clock::now() - lastByte_, t_.retry)) {
        End(!targetChosen_ ? TransferOutcome::Refused : TransferOutcome::Incomplete);
        return;
    }
    piece.startAt = Clock::now() + RetryWait(piece.fruitless, retryAfter, t_.retry);
    if (t_.onRetry)
        t_.onRetry(piece.fruitless + 1, t_.retry.fruitlessTries);
}

std::size_t Driver::Active() const {
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const auto& c) { return !c->discard; }));
}

// The connections whose bytes go into the file, but for `except`.
std::size_t Driver::Filling(const Connection* except) const {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(), [except](const auto& c) {
            return c.get() != except && !c->discard && c->accepted;
        }));
}

void Driver::Report() {
    lastReport_ = Clock::now();
    if (t_.onProgress)
        t_.onProgress(written_, result_.announced);
}

bool Driver::Start(std::size_t index, bool probe) {
    auto connection = std::make_unique<Connection>(index);
    Piece& piece = pieces_[index];
    // A piece that starts past byte 0, or one of several, asks for its bytes
    // only, and only of the file version the first answer came from.
    std::string range;
    std::string ifRange;
    if (targetChosen_ && (piece.next > 0 || several_ || probe)) {
        range =
            std::to_string(piece.next) + "-" + (piece.end > 0 ? std::to_string(piece.end - 1) : "");
        connection->askedFrom = piece.next;
        if (!rangeGuard_.empty())
            ifRange = "If-Range: " + rangeGuard_;
    }
    connection->probe = probe;
    connection->epoch = limit_.Epoch();
    connection->request =
        engine_.Start(t_.address, range, ifRange, connection.get(), connection->epoch);
    if (!connection->request)
        return false;
    piece.active = true;
    connections_.push_back(std::move(connection));
    return true;
}

void Driver::StartDue() {
    const auto now = Clock::now();
    const std::size_t limit = several_ ? static_cast<std::size_t>(limit_.Allowed()) : 1;
    for (std::size_t i = 0; i < pieces_.size() && Active() < limit; ++i) {
        Piece& piece = pieces_[i];
        if (piece.Waiting() && piece.startAt <= now && !Start(i))
            return End(TransferOutcome::NotOpened);
    }
    // A large file from a server that does not say whether it serves ranges:
    // one range of its second half tells.
    const Piece& first = pieces_[0];
    if (!several_ && !probed_ && !probing_ && !rangesIgnored_ && limit_.Allowed() > 1 &&
        targetChosen_ && pieces_.size() == 1 && first.active &&
        result_.announced >= kSeveralConnectionsFrom && first.end == result_.announced &&
        first.Left() >= 2 * kSmallestPiece) {
        probing_ = true;
        const std::size_t probe = pieces_.SplitOffSecondHalf();
        if (!Start(probe, true)) {
            pieces_[probe].done = true;
            probing_ = false;
            probed_ = true;
        }
    }
    // Stretches waiting for their next try come first: splitting more while
    // they wait would only knock on a server that asked for fewer.
    const auto& all = pieces_.pieces();
    if (std::any_of(all.begin(), all.end(), [](const Piece& p) { return p.Waiting(); }))
        return;
    while (several_ && Active() < limit) {
        const auto split = pieces_.SplitLargest(kSmallestPiece);
        if (!split)
            break;
        if (!Start(*split))
            return End(TransferOutcome::NotOpened);
    }
}

// Removes the connections that ended or are no longer wanted; a piece is
// active while a connection fills it.
void Driver::Sweep() {
    for (const auto& connection : connections_) {
        if (connection->discard && connection->request->owner == connection.get())
            engine_.Remove(*connection->request);
    }
    std::erase_if(connections_, [](const auto& connection) { return connection->discard; });
    for (std::size_t i = 0; i < pieces_.size(); ++i)
        pieces_[i].active = false;
    for (const auto& connection : connections_)
        pieces_[connection->piece].active = true;
}

void Driver::RemoveAll() {
    for (auto& connection : connections_) {
        if (connection->request->owner == connection.get())
            engine_.Remove(*connection->request);
    }
    connections_.clear();
}

// One round between the engine's: what the ended requests left to do, the
// end, and the requests that are due.
std::optional<std::chrono::milliseconds> Driver::Step() {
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
        return std::nullopt;
    if (lastReport_ != Clock::time_point{} && Clock::now() - lastReport_ >= kSameProgressEvery)
        Report();
    if (t_.resumePart && several_ && !rangeGuard_.empty() &&
        Clock::now() - piecesRecorded_ >= kRecordPiecesEvery && !RecordPieces())
        PartFile::ForgetFor(result_.target); // a record behind the bytes is no record
    if (pieces_.AllDone()) {
        End(written_ > 0 ? TransferOutcome::Complete : TransferOutcome::Empty);
        return std::nullopt;
    }
    StartDue();
    if (ended_)
        return std::nullopt;
    return pieces_.UntilDue(kPoll);
}

TransferResult Driver::Run() {
    if (!engine_.Ready() || !Start(0))
        return {};
    if (!engine_.Run([this] { return Step(); }))
        End(TransferOutcome::Stopped);
    RemoveAll();
    return Result(part_.Close());
}

TransferResult Driver::Result(bool closed) {
    TransferResult result = result_;
    result.written = written_;
    TransferOutcome outcome = ended_.value_or(TransferOutcome::Incomplete);
    if (Stopped() && outcome != TransferOutcome::Complete)
        outcome = TransferOutcome::Stopped;
    if (outcome == TransferOutcome::Complete && !closed)
        outcome = TransferOutcome::WriteFailed;
    if (outcome == TransferOutcome::Complete) {
        if (t_.place) {
            result.target = t_.place(part_.Path(), result.target);
            if (result.target.empty())
                outcome = TransferOutcome::WriteFailed;
        } else if (!RenameReplacing(part_.Path(), result.target)) {
            outcome = TransferOutcome::WriteFailed;
        }
    }
    const bool keepOnStop = t_.keepPartOnStop || (t_.resumePart && StoppedForLater());
    bool keep =
        outcome == TransferOutcome::Stopped && keepOnStop && !rangeGuard_.empty() && written_ > 0;
    // A ".part" with gaps is kept only with the record of its pieces.
    if (keep && several_)
        keep = RecordPieces();
    else if (keep)
        PartFile::ForgetPieces(result_.target);
    if (keep) {
        part_.KeepFor(result_.target, rangeGuard_);
    } else if (result.fileCreated) {
        // The validator written while the file was filled goes with it (a
        // complete file is no ".part" to continue).
        if (t_.resumePart)
            PartFile::ForgetFor(result_.target);
        if (outcome != TransferOutcome::Complete)
            part_.Remove();
    }
    result.outcome = outcome;
    return result;
}

} // namespace

TransferResult TransferMedia(const MediaTransfer& transfer) {
    Driver driver(transfer);
    return driver.Run();
}

} // namespace tarnix
