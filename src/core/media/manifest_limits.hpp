// The caps every reader of stream manifests keeps, so that a hostile or
// broken manifest cannot make Tarnix read or hold without end.
#pragma once

#include <cstddef>

namespace tarnix {

inline constexpr std::size_t kManifestMaxBytes = std::size_t{16} * 1024 * 1024;
// A playlist line: addresses with long tokens run to a few KiB.
inline constexpr std::size_t kManifestMaxLineBytes = std::size_t{64} * 1024;
// Fragments of one track (two days of two-second fragments is ~86400).
inline constexpr std::size_t kManifestMaxFragments = 100000;

} // namespace tarnix
