/*
 * Downloads every track of a stream plan at the same time over one request engine, and writes each
 * track's pieces in order into its own file. Fetcher is the engine's handler: StartDue launches
 * key and piece requests within the connection limit, Accept checks each answer's headers, Data
 * and Take put the body bytes straight into the file or into memory, and Finished either marks a
 * piece Held and flushes its track or schedules a retry. Encrypted pieces wait in memory until
 * their shared key is Ready. The first failure is kept in reason_; after it no request starts,
 * Abandoned reports true and Run removes the track files.
 */
#include "core/stream/fetcher.hpp"

#include "core/net/request_engine.hpp"
#include "core/net/url.hpp"
#include "core/platform/crypto.hpp"
#include "core/platform/files.hpp"
#include "core/stream/track_pieces.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace tarnix {
namespace {

using Clock = std::chrono::steady_clock;

// The retry waits are looked at this often.
constexpr std::chrono::milliseconds kPoll{100};
// Progress is reported at most this often, except for the last report, which always goes out.
constexpr auto kProgressEvery = std::chrono::milliseconds(50);
// Unchanged figures are said again this often: a front end that let the
// last change pass by unshown shows it while a fragment is waited for.
constexpr auto kSameProgressEvery = std::chrono::seconds(1);
// Caps both the connection limit and the number of Job slots FreeJob creates.
constexpr int kMostConnections = 16;
// A key answer longer than this is no key; the rest is not read.
constexpr std::size_t kKeyBodyLimit = 64;

// A piece that failed for the last time, with what its last try said.
template <typename Try>
Reason PieceReason(ReasonCode code, const StreamPlace& place, const Try& job) {
    // Starts from the plain reason for the place, then adds the last try's fetch error and status.
    Reason reason = PieceReason(code, place);
    reason.fetch = job.why;
    reason.status = job.status;
    return reason;
}

// One request under way and what it is fetching.
struct Job {
    // The engine hands this Job back as the request's owner in each callback.
    EngineRequest* request = nullptr;
    // Set by a successful Launch and cleared by Finished; FreeJob reuses only jobs that are not
    // busy.
    bool busy = false;
    // A piece try sets track and piece with key null; a key try sets key with track null.
    Track* track = nullptr;
    std::size_t piece = 0;
    Key* key = nullptr;
    // The connection limit's epoch when the try began; Retry passes it to limit_.Busy.
    int epoch = 0;
    MediaAnswer answer;
    bool answered = false;
    bool accepted = false;             // the answer is the bytes wanted
    std::int64_t skip = 0;             // leading bytes to drop (a whole file for a range)
    std::int64_t want = -1;            // bytes of the body wanted, -1: all
    std::int64_t got = 0;              // bytes of the body taken
    bool cut = false;                  // all wanted bytes came; the rest was refused
    bool failedTry = false;            // worth another try
    bool fatal = false;                // ends the whole download
    FetchError why = FetchError::None; // what went wrong with this try
    long status = 0;                   // the answer's status, when it said
};

// The engine's setup from the options, with the browser user agent as the default.
RequestSetup SetupOf(const StreamFetchOptions& options) {
    RequestSetup setup;
    setup.limits = options.limits;
    setup.request = options.request;
    setup.defaultUserAgent = std::string(kBrowserUserAgent);
    setup.bufferBytes = 256 * 1024;
    return setup;
}

class Fetcher : public RequestHandler {
  public:
    Fetcher(const StreamPlan& plan, const StreamFetchOptions& options)
        : plan_(plan), o_(options), limit_(options.connections, kMostConnections),
          engine_(SetupOf(options), *this, options.stopFlag) {}

    // On Run's own paths every fd is already -1 by the time it returns, so this only closes files
    // when Run did not finish.
    ~Fetcher() override {
        for (Track& track : tracks_) {
            if (track.fd >= 0)
                CloseFile(track.fd);
        }
    }

    StreamFetchResult Run();

