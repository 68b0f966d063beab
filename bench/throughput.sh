#!/bin/sh
# Download benchmarks of tarnixget on loopback, against nginx (bench/nginx.conf)
# in a network namespace where the site names point at 127.0.0.1:
#
#   1. throttled: a 24 MiB file from a server that gives each connection
#      2 MB/s: tarnixget with its defaults, `curl -o`, `aria2c -x4 -s4` (and
#      aria2c with -k1M, whose default 20 MiB pieces use only two connections
#      for this size);
#   2. unthrottled: a 1 GiB file: tarnixget against curl, throughput and peak
#      RSS (/usr/bin/time);
#   3. download + conversion of a 60 s clip with the built-in Xvid template,
#      against ffmpeg alone converting the same file.
#
# Each run alternates the programs; the medians are printed.
#
#   bench/throughput.sh [BUILD_DIR] [RUNS] [PARTS]   PARTS: any of 123 (default 123)
#
# Needs root (network namespace), nginx, curl, aria2c, ffmpeg and /usr/bin/time.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-3}"
parts="${3:-123}"
for tool in nginx curl aria2c ffmpeg /usr/bin/time bc; do
  command -v "$tool" >/dev/null 2>&1 || { echo "throughput: $tool is missing" >&2; exit 1; }
done

exec "$root/tests/e2e/netns_run.sh" sh -eu ${BENCH_TRACE:+-x} -c '
root="$1"; build="$2"; runs="$3"; parts="$4"
work="$(mktemp -d /dev/shm/tarnix-bench-XXXXXX)"
trap "[ -f \"$work/nginx.pid\" ] && kill \$(cat \"$work/nginx.pid\") 2>/dev/null; rm -rf \"$work\"" EXIT
mkdir -p "$work/www" "$work/tmp" "$work/run" "$work/out"
chmod 755 "$work" "$work/www"  # nginx workers read as an unprivileged user
sed "s|@WORK@|$work|g" "$root/bench/nginx.conf" > "$work/nginx.conf"
nginx -c "$work/nginx.conf" &
sleep 0.5

# settings.ini of tarnixget: saved into out/, no subtitles; connections left
# at the default.
settings() { # conversion
  printf "[tarnix]\r\nsubs = 2\r\nsave = 1\r\nsaveto = %s/out/\r\nbuffer = 64\r\noutput = Xvid\r\nconversion = %s\r\n" "$work" "$1" > "$work/run/settings.ini"
}
clip() { # key bytes-file
  printf "<title>%s / VBOX7</title>" "$1" > "$work/www/play:$1"
  mv "$2" "$work/www/$1.flv"
}

measure() { # results name command...: appends "name seconds peak_kib"
  results="$1"; name="$2"; shift 2
  start=$(date +%s.%N)
  if ! /usr/bin/time -f "%M" -o "$work/rss" "$@" >"$work/log" 2>&1; then
    echo "$name failed:" >&2; cat "$work/log" >&2; exit 1
  fi
  end=$(date +%s.%N)
  echo "$name $(echo "$end - $start" | bc -l) $(cat "$work/rss")" >> "$results"
  rm -rf "$work/out/"* "$work/run/"*.avi "$work/run/"*.flv "$work/run/".tarnix* 2>/dev/null || true
}

# Prints, per program, the median time, its throughput for SIZE bytes and
# the peak RSS.
report() { # results size
  awk -v size="$2" "
    { if (!(\$1 in n)) order[++names] = \$1; t[\$1, ++n[\$1]] = \$2; if (\$3 > rss[\$1]) rss[\$1] = \$3 }
    function median(name,   k, j, tmp, m) {
      m = n[name]
      for (k = 1; k <= m; k++) a[k] = t[name, k]
      for (k = 1; k <= m; k++) for (j = k + 1; j <= m; j++) if (a[j] < a[k]) { tmp = a[k]; a[k] = a[j]; a[j] = tmp }
      return (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
    END {
      for (i = 1; i <= names; i++) {
        name = order[i]; med[name] = median(name)
        printf \"  %-16s median %7.2f s  %8.2f MiB/s  peak RSS %7d KiB  (%d runs)\\n\", name, med[name], size / med[name] / 1048576, rss[name], n[name]
      }
      for (i = 2; i <= names; i++)
        printf \"  speed %s / %s: %.2f\\n\", order[1], order[i], med[order[i]] / med[order[1]]
      if (\"curl\" in rss)
        printf \"  RSS %s %d KiB, limit 1.2 x curl + 8 MiB = %d KiB\\n\", order[1], rss[order[1]], rss[\"curl\"] * 1.2 + 8192
    }" "$1"
}

cd "$work/run"
case "$parts" in *1*)
  head -c 25165824 /dev/urandom > "$work/slow"; clip slow24 "$work/slow"
  settings 0
  i=0
  while [ "$i" -lt "$runs" ]; do
    measure "$work/throttled" tarnixget "$build/bin/tarnixget" http://www.vbox7.com/play:slow24
    measure "$work/throttled" curl curl -s -o "$work/out/x.flv" http://media.vbox7.com/slow24.flv
    measure "$work/throttled" "aria2c-x4-s4" aria2c -q --async-dns=false -x4 -s4 -d "$work/out" -o x.flv http://media.vbox7.com/slow24.flv
    measure "$work/throttled" "aria2c-x4-s4-k1M" aria2c -q --async-dns=false -x4 -s4 -k1M -d "$work/out" -o x.flv http://media.vbox7.com/slow24.flv
    i=$((i + 1))
  done
  echo "throttled, 24 MiB at 2 MB/s per connection:"
  report "$work/throttled" 25165824
  rm -f "$work/www/slow24.flv"
esac

case "$parts" in *2*)
  head -c 1073741824 /dev/urandom > "$work/big"; clip big1g "$work/big"
  settings 0
  i=0
  while [ "$i" -lt "$runs" ]; do
    measure "$work/unthrottled" tarnixget "$build/bin/tarnixget" http://www.vbox7.com/play:big1g
    measure "$work/unthrottled" curl curl -s -o "$work/out/x.flv" http://media.vbox7.com/big1g.flv
    i=$((i + 1))
  done
  echo "unthrottled, 1 GiB:"
  report "$work/unthrottled" 1073741824
  rm -f "$work/www/big1g.flv"
esac

case "$parts" in *3*)
  ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 \
    -t 60 -c:v flv1 -b:v 800k -c:a libmp3lame -ar 44100 "$work/conv.flv"
  cp "$work/conv.flv" "$work/source.flv"
  clip conv60 "$work/conv.flv"
  settings 1
  i=0
  while [ "$i" -lt "$runs" ]; do
    measure "$work/convert" tarnixget "$build/bin/tarnixget" http://www.vbox7.com/play:conv60
    measure "$work/convert" ffmpeg ffmpeg -v error -i "$work/source.flv" -y -vcodec libxvid -f avi -acodec libmp3lame "$work/out/x.avi"
    i=$((i + 1))
  done
  echo "download + conversion of a 60 s clip ($(stat -c %s "$work/source.flv") bytes), Xvid template:"
  report "$work/convert" "$(stat -c %s "$work/source.flv")"
esac
' sh "$root" "$build" "$runs" "$parts"
