#!/bin/sh
# Runs a command inside a network namespace of its own, where the video
# sites' host names resolve to 127.0.0.1 and nothing else is reachable.
# Everything is removed afterwards, also when the command fails.
# Exits 77 (skipped) where a namespace cannot be made.
set -u

if [ "$(id -u)" -ne 0 ]; then
  echo "e2e: skipped: creating a network namespace needs root"
  exit 77
fi
if ! command -v ip >/dev/null 2>&1; then
  echo "e2e: skipped: the ip command (iproute2) is missing"
  exit 77
fi

name="tarnix-e2e-$$"
cleanup() {
  pids="$(ip netns pids "$name" 2>/dev/null)"
  [ -n "$pids" ] && kill $pids 2>/dev/null
  ip netns del "$name" 2>/dev/null
  rm -rf "/etc/netns/$name"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "/etc/netns/$name"
{
  echo "127.0.0.1 localhost"
  for site in vbox7.com zazz.bg mnogozle.com vbox.bg sportal.bg mqsto.com youtube.com; do
    echo "127.0.0.1 $site www.$site media.$site cdn.$site"
  done
} > "/etc/netns/$name/hosts"

if ! ip netns add "$name" 2>/dev/null; then
  echo "e2e: skipped: cannot create a network namespace here"
  exit 77
fi
if ! ip netns exec "$name" ip link set lo up; then
  echo "e2e: skipped: cannot bring up the loopback of the namespace"
  exit 77
fi

ip netns exec "$name" "$@"