    // While ending, the answer is refused without being recorded; otherwise Accept decides whether
    // the body is wanted.
    bool OnAnswer(EngineRequest& request) override {
        Job& job = *static_cast<Job*>(request.owner);
        if (Ending())
            return false;
        job.answer = request.answer;
        job.answered = true;
        return Accept(job);
    }
    std::size_t OnBody(EngineRequest& request, std::string_view bytes) override {
        return Data(*static_cast<Job*>(request.owner), bytes.data(), bytes.size());
    }
    void OnEnded(EngineRequest& request, CURLcode code) override {
        Finished(*static_cast<Job*>(request.owner), code);
    }
    // Once the download has failed, every request is reported as abandoned.
    bool Abandoned(const EngineRequest& request) const override {
        (void)request;
        return failed_;
    }

  private:
    bool Stopped() const { return o_.stopFlag && o_.stopFlag->load() != 0; }
    bool Ending() const { return failed_ || Stopped(); }
    // Only the first reason is kept; later failures, often caused by the first, are dropped.
    void Fail(Reason reason) {
        if (!failed_) {
            failed_ = true;
            reason_ = std::move(reason);
        }
    }

    bool Prepare();
    bool OpenFiles();
    size_t Data(Job& job, const char* data, size_t bytes);
    bool Accept(Job& job);
    void Take(Job& job, Piece& piece, std::string_view bytes);
    bool WriteAt(Track& track, std::string_view bytes, std::int64_t offset);
    void Finished(Job& job, CURLcode code);
    void KeyFinished(Job& job, bool success);
    void PieceFinished(Job& job, bool success);
    void Retry(int& failures, Clock::time_point& startAt, const Job& job, const StreamPlace& place);
    void Flush(Track& track);
    void WriteNext(Track& track);
    void StartDue();
    Job* FreeJob();
    void Launch(Job& job, const std::string& address, const std::optional<ByteRange>& range);
    void StartPiece(Track& track, std::size_t index);
    void StartKey(Key& key);
    std::size_t Busy() const;
    int Served() const;
    std::chrono::milliseconds UntilDue() const;
    void Report(bool last);
    void RemoveFiles();

