#!/bin/sh
# Runs a command inside a network namespace of its own, where the video
# sites' host names resolve to 127.0.0.1 and nothing else is reachable.
# Everything is removed afterwards, also when the command fails.
#
# With openssl at hand it also makes a test certificate authority, the only
# one trusted inside the namespace (its /etc/ssl is a folder of the run's
# own), a certificate of that authority for every site name, and one for the
# same names from a stranger authority nobody trusts. The command finds them
# in the folder named by TARNIX_E2E_TLS: site.pem/site.key, stranger.pem/
# stranger.key.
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
tls=""
cleanup() {
  [ -n "$tls" ] && rm -rf "$tls"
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
  for site in vbox7.com zazz.bg mnogozle.com vbox.bg sportal.bg mqsto.com youtube.com \
              example.test; do
    echo "127.0.0.1 $site www.$site media.$site cdn.$site"
  done
} > "/etc/netns/$name/hosts"

# make_certificate NAME AUTHORITY: NAME.key and NAME.pem for every site name,
# signed by AUTHORITY.pem/AUTHORITY.key.
make_certificate() {
  names=""
  for host in $(sed -n 's/^127\.0\.0\.1 //p' "/etc/netns/$name/hosts"); do
    names="${names:+$names,}DNS:$host"
  done
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$names" > "$tls/$1.ext"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=www.vbox7.com" -keyout "$tls/$1.key" -out "$tls/$1.csr" 2>/dev/null &&
  openssl x509 -req -in "$tls/$1.csr" -CA "$tls/$2.pem" -CAkey "$tls/$2.key" \
    -CAcreateserial -days 2 -extfile "$tls/$1.ext" -out "$tls/$1.pem" 2>/dev/null
}

make_authority() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$tls/$1.key" -out "$tls/$1.pem" 2>/dev/null
}

if command -v openssl >/dev/null 2>&1; then
  tls="$(mktemp -d /tmp/tarnix-e2e-tls.XXXXXX)"
  if make_authority ca "Tarnix test authority" && make_certificate site ca &&
     make_authority stranger-ca "Stranger authority" &&
     make_certificate stranger stranger-ca; then
    mkdir -p "/etc/netns/$name/ssl/certs"
    [ -f /etc/ssl/openssl.cnf ] && cp /etc/ssl/openssl.cnf "/etc/netns/$name/ssl/"
    cp "$tls/ca.pem" "/etc/netns/$name/ssl/certs/ca-certificates.crt"
    export TARNIX_E2E_TLS="$tls"
  else
    echo "e2e: could not make the test certificates; HTTPS cases will skip"
  fi
fi

if ! ip netns add "$name" 2>/dev/null; then
  echo "e2e: skipped: cannot create a network namespace here"
  exit 77
fi
if ! ip netns exec "$name" ip link set lo up; then
  echo "e2e: skipped: cannot bring up the loopback of the namespace"
  exit 77
fi

ip netns exec "$name" "$@"
