// A stream plan as the fragment fetcher works through it: each track's pieces
// (its init section and fragments) with their state, the keys they share, and
// the size the whole is estimated at from what has arrived.
#pragma once

#include "core/media/reason.hpp"
#include "core/media/stream_plan.hpp"
#include "core/platform/crypto.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarnix {

// A 16-byte key, fetched once for every fragment that names its address.
struct Key {
    enum class State { Unasked, Running, Waiting, Ready };
    std::string address;
    State state = State::Unasked;
    int failures = 0;
    std::chrono::steady_clock::time_point startAt{};
    std::string body;
    Aes128Key bytes{};
};

// The init section or one fragment of a track.
struct Piece {
    enum class State { Waiting, Running, Held, Written };
    const Fragment* fragment = nullptr;
    StreamPlace place; // which fragment of which track
    Key* key = nullptr;
    State state = State::Waiting;
    int failures = 0; // failed tries in a row
    std::chrono::steady_clock::time_point startAt{};
    std::string held;        // bytes waiting in memory for their turn (or their key)
    std::int64_t inFile = 0; // bytes of this try written straight into the file
    std::int64_t received = 0;
    std::int64_t announced = 0; // its size as its answer gave it, 0 while unknown
};

struct Track {
    const StreamTrack* plan = nullptr;
    std::string path;
    int fd = -1;
    std::vector<Piece> pieces; // the init section first
    bool hasInit = false;
    std::size_t nextNew = 0;        // the first piece never started
    std::size_t nextWrite = 0;      // the first piece not yet in the file
    std::int64_t written = 0;       // bytes in the file
    std::int64_t fragmentBytes = 0; // received, over the fragments done
    std::int64_t fragmentsDone = 0;
    std::int64_t initBytes = 0;

    bool Done() const { return nextWrite == pieces.size(); }
    std::int64_t FragmentCount() const {
        return static_cast<std::int64_t>(pieces.size()) - (hasInit ? 1 : 0);
    }
};

// A key's place in a reason: "a key of the stream".
inline constexpr StreamPlace kKeyPlace{TrackKind::Muxed, -1};

// A reason about one piece.
Reason PieceReason(ReasonCode code, const StreamPlace& place);

// The tracks of `plan`, each with its pieces in play order (the init section
// first) and its file in `workFolder` (TrackFileNames), and the keys the
// pieces name, one per address. Why the plan cannot be fetched (no tracks, a
// track without fragments, an address that is not http or https, an empty
// byte range); empty when it can.
Reason BuildTracks(const StreamPlan& plan, const std::string& workFolder,
                   std::vector<Track>& tracks, std::map<std::string, Key>& keys);

// The whole size: per track, the average fragment size known (those done,
// and those under way whose answers announced their size) times the
// fragments; a track with none known yet counts its announced bandwidth;
// before any size is known at all, the plan's own estimate.
std::int64_t EstimateBytes(const StreamPlan& plan, const std::vector<Track>& tracks);

} // namespace tarnix