    const StreamPlan& plan_;
    const StreamFetchOptions& o_;
    ConnectionLimit limit_;
    RequestEngine engine_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<Track> tracks_;
    std::map<std::string, Key> keys_;
    std::size_t memory_ = 0; // bytes held in memory over all pieces
    bool failed_ = false;
    Reason reason_;
    std::int64_t receivedDone_ = 0; // bytes of the pieces done
    std::int64_t inFlight_ = 0;     // bytes of the tries under way
    std::int64_t reportedBytes_ = 0;
    std::int64_t reportedTotal_ = 0;
    Clock::time_point lastReport_{};
    Clock::time_point lastByte_ = Clock::now(); // when the server last sent any
};

bool Fetcher::Prepare() {
    Reason reason = BuildTracks(plan_, o_.workFolder, tracks_, keys_);
    if (reason.Empty())
        return true;
    Fail(std::move(reason));
    return false;
}

// The first track whose file cannot be opened ends the run; tracks opened before it still have an
// fd, so RemoveFiles in Run closes and removes them.
bool Fetcher::OpenFiles() {
    for (Track& track : tracks_) {
        track.fd = OpenFileForWriting(track.path, FileStart::Empty);
        if (track.fd < 0) {
            Fail(MakeReason(ReasonCode::TrackNotCreated, track.path));
            return false;
        }
    }
    return true;
}

// Only files that are still open are removed, so a track whose file was never opened is left
// alone.
void Fetcher::RemoveFiles() {
    for (Track& track : tracks_) {
        if (track.fd >= 0) {
            CloseFile(track.fd);
            track.fd = -1;
            RemoveQuietly(track.path);
        }
    }
}

// Decides from the final answer's headers whether its body is what was asked
// for.
bool Fetcher::Accept(Job& job) {
    const MediaAnswer& answer = job.answer;
    const long status = answer.status;
    // A busy answer is worth another try; Retry may also use its Retry-After.
    if (answer.Retryable()) {
        job.failedTry = true;
        job.why = FetchError::Busy;
        job.status = status;
        return false;
    }
    // Any other status outside 2xx is fatal: the download ends without further tries.
    if (status < 200 || status >= 300) {
        job.fatal = true;
        job.why = FetchError::Refused;
        job.status = status;
        return false;
    }
    if (answer.Empty()) {
        job.failedTry = true;
        job.why = FetchError::NoData;
        return false;
    }
    // A key needs no range checks; its size is checked as it arrives and when it ends.
    if (job.key) {
        job.accepted = true;
        return true;
    }
    const std::optional<ByteRange>& range = job.track->pieces[job.piece].fragment->range;
    // Example: range offset 1000, length 500 needs the answer to cover exactly bytes 1000–1499.
    if (range && status == 206) {
        // Exactly the bytes asked for, nothing else.
        const bool fits = answer.range && answer.range->first == range->offset &&
                          answer.range->last == range->offset + range->length - 1;
        if (!fits) {
            job.failedTry = true;
            job.why = FetchError::WrongRange;
            return false;
        }
        job.want = range->length;
    } else if (range) {
        // The whole file: only the range is kept.
        if (answer.length && *answer.length < range->offset + range->length) {
            job.failedTry = true;
            job.why = FetchError::ShortFile;
            return false;
        }
        job.skip = range->offset;
        job.want = range->length;
    }
    // With no range, the announced length (or 0 when unknown) is what is expected.
    const std::int64_t expected = job.want >= 0 ? job.want : answer.length.value_or(0);
    Piece& piece = job.track->pieces[job.piece];
    piece.announced = expected;
    // Memory is reserved only once and never beyond 64 MiB, however large the announced size.
    if (expected > 0 && piece.held.empty())
        piece.held.reserve(static_cast<std::size_t>(
            std::min<std::int64_t>(expected, std::int64_t{64} * 1024 * 1024)));
    job.accepted = true;
    return true;
}

size_t Fetcher::Data(Job& job, const char* data, size_t bytes) {
    if (!job.accepted || Ending())
        return 0;
    // lastByte_ feeds the silence check in Retry.
    if (bytes > 0)
        lastByte_ = Clock::now();
    std::string_view rest(data, bytes);
    if (job.key) {
        // A body longer than kKeyBodyLimit bytes is not a key, and the whole download ends.
        if (job.key->body.size() + rest.size() > kKeyBodyLimit) {
            Fail(MakeReason(ReasonCode::KeyNotSixteenBytes));
            return 0;
        }
        job.key->body.append(rest);
        return bytes;
    }
    // A skip can span several chunks. Example: with skip 1000 and a 600-byte chunk, all 600 bytes
    // are dropped and 400 remain to skip.
    const auto skipped = static_cast<std::size_t>(
        std::min<std::int64_t>(job.skip, static_cast<std::int64_t>(rest.size())));
    rest.remove_prefix(skipped);
    job.skip -= static_cast<std::int64_t>(skipped);
    // Bytes past `want` are cut off, and `cut` marks that the range is complete.
    if (job.want >= 0) {
        const std::int64_t left = job.want - job.got;
        if (static_cast<std::int64_t>(rest.size()) > left) {
            rest = rest.substr(0, static_cast<std::size_t>(left));
            job.cut = true;
        }
    }
    Take(job, job.track->pieces[job.piece], rest);
    if (failed_)
        return 0;
    // The bytes past the range of a whole-file answer are not read.
    return job.cut ? 0 : bytes;
}

// Puts a try's bytes in place: straight into the file when the piece is the
// next one its track writes (and needs no decryption), else into memory.
void Fetcher::Take(Job& job, Piece& piece, std::string_view bytes) {
    Track& track = *job.track;
    job.got += static_cast<std::int64_t>(bytes.size());
    piece.received += static_cast<std::int64_t>(bytes.size());
    inFlight_ += static_cast<std::int64_t>(bytes.size());
    // Encrypted pieces are always held in memory, because they are decrypted whole in WriteNext.
    const bool head = track.nextWrite == job.piece && !piece.key;
    if (!head) {
        piece.held.append(bytes);
        memory_ += bytes.size();
        return;
    }
    // Bytes held from before this piece became next in line are written first, so the file stays
    // in order at written + inFile.
    if (!piece.held.empty()) {
        if (!WriteAt(track, piece.held, track.written + piece.inFile))
            return;
        piece.inFile += static_cast<std::int64_t>(piece.held.size());
        memory_ -= piece.held.size();
        std::string().swap(piece.held);
    }
    if (!WriteAt(track, bytes, track.written + piece.inFile))
        return;
    piece.inFile += static_cast<std::int64_t>(bytes.size());
}

bool Fetcher::WriteAt(Track& track, std::string_view bytes, std::int64_t offset) {
    if (tarnix::WriteAt(track.fd, bytes, offset))
        return true;
    Fail(MakeReason(ReasonCode::TrackNotWritten, track.path));
    return false;
}

void Fetcher::Finished(Job& job, CURLcode code) {
    job.busy = false;
    if (Ending())
        return;
    // A ranged try must end with exactly `want` bytes; an unranged try is whole whenever it ends.
    const bool whole = job.want < 0 || job.got == job.want;
    const bool success =
        job.accepted && !job.failedTry && !job.fatal && (code == CURLE_OK || job.cut) && whole;
    // A transfer that ended normally but was not accepted or not whole is called EndedEarly.
    if (!success && job.why == FetchError::None)
        job.why = code == CURLE_OK ? FetchError::EndedEarly : FetchErrorOf(code);
    if (job.key)
        KeyFinished(job, success);
    else
        PieceFinished(job, success);
}

void Fetcher::KeyFinished(Job& job, bool success) {
    Key& key = *job.key;
    if (success) {
        // A key body whose size does not match key.bytes is not a usable key; there is no retry.
        if (key.body.size() != key.bytes.size()) {
            Fail(MakeReason(ReasonCode::KeyNotSixteenBytes));
            return;
        }
        std::copy(key.body.begin(), key.body.end(), key.bytes.begin());
        key.state = Key::State::Ready;
        // Any track may have pieces waiting on this key, so every track is flushed.
        for (Track& track : tracks_)
            Flush(track);
        return;
    }
    key.body.clear();
    if (job.fatal) {
        Fail(PieceReason(ReasonCode::FragmentFailed, kKeyPlace, job));
        return;
    }
    key.state = Key::State::Waiting;
    Retry(key.failures, key.startAt, job, kKeyPlace);
}

void Fetcher::PieceFinished(Job& job, bool success) {
    Track& track = *job.track;
    Piece& piece = track.pieces[job.piece];
    // This try's bytes stop counting as in flight; on success they move to receivedDone_.
    inFlight_ -= piece.received;
    if (success) {
        receivedDone_ += piece.received;
        // The init piece of a track with an init segment is counted apart from its fragments.
        if (track.hasInit && job.piece == 0) {
            track.initBytes = piece.received;
        } else {
            track.fragmentBytes += piece.received;
            ++track.fragmentsDone;
        }
        piece.received = 0;
        piece.failures = 0;
        piece.state = Piece::State::Held;
        Flush(track);
        return;
    }
    // The try's bytes go; the next try fetches the piece whole.
    piece.received = 0;
    memory_ -= piece.held.size();
    std::string().swap(piece.held);
    // Bytes already streamed into the file for this piece lie past track.written, so the file is
    // cut back to written.
    if (piece.inFile > 0) {
        piece.inFile = 0;
        if (!ResizeFile(track.fd, track.written)) {
            Fail(MakeReason(ReasonCode::TrackNotWritten, track.path));
            return;
        }
    }
    if (job.fatal) {
        Fail(PieceReason(ReasonCode::FragmentFailed, piece.place, job));
        return;
    }
    piece.state = Piece::State::Waiting;
    Retry(piece.failures, piece.startAt, job, piece.place);
}

// Schedules the next try of a piece or a key after a failed one, or ends the
// download when the tries are used up. A busy server gets fewer connections.
void Fetcher::Retry(int& failures, Clock::time_point& startAt, const Job& job,
                    const StreamPlace& place) {
    const long status = job.answered ? job.answer.status : 0;
    // A 429 or 503 answer lowers the connection limit, based on how many requests are being
    // served.
    if (status == 429 || status == 503)
        limit_.Busy(job.epoch, Served());
    ++failures;
    // The download ends when the try count reaches fruitlessTries or the server has been silent
    // too long.
    if (failures >= o_.retry.fruitlessTries ||
        SilentTooLong(job.why, Clock::now() - lastByte_, o_.retry)) {
        Fail(PieceReason(ReasonCode::FragmentFailed, place, job));
        return;
    }
    // Retry-After is honoured only for answers that were themselves retryable.
    const auto retryAfter = job.answer.Retryable() ? job.answer.retryAfter : std::nullopt;
    startAt = Clock::now() + RetryWait(failures, retryAfter, o_.retry);
    // Reports the number of the coming try. Example: after the first failure this is try 2 of
    // fruitlessTries.
    if (o_.onRetry)
        o_.onRetry(failures + 1, o_.retry.fruitlessTries);
}

// Writes the pieces that are next in line, decrypted where they need it.
void Fetcher::Flush(Track& track) {
    const std::int64_t before = track.written;
    WriteNext(track);
    // onWritten gets the track's index and its new written size, only when the size grew.
    if (o_.onWritten && !failed_ && track.written != before)
        o_.onWritten(static_cast<std::size_t>(&track - tracks_.data()), track.written);
}

void Fetcher::WriteNext(Track& track) {
    while (!track.Done() && !failed_) {
        Piece& piece = track.pieces[track.nextWrite];
        // Pieces are written strictly in order, so one piece not yet Held stops the track.
        if (piece.state != Piece::State::Held)
            return;
        if (piece.key) {
            if (piece.key->state != Key::State::Ready)
                return;
            const auto plain =
                DecryptAes128Cbc(piece.key->bytes, piece.fragment->key->iv, piece.held);
            if (!plain) {
                Fail(PieceReason(ReasonCode::NotDecrypted, piece.place));
                return;
            }
            if (!WriteAt(track, *plain, track.written))
                return;
            track.written += static_cast<std::int64_t>(plain->size());
        } else {
            // Any part already in the file (inFile) is kept; only the held rest is appended after
            // it.
            if (!piece.held.empty() && !WriteAt(track, piece.held, track.written + piece.inFile))
                return;
            track.written += piece.inFile + static_cast<std::int64_t>(piece.held.size());
        }
        memory_ -= piece.held.size();
        std::string().swap(piece.held);
        piece.inFile = 0;
        piece.state = Piece::State::Written;
        ++track.nextWrite;
    }
}

std::size_t Fetcher::Busy() const {
    return static_cast<std::size_t>(
        std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->busy; }));
}

