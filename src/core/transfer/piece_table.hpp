// Which stretches of the file are done, being filled or waiting, and how a
// stretch is split so that another connection can fill half of it.
#pragma once

#include "core/transfer/piece_record.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnix {

// One stretch [next, end) of the file that one connection at a time fills.
struct Piece {
    using Clock = std::chrono::steady_clock;

    std::int64_t start = 0; // where the piece began: [start, next) is written
    std::int64_t next = 0;
    std::int64_t end = -1;     // -1: up to the end of the answer (size unknown)
    std::int64_t furthest = 0; // how far any try of this piece came: new bytes go past it
    int fruitless = 0;         // tries in a row that brought no new byte
    Clock::time_point startAt{};
    bool active = false; // a connection is filling it
    bool done = false;   // filled, or given up (handed to another piece)

    std::int64_t Left() const { return end < 0 ? -1 : end - next; }
    bool Waiting() const { return !done && !active; }
};

class PieceTable {
  public:
    PieceTable() { pieces_.emplace_back(); }

    Piece& operator[](std::size_t index) { return pieces_[index]; }
    const Piece& operator[](std::size_t index) const { return pieces_[index]; }
    std::size_t size() const { return pieces_.size(); }
    const std::vector<Piece>& pieces() const { return pieces_; }

    bool AllDone() const;

    // The file begins anew as one piece of `end` bytes (-1: unknown). With
    // `sameFile`, bytes count as new only past where the first piece came.
    void Restart(std::int64_t end, bool sameFile);

    // The file of `size` bytes continues with `written` in place: those
    // stretches are done, every gap between them waits for a connection.
    void ResumeFrom(std::int64_t size, const std::vector<ByteRange>& written);

    // The stretches written so far, over every piece.
    std::vector<ByteRange> Written() const;
    std::int64_t WrittenBytes() const;

    // The second half of the largest stretch still being filled (at least
    // twice `smallest` long) as a piece of its own; its index.
    std::optional<std::size_t> SplitLargest(std::int64_t smallest);

    // The second half of the first piece as a piece of its own, for a probe
    // of whether the server serves ranges at all; its index.
    std::size_t SplitOffSecondHalf();

    // How long until the next waiting piece is due, at most `longest`.
    std::chrono::milliseconds UntilDue(std::chrono::milliseconds longest) const;

  private:
    std::vector<Piece> pieces_;
};

} // namespace tarnix
