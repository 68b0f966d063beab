#!/bin/sh
# Stream download benchmark on loopback: a 5-minute HLS stream of 300
# one-second segments (made with ffmpeg first) from a local server that
# answers every request 50 ms late, fetched and remuxed to MP4 by
#
#   tarnix   bench/stream_bench.cpp: DownloadStream, 4 connections, the
#            MPEG-TS remuxed while it arrives
#   tarnix-after  the same, remuxed once the fetch is done
#   tarnixget  tarnixget --no-convert --connections 4 URL: the program as
#            users run it (the link read, the stream fetched and remuxed)
#   ffmpeg   ffmpeg -i URL -c copy out.mp4
#   yt-dlp   yt-dlp -N 4 URL (when installed)
#   curl     curl --parallel --parallel-max 4 over the 300 segments into
#            /dev/null (when installed): the fetch alone, no playlist, no
#            file, no remux; the floor this server allows
#
# Each run alternates the programs; median wall times, peak RSS and the speed
# of tarnix against each other are printed. As root, the peak RSS of
# tarnixget saving one plain file of the stream's size (the segments end to
# end, from a fake Vbox7 in a network namespace of its own) follows, for
# comparison.
#
#   bench/streams.sh [BUILD_DIR] [RUNS]
#
# Needs ffmpeg, python3 and /usr/bin/time (Debian package time). BUILD_DIR
# (default build) is configured with -DTARNIX_BUILD_BENCH=ON when it is not
# yet.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-3}"
for tool in ffmpeg python3 /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || { echo "streams: $tool is missing" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -DTARNIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tarnix_stream_bench tarnixget -- --no-print-directory >/dev/null
bench="$(cd "$build" && pwd)/bin/tarnix_stream_bench"
get="$(cd "$build" && pwd)/bin/tarnixget"

work="$(mktemp -d /tmp/tarnix-streams-XXXXXX)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/www" "$work/out" "$work/home"

echo "streams: making 300 one-second segments..." >&2
ffmpeg -v error -f lavfi -i testsrc=duration=300:size=640x360:rate=25 \
  -f lavfi -i sine=frequency=440:duration=300 \
  -c:v libx264 -preset ultrafast -g 25 -b:v 600k -c:a aac -b:a 96k \
  -f hls -hls_time 1 -hls_playlist_type vod \
  -hls_segment_filename "$work/www/seg%03d.ts" "$work/www/index.m3u8"

# A threaded HTTP/1.1 server (keep-alive) that answers every request 50 ms
# late; it writes its port to a file once it listens.
cat > "$work/server.py" <<'PY'
import functools, http.server, sys, time

class Late(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def handle_one_request(self):
        # The delay falls between reading a request and answering it.
        self.raw_requestline = self.rfile.readline(65537)
        if not self.raw_requestline:
            self.close_connection = True
            return
        if not self.parse_request():
            return
        time.sleep(0.05)
        method = getattr(self, "do_" + self.command, None)
        if method is None:
            self.send_error(501)
            return
        method()
        self.wfile.flush()
    def log_message(self, *args):
        pass

class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

handler = functools.partial(Late, directory=sys.argv[1])
with Server(("127.0.0.1", 0), handler) as server:
    with open(sys.argv[2], "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()
PY
python3 "$work/server.py" "$work/www" "$work/port" &
server_pid=$!
while [ ! -s "$work/port" ]; do sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/index.m3u8"

have_ytdlp=""
command -v yt-dlp >/dev/null 2>&1 && have_ytdlp=1
[ -z "$have_ytdlp" ] && echo "streams: yt-dlp is not installed (apt-get install yt-dlp); skipped" >&2

results="$work/results"
: > "$results"
measure() { # name output command...: appends "name seconds peak_kib"
  name="$1"; output="$2"; shift 2
  start=$(date +%s.%N)
  if ! /usr/bin/time -f "%M" -o "$work/rss" "$@" >"$work/log" 2>&1; then
    echo "streams: $name failed:" >&2; cat "$work/log" >&2; exit 1
  fi
  end=$(date +%s.%N)
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output")
  echo "$name $(echo "$end - $start" | bc -l 2>/dev/null || python3 -c "print($end - $start)") $(cat "$work/rss") $duration" >> "$results"
  grep -h "fetch" "$work/log" >&2 || true
  rm -rf "$work/out" && mkdir -p "$work/out"
}

i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  echo "streams: run $i of $runs" >&2
  mkdir -p "$work/out/tarnix"
  measure tarnix "$work/out/tarnix/stream.mp4" "$bench" "$url" "$work/out/tarnix" 4
  mkdir -p "$work/out/tarnix"
  measure tarnix-after "$work/out/tarnix/stream.mp4" "$bench" "$url" "$work/out/tarnix" 4 after
  measure tarnixget "$work/out/get.mp4" env HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
    "$get" -q --no-convert --connections 4 -o "$work/out/get.mp4" "$url"
  measure ffmpeg "$work/out/ffmpeg.mp4" ffmpeg -v error -y -i "$url" -c copy "$work/out/ffmpeg.mp4"
  if [ -n "$have_ytdlp" ]; then
    measure yt-dlp "$work/out/yt.mp4" yt-dlp --no-config --no-cache-dir -q --no-progress -N 4 \
      -o "$work/out/yt.%(ext)s" "$url"
  fi
  if command -v curl >/dev/null 2>&1; then
    base="${url%/index.m3u8}"
    for seg in "$work/www/"seg*.ts; do
      printf 'url = %s/%s\noutput = /dev/null\n' "$base" "$(basename "$seg")"
    done > "$work/curl.cfg"
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/rss" curl -s --parallel --parallel-max 4 -K "$work/curl.cfg" 2>/dev/null
    end=$(date +%s.%N)
    echo "curl $(echo "$end - $start" | bc -l 2>/dev/null || python3 -c "print($end - $start)") $(cat "$work/rss") 0" >> "$results"
  fi
done

awk '
  { if (!($1 in n)) order[++names] = $1; t[$1, ++n[$1]] = $2; if ($3 > rss[$1]) rss[$1] = $3; dur[$1] = $4 }
  function median(name,   k, j, tmp, m) {
    m = n[name]
    for (k = 1; k <= m; k++) a[k] = t[name, k]
    for (k = 1; k <= m; k++) for (j = k + 1; j <= m; j++) if (a[j] < a[k]) { tmp = a[k]; a[k] = a[j]; a[j] = tmp }
    return (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= names; i++) {
      name = order[i]; med[name] = median(name)
      printf "  %-12s median %6.2f s  peak RSS %7d KiB  output %.1f s  (%d runs)\n", name, med[name], rss[name], dur[name], n[name]
    }
    for (i = 2; i <= names; i++)
      printf "  speed tarnix / %s: %.2fx\n", order[i], med[order[i]] / med["tarnix"]
    for (i = 1; i <= names; i++)
      if (order[i] != "tarnixget" && order[i] !~ /^tarnix/)
        printf "  speed tarnixget / %s: %.2fx\n", order[i], med[order[i]] / med["tarnixget"]
  }' "$results"

# tarnixget with one plain file of the same size, for its peak RSS.
[ "$(id -u)" -eq 0 ] || { echo "streams: not root: the plain download of tarnixget is skipped" >&2; exit 0; }
cat "$work/www/"seg*.ts > "$work/www/whole.flv"
kill "$server_pid" 2>/dev/null; server_pid=""
cat > "$work/vbox7.py" <<'PY'
import http.server, os, sys
class Site(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        if self.path.startswith("/etc/ext.do"):
            body = b"&flv_addr=media.vbox7.com/whole.flv&jpg_addr=x.jpg"
        elif self.path.startswith("/play:"):
            body = b"<title>whole / VBOX7</title>"
        else:
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 80), Site)
open(sys.argv[2], "w").write("ready")
server.serve_forever()
PY
"$root/tests/e2e/netns_run.sh" sh -eu -c '
work="$1"; tarnixget="$2"
# A connection that tarnixget ends early makes the server print a traceback.
python3 "$work/vbox7.py" "$work/www" "$work/ready" 2>/dev/null & server=$!
trap "kill $server 2>/dev/null" EXIT
while [ ! -s "$work/ready" ]; do sleep 0.1; done
mkdir -p "$work/plain/out" && cd "$work/plain"
printf "[tarnix]\r\nsubs = 2\r\nsave = 1\r\nsaveto = %s/out/\r\nconversion = 0\r\n" "$work/plain" > settings.ini
/usr/bin/time -f "%M" -o "$work/plain/rss" "$tarnixget" http://www.vbox7.com/play:whole \
  >"$work/plain/log" 2>&1 || { echo "streams: tarnixget failed:" >&2; cat "$work/plain/log" >&2; exit 1; }
echo "  tarnixget, one plain file of $(stat -c %s "$work/www/whole.flv") bytes: peak RSS $(cat "$work/plain/rss") KiB"
' sh "$work" "$(cd "$build" && pwd)/bin/tarnixget"