// The requests under way whose bodies are coming.
int Fetcher::Served() const {
    // Counts only accepted tries, meaning those whose bodies are coming.
    return static_cast<int>(std::count_if(
        jobs_.begin(), jobs_.end(), [](const auto& job) { return job->busy && job->accepted; }));
}

Job* Fetcher::FreeJob() {
    for (auto& job : jobs_) {
        if (!job->busy)
            return job.get();
    }
    // At most kMostConnections jobs exist; nullptr means there is no slot for now.
    if (jobs_.size() >= static_cast<std::size_t>(kMostConnections))
        return nullptr;
    jobs_.push_back(std::make_unique<Job>());
    return jobs_.back().get();
}

void Fetcher::Launch(Job& job, const std::string& address, const std::optional<ByteRange>& range) {
    // Every try starts with clean per-try state, so nothing from the job's last use leaks in.
    job.answer = MediaAnswer{};
    job.answered = job.accepted = job.cut = job.failedTry = job.fatal = false;
    job.skip = job.got = 0;
    job.want = -1;
    job.why = FetchError::None;
    job.status = 0;
    job.epoch = limit_.Epoch();
    // Example: offset 1000, length 500 gives the range "1000-1499"; no range gives empty text.
    const std::string rangeText = range ? std::to_string(range->offset) + "-" +
                                              std::to_string(range->offset + range->length - 1)
                                        : std::string();
    job.request = engine_.Start(address, rangeText, {}, &job, job.epoch);
    if (!job.request) {
        Fail(MakeReason(ReasonCode::CannotStartRequest));
        return;
    }
    job.busy = true;
}

