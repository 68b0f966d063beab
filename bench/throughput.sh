#!/bin/sh
# Download throughput of tarnixget against curl on loopback: a 1 GiB file from
# the fake sites server, fetched by each in alternation, several runs. Prints
# the median throughput of each, their ratio and the peak resident memory.
#
#   bench/throughput.sh [BUILD_DIR] [RUNS]
#
# Needs root (a network namespace maps the site names to 127.0.0.1).
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-5}"
command -v /usr/bin/time >/dev/null 2>&1 || apt-get install -y -qq time >/dev/null
command -v curl >/dev/null 2>&1 || apt-get install -y -qq curl >/dev/null

exec "$root/tests/e2e/netns_run.sh" sh -eu ${BENCH_TRACE:+-x} -c '
build="$1"; runs="$2"
work="$(mktemp -d /dev/shm/tarnix-bench-XXXXXX)"
trap "kill \$server 2>/dev/null; rm -rf \"$work\"" EXIT
mkdir -p "$work/sites/www.vbox7.com" "$work/sites/media.vbox7.com" "$work/run" "$work/out"
head -c 1073741824 /dev/urandom > "$work/sites/media.vbox7.com/%2Fbig.flv"
printf "&flv_addr=media.vbox7.com/big.flv&jpg_addr=x" > "$work/sites/www.vbox7.com/%2Fetc%2Fext.do%3Fkey%3Dbenchmrk"
printf "<title>big / VBOX7</title>" > "$work/sites/www.vbox7.com/%2Fplay%3Abenchmrk"
printf "[tarnix]\r\nsubs = 2\r\nsave = 1\r\nsaveto = %s/out/\r\nbuffer = 64\r\nconversion = 0\r\n" "$work" > "$work/run/settings.ini"
"$build/bin/fakesites" "$work/sites" 80 >/dev/null &
server=$!
sleep 0.5

measure() { # name command...: prints "seconds peak_kib"
  name="$1"; shift
  start=$(date +%s.%N)
  if ! /usr/bin/time -f "%M" -o "$work/rss" "$@" >"$work/log" 2>&1; then echo "$name failed:" >&2; cat "$work/log" >&2; exit 1; fi
  end=$(date +%s.%N)
  echo "$name $(echo "$end - $start" | bc -l) $(cat "$work/rss")"
  rm -f "$work/out/"* 
}
cd "$work/run"
i=0
while [ "$i" -lt "$runs" ]; do
  measure tarnixget "$build/bin/tarnixget" http://www.vbox7.com/play:benchmrk >> "$work/results"
  measure curl curl -s -o "$work/out/big.flv" http://media.vbox7.com/big.flv >> "$work/results"
  i=$((i + 1))
done
awk -v size=1073741824 "
  { t[\$1, ++n[\$1]] = \$2; if (\$3 > rss[\$1]) rss[\$1] = \$3 }
  function median(name,   k, j, tmp, m) {
    m = n[name]
    for (k = 1; k <= m; k++) a[k] = t[name, k]
    for (k = 1; k <= m; k++) for (j = k + 1; j <= m; j++) if (a[j] < a[k]) { tmp = a[k]; a[k] = a[j]; a[j] = tmp }
    return (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    g = median(\"tarnixget\"); c = median(\"curl\")
    printf \"runs: %d each\\n\", n[\"curl\"]
    printf \"tarnixget: median %.0f MiB/s, peak RSS %d KiB\\n\", size / g / 1048576, rss[\"tarnixget\"]
    printf \"curl -o:   median %.0f MiB/s, peak RSS %d KiB\\n\", size / c / 1048576, rss[\"curl\"]
    printf \"throughput ratio tarnixget/curl: %.3f\\n\", c / g
    printf \"RSS: tarnixget %d KiB vs limit 1.2 x curl + 8 MiB = %d KiB\\n\", rss[\"tarnixget\"], rss[\"curl\"] * 1.2 + 8192
  }" "$work/results"
' sh "$build" "$runs"
