#!/bin/sh
# The subtitle tool's benchmark (bench/subs_bench.cpp): builds it and runs it
# in a network namespace where the service host is this machine.
#
#   bench/subtitles.sh [BUILD_DIR] [benchmark options...]
#
# Needs root. BUILD_DIR (default build) is configured with
# -DTARNIX_BUILD_BENCH=ON when it is not yet.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
[ $# -gt 0 ] && shift
cmake -S "$root" -B "$build" -DTARNIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarnix_subs_bench tarnixsubs -- --no-print-directory >/dev/null
exec "$root/tests/e2e/netns_run.sh" "$(cd "$build" && pwd)/bin/tarnix_subs_bench" "$@"