void Fetcher::StartPiece(Track& track, std::size_t index) {
    Piece& piece = track.pieces[index];
    Job* job = FreeJob();
    if (!job)
        return;
    job->track = &track;
    job->piece = index;
    job->key = nullptr;
    piece.state = Piece::State::Running;
    Launch(*job, piece.fragment->address, piece.fragment->range);
}

void Fetcher::StartKey(Key& key) {
    Job* job = FreeJob();
    if (!job)
        return;
    job->track = nullptr;
    job->key = &key;
    key.state = Key::State::Running;
    key.body.clear();
    Launch(*job, key.address, std::nullopt);
}

void Fetcher::StartDue() {
    const auto now = Clock::now();
    const auto room = [this] {
        return !failed_ && Busy() < static_cast<std::size_t>(limit_.Allowed());
    };
    // Keys whose retry is due, then pieces whose retry is due: they were
    // under way before and hold up their tracks.
    for (auto& [address, key] : keys_) {
        if (room() && key.state == Key::State::Waiting && key.startAt <= now)
            StartKey(key);
    }
    for (Track& track : tracks_) {
        for (std::size_t i = track.nextWrite; i < track.nextNew && room(); ++i) {
            Piece& piece = track.pieces[i];
            if (piece.state == Piece::State::Waiting && piece.startAt <= now)
                StartPiece(track, i);
        }
    }
    // New pieces: the track furthest behind first, so that the tracks keep
    // pace; past the memory cap only the piece a track writes next.
    while (room()) {
        Track* best = nullptr;
        // 2 is above any share, because a track with pieces left has nextNew/size below 1.
        double bestShare = 2;
        for (Track& track : tracks_) {
            if (track.nextNew >= track.pieces.size())
                continue;
            const bool head = track.nextNew == track.nextWrite;
            if (!head && memory_ >= o_.memoryCap)
                continue;
            // Example: track A at 3 of 10 (0.3) and track B at 5 of 20 (0.25) picks B.
            const double share =
                static_cast<double>(track.nextNew) / static_cast<double>(track.pieces.size());
            if (share < bestShare) {
                bestShare = share;
                best = &track;
            }
        }
        if (!best)
            return;
        Piece& piece = best->pieces[best->nextNew];
        // A new piece under an unasked key starts the key first; the loop then looks again, this
        // time with the key Running.
        if (piece.key && piece.key->state == Key::State::Unasked) {
            StartKey(*piece.key);
            continue;
        }
        StartPiece(*best, best->nextNew);
        ++best->nextNew;
    }
}

