#!/bin/sh
# The subtitle tool alone, end to end: 100,000 ordinary records (about 9.6 MB
# of escaped answer) served by a separate process (python3 -m http.server) in
# a network namespace where the service host is this machine; the SRT file is
# written to /dev/shm. Prints the wall time of each of five runs.
#
#   bench/subtitles_tool.sh [BUILD_DIR]      (needs root and python3)
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
out="$(mktemp -d /dev/shm/tarnix-subs-XXXXXX)"
trap 'rm -rf "$work" "$out"' EXIT
mkdir -p "$work/etc"
python3 - "$work/etc/ext.do" <<'PY'
import sys, urllib.parse
records = ','.join('{"s":"Line %d<br>and the next one","t":%d,"f":%d}' % (i, i * 3 + 2, i * 3)
                   for i in range(100000))
escaped = urllib.parse.quote('[' + records + ']', safe=' ').replace(' ', '+')
answer = ('flv_addr=http://media.vbox7.com/x.flv&jpg_addr=x.jpg&subsEnabled=true&subsData='
          + escaped + '&related=1,2,3')
open(sys.argv[1], 'w').write(answer)
print('answer: %d bytes' % len(answer))
PY
cat > "$work/run.sh" <<SH
cd "$work" && python3 -m http.server 80 --bind 127.0.0.1 >/dev/null 2>&1 &
server=\$!
sleep 1
cd "$out"
for i in 1 2 3 4 5; do
  start=\$(date +%s%N)
  "$build/bin/tarnixsubs" 'http://www.vbox7.com/play:benchsub' </dev/null >/dev/null
  end=\$(date +%s%N)
  echo "run \$i: \$(( (end - start) / 1000000 )) ms, \$(stat -c %s benchsub.srt) bytes of SRT"
done
kill \$server
SH
"$root/tests/e2e/netns_run.sh" sh "$work/run.sh"
