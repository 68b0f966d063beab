/*
 * Turns a stream plan into the fetcher's per-track work lists and estimates the download's final
 * size. BuildTracks gives each track a file path in the work folder and one piece per init section
 * and fragment, pointing into the plan, and links each encrypted piece to one shared Key per key
 * address. It then refuses plans that cannot be fetched. EstimateBytes later reads the counters
 * the fetcher keeps on those same tracks to extrapolate a total.
 */
#include "core/stream/track_pieces.hpp"

#include "core/net/url.hpp"
#include "core/stream/fetcher.hpp"

namespace tarnix {

Reason PieceReason(ReasonCode code, const StreamPlace& place) {
    Reason reason;
    reason.code = code;
    reason.place = place;
    return reason;
}

Reason BuildTracks(const StreamPlan& plan, const std::string& workFolder,
                   std::vector<Track>& tracks, std::map<std::string, Key>& keys) {
    if (plan.tracks.empty()) {
        return MakeReason(ReasonCode::NoTracks);
    }
    const std::vector<std::string> names = TrackFileNames(plan);
    tracks.resize(plan.tracks.size());
    for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
        const StreamTrack& source = plan.tracks[t];
        Track& track = tracks[t];
        track.plan = &source;
        track.path = workFolder + "/" + names[t];
        // Pieces point into the plan's fragments and into `keys`, so the plan must outlive the
        // tracks; std::map keeps element addresses stable as keys are added, so earlier Key
        // pointers stay valid.
        const auto add = [&](const Fragment& fragment, int number) {
            Piece piece;
            piece.fragment = &fragment;
            piece.place = {source.kind, number};
            if (fragment.key) {
                // operator[] creates the entry on first use, so every fragment naming the same
                // address shares one Key.
                Key& key = keys[fragment.key->address];
                key.address = fragment.key->address;
                piece.key = &key;
            }
            track.pieces.push_back(std::move(piece));
        };
        if (source.init) {
            track.hasInit = true;
            // The init section takes number 0, so fragments are numbered from 1 in reasons.
            add(*source.init, 0);
        }
        for (std::size_t i = 0; i < source.fragments.size(); ++i)
            add(source.fragments[i], static_cast<int>(i + 1));
        // Checked after the pieces are added, so on this return `tracks` is already resized and
        // partly filled.
        if (source.fragments.empty()) {
            Reason reason = MakeReason(ReasonCode::NoFragments);
            reason.place.track = source.kind;
            return reason;
        }
        for (const Piece& piece : track.pieces) {
            if (!IsWebAddress(piece.fragment->address)) {
                return PieceReason(ReasonCode::NoWebAddress, piece.place);
            }
            if (piece.key && !IsWebAddress(piece.key->address)) {
                return PieceReason(ReasonCode::KeyNoWebAddress, piece.place);
            }
            const auto& range = piece.fragment->range;
            if (range && (range->offset < 0 || range->length <= 0)) {
                return PieceReason(ReasonCode::EmptyRange, piece.place);
            }
        }
    }
    return {};
}

std::int64_t EstimateBytes(const StreamPlan& plan, const std::vector<Track>& tracks) {
    struct Known {
        std::int64_t init = 0;
        std::int64_t bytes = 0;
        std::int64_t fragments = 0;
    };
    std::vector<Known> known(tracks.size());
    bool any = false;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const Track& track = tracks[t];
        Known& k = known[t];
        k.init = track.initBytes;
        k.bytes = track.fragmentBytes;
        k.fragments = track.fragmentsDone;
        // Pieces from nextWrite up to nextNew have been started but are not yet in the file; only
        // running ones whose answer announced a size join the average.
        for (std::size_t i = track.nextWrite; i < track.nextNew; ++i) {
            const Piece& piece = track.pieces[i];
            if (piece.state != Piece::State::Running || piece.announced <= 0)
                continue;
            if (track.hasInit && i == 0) {
                k.init = piece.announced;
            } else {
                k.bytes += piece.announced;
                ++k.fragments;
            }
        }
        any = any || k.fragments > 0;
    }
    if (!any)
        return plan.EstimatedBytes();
    std::int64_t total = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const Track& track = tracks[t];
        const Known& k = known[t];
        if (k.fragments > 0) {
            // Example: 3 fragments known at 1,000,000 bytes in all, 100 fragments in the track:
            // init + 333,333 * 100 = init + 33,333,300, the integer division rounding the average
            // down.
            total += k.init + k.bytes / k.fragments * track.FragmentCount();
            continue;
        }
        double seconds = 0;
        for (const Fragment& fragment : track.plan->fragments)
            seconds += fragment.seconds;
        // Without per-fragment durations the plan's whole duration is used; bandwidth times
        // seconds over 8 gives bytes, e.g. 800,000 over 60 s gives 6,000,000.
        if (seconds <= 0)
            seconds = plan.seconds;
        total +=
            static_cast<std::int64_t>(static_cast<double>(track.plan->bandwidth) * seconds / 8);
    }
    return total;
}

} // namespace tarnix