std::chrono::milliseconds Fetcher::UntilDue() const {
    // The engine waits no longer than kPoll, or until the earliest due retry, and never less than
    // zero.
    auto wait = kPoll;
    const auto now = Clock::now();
    const auto until = [&](Clock::time_point at) {
        wait = std::min(wait,
                        std::max(std::chrono::milliseconds(0),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(at - now)));
    };
    for (const auto& [address, key] : keys_) {
        if (key.state == Key::State::Waiting)
            until(key.startAt);
    }
    for (const Track& track : tracks_) {
        for (std::size_t i = track.nextWrite; i < track.nextNew; ++i) {
            if (track.pieces[i].state == Piece::State::Waiting)
                until(track.pieces[i].startAt);
        }
    }
    return wait;
}

void Fetcher::Report(bool last) {
    if (!o_.onProgress)
        return;
    const auto now = Clock::now();
    if (!last && now - lastReport_ < kProgressEvery)
        return;
    // Failed tries take their bytes back out of inFlight_, so the reported figure is held from
    // going backwards.
    const std::int64_t bytes = std::max(reportedBytes_, receivedDone_ + inFlight_);
    // The total never shrinks and is never below the bytes reported.
    const std::int64_t total = std::max({reportedTotal_, EstimateBytes(plan_, tracks_), bytes});
    if (!last && bytes == reportedBytes_ && total == reportedTotal_ &&
        now - lastReport_ < kSameProgressEvery)
        return;
    lastReport_ = now;
    reportedBytes_ = bytes;
    reportedTotal_ = total;
    o_.onProgress(bytes, total);
}

