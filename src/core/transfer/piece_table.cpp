/*
 * Keeps one file's pieces in a vector ordered by creation, not by offset, because split pieces are
 * appended at its end. The constructor, Restart and ResumeFrom each leave at least one piece, and
 * nothing removes a single piece, which the calls to front() rely on.
 */
#include "core/transfer/piece_table.hpp"

#include <algorithm>

namespace tarnix {

bool PieceTable::AllDone() const {
    return std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.done; });
}

void PieceTable::Restart(std::int64_t end, bool sameFile) {
    Piece fresh;
    fresh.end = end;
    if (sameFile) {
        fresh.furthest = pieces_.front().furthest;
        fresh.fruitless = pieces_.front().fruitless;
    }
    pieces_.assign(1, fresh);
}

void PieceTable::ResumeFrom(std::int64_t size, const std::vector<ByteRange>& written) {
    pieces_.clear();
    std::int64_t at = 0;
    auto add = [this](std::int64_t begin, std::int64_t end, bool done) {
        Piece piece;
        piece.start = begin;
        piece.next = piece.furthest = done ? end : begin;
        piece.end = end;
        piece.done = done;
        pieces_.push_back(piece);
    };
    // This expects sorted, separate ranges, as ParsePieceRecord returns them. Example: size 100
    // with {10,30},{50,100} gives waiting [0,10), done [10,30), waiting [30,50) and done [50,100).
    for (const ByteRange& range : written) {
        if (range.begin > at)
            add(at, range.begin, false);
        add(range.begin, range.end, true);
        at = range.end;
    }
    // The empty check keeps one piece even for size 0 with nothing written.
    if (at < size || pieces_.empty())
        add(at, size, false);
}

std::vector<ByteRange> PieceTable::Written() const {
    std::vector<ByteRange> written;
    for (const Piece& piece : pieces_) {
        if (piece.next > piece.start)
            written.push_back({piece.start, piece.next});
    }
    return written;
}

std::int64_t PieceTable::WrittenBytes() const {
    std::int64_t bytes = 0;
    for (const Piece& piece : pieces_)
        bytes += piece.next - piece.start;
    return bytes;
}

std::optional<std::size_t> PieceTable::SplitLargest(std::int64_t smallest) {
    std::optional<std::size_t> largest;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        // With a nonnegative `smallest`, a piece of unknown end (Left() of -1) never qualifies. On
        // a tie, the first piece found stays chosen.
        if (piece.active && !piece.done && piece.Left() >= 2 * smallest &&
            (!largest || piece.Left() > pieces_[*largest].Left()))
            largest = i;
    }
    if (!largest)
        return std::nullopt;
    Piece& old = pieces_[*largest];
    Piece split;
    // Example: next 100 and end 301 leave 201 bytes, so the split starts at 200. The old piece
    // keeps [100,200) and the new one takes [200,301). Its default startAt has passed, so it is
    // due at once.
    split.start = split.next = old.next + old.Left() / 2;
    split.end = old.end;
    split.furthest = split.next;
    old.end = split.next;
    pieces_.push_back(split);
    return pieces_.size() - 1;
}

std::size_t PieceTable::SplitOffSecondHalf() {
    Piece& first = pieces_.front();
    Piece probe;
    probe.start = probe.next = first.next + first.Left() / 2;
    // Unlike SplitLargest, this keeps the first piece's end, so the first piece still covers the
    // probe's half.
    probe.end = first.end;
    probe.furthest = probe.next;
    pieces_.push_back(probe);
    return pieces_.size() - 1;
}

std::chrono::milliseconds PieceTable::UntilDue(std::chrono::milliseconds longest) const {
    using std::chrono::milliseconds;
    auto wait = longest;
    const auto now = Piece::Clock::now();
    for (const Piece& piece : pieces_) {
        if (piece.Waiting())
            wait = std::min(
                wait, std::max(milliseconds(0),
                               std::chrono::duration_cast<milliseconds>(piece.startAt - now)));
    }
    return wait;
}

} // namespace tarnix