StreamFetchResult Fetcher::Run() {
    StreamFetchResult result;
    // A failure before the loop still enters engine_.Run, whose first callback round ends it at
    // once.
    if (!engine_.Ready())
        Fail(MakeReason(ReasonCode::CannotStartRequest));
    if (!failed_ && Prepare())
        OpenFiles();
    const auto allDone = [this] {
        return std::all_of(tracks_.begin(), tracks_.end(),
                           [](const Track& track) { return track.Done(); });
    };
    // The first round skips the progress report; later rounds report before starting due work.
    bool first = true;
    // Returning nullopt ends the engine loop; otherwise the value is how long it may wait.
    engine_.Run([&]() -> std::optional<std::chrono::milliseconds> {
        if (!first)
            Report(false);
        first = false;
        if (failed_)
            return std::nullopt;
        StartDue();
        if (failed_ || allDone())
            return std::nullopt;
        return UntilDue();
    });
    // After the loop no request is running, so every job is marked idle.
    for (auto& job : jobs_)
        job->busy = false;
    result.connections = limit_.Allowed();
    if (!failed_ && !Stopped()) {
        for (Track& track : tracks_) {
            // Even a failed close leaves fd at -1, so the files are removed below by path.
            if (!CloseFile(track.fd))
                Fail(MakeReason(ReasonCode::TrackNotWritten, track.path));
            track.fd = -1;
        }
        if (!failed_) {
            Report(true);
            result.outcome = StreamFetchOutcome::Complete;
            for (const Track& track : tracks_) {
                result.tracks.push_back(
                    {track.plan->kind, track.plan->container, track.path, track.written});
                result.bytes += track.written;
            }
            return result;
        }
        // RemoveFiles would skip these closed files, so they are removed here directly.
        for (Track& track : tracks_)
            RemoveQuietly(track.path);
    }
    RemoveFiles();
    // Without a failure, the loop ended because of Stop.
    if (!failed_) {
        result.outcome = StreamFetchOutcome::Stopped;
        return result;
    }
    result.outcome = StreamFetchOutcome::Failed;
    result.reason = reason_;
    return result;
}

} // namespace

// Names each track's work file by kind and container. Example: audio "aac", video "ts", audio
// "m4a" give "audio.aac", "video.ts", "audio-2.bin".
std::vector<std::string> TrackFileNames(const StreamPlan& plan) {
    std::vector<std::string> names;
    std::unordered_map<std::string, int> seen;
    for (const StreamTrack& track : plan.tracks) {
        // Every kind other than audio is named "video".
        const std::string stem = track.kind == TrackKind::Audio ? "audio" : "video";
        const int count = ++seen[stem];
        std::string extension = "bin";
        if (track.container == "ts" || track.container == "mp4" || track.container == "aac")
            extension = track.container;
        names.push_back(stem + (count > 1 ? "-" + std::to_string(count) : "") + "." + extension);
    }
    return names;
}

// The Fetcher lives only for this call, and so do its jobs, keys and the files it has open.
StreamFetchResult FetchStream(const StreamPlan& plan, const StreamFetchOptions& options) {
    Fetcher fetcher(plan, options);
    return fetcher.Run();
}

} // namespace tarnix
