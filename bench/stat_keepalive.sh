#!/usr/bin/env bash
# /stat of the running program over kept-alive connections, beside the same
# bytes served as a static file: by the program itself (a copy in the
# root's HTML folder) and by Python's web server (python3 -m http.server,
# which closes each connection after its answer). The demo root with more
# thermometers on its simulated bus (100 by default) gives /stat its rows.
# Measured with ApacheBench (Debian package apache2-utils) at CLIENTS
# clients, signed in where the program serves; the three servers run in
# turns, ROUNDS times, and the median of each is kept. The servers are
# pinned to one processor, ab to another, when taskset is there.
# Goals: /stat at least 1.5 times Python's requests per second, and the
# program's static copy at most 1.5 times /stat's.
#
#   bench/stat_keepalive.sh [--build build] [--sensors 100] [--requests 40000] [--clients 200] [--rounds 3]
#
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${VORLANTA_BUILD_DIR:-build}
SENSORS=100
REQUESTS=40000
CLIENTS=200
ROUNDS=3
while [ $# -gt 0 ]; do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    --sensors) SENSORS=$2; shift 2 ;;
    --requests) REQUESTS=$2; shift 2 ;;
    --clients) CLIENTS=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
PROGRAM=$BUILD/src/vorlanta
command -v ab >/dev/null || { echo "stat_keepalive: ab is not installed (apt-get install apache2-utils)" >&2; exit 1; }
[ -x "$PROGRAM" ] || { echo "stat_keepalive: $PROGRAM is not built" >&2; exit 1; }
SERVER_CPU=()
CLIENT_CPU=()
if command -v taskset >/dev/null 2>&1 && [ "$(nproc)" -ge 2 ]; then
  SERVER_CPU=(taskset -c "$(( $(nproc) - 1 ))")
  CLIENT_CPU=(taskset -c "$(( $(nproc) - 2 ))")
fi

ROOT=$(mktemp -d /tmp/vorlanta-statka.XXXXXX)
PID=
PYPID=
finish() {
  for p in $PID $PYPID; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$ROOT"
}
trap finish EXIT
mkdir -p "$ROOT/service" "$ROOT/python"
cp -r demo/. "$ROOT/service/"
for i in $(seq 1 "$SENSORS"); do
  printf '\n[%012X0128]\ntemperature=wave %d 2 %d\n' $((0xA0000000 + i)) $((10 + i % 15)) $((3600 + i * 60))
done >> "$ROOT/service/Config/demo-bus.ini"
# ab's clients all come from 127.0.0.1: the per-address cap (32) would
# refuse most of them.
printf '[Settings]\nMaxConnectionsPerAddress=%d\nMaxConnections=%d\n' "$CLIENTS" $((CLIENTS + 56)) \
  >> "$ROOT/service/Config/settings.ini"
freePort() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
PORT=$(freePort)
PYPORT=$(freePort)
AUTH="bench:bench password"
echo "bench password" | "$PROGRAM" --root "$ROOT/service" --add-user bench >/dev/null
QT_QPA_PLATFORM=offscreen "${SERVER_CPU[@]}" "$PROGRAM" --root "$ROOT/service" --port "$PORT" \
  > "$ROOT/service.out" 2>&1 &
PID=$!
# The sensors on /stat (a row each; they register as the bus is read, and
# the page is taken once no row came for 15 s), then its bytes as the
# static copies.
rows=0
still=0
for _ in $(seq 1 300); do
  [ "$rows" -ge "$SENSORS" ] && [ "$still" -ge 3 ] && break
  now=$(curl -s -u "$AUTH" "http://127.0.0.1:$PORT/stat" | grep -o '<tr>' | wc -l || true)
  if [ "$now" -gt "$rows" ]; then rows=$now; still=0; else still=$((still + 1)); fi
  [ "$rows" -gt 2 ] && [ "$still" -ge 15 ] && break
  sleep 1
done
[ "$rows" -gt 2 ] || { echo "stat_keepalive: /stat has $rows rows" >&2; exit 1; }
mkdir -p "$ROOT/service/HTML"
curl -s -u "$AUTH" -o "$ROOT/service/HTML/statcopy.html" "http://127.0.0.1:$PORT/stat"
cp "$ROOT/service/HTML/statcopy.html" "$ROOT/python/statcopy.html"
SIZE=$(stat -c %s "$ROOT/python/statcopy.html")
"${SERVER_CPU[@]}" python3 -m http.server --bind 127.0.0.1 --directory "$ROOT/python" "$PYPORT" \
  > "$ROOT/python.out" 2>&1 &
PYPID=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$PYPORT/statcopy.html" && break
  sleep 0.1
done

# Requests per second of one ab run; the not-2xx count goes to $ROOT/errors.
measure() {
  local name=$1 url=$2 auth=$3
  local args=(-k -q -r -s 120 -n "$REQUESTS" -c "$CLIENTS")
  [ -n "$auth" ] && args+=(-A "$auth")
  local out
  out=$("${CLIENT_CPU[@]}" ab "${args[@]}" "$url" 2>&1) || { echo "ab failed on $name: $out" >&2; return 1; }
  awk -v n="$name" '/^Non-2xx responses:/ {print n, $3}' <<<"$out" >> "$ROOT/errors"
  awk '/^Requests per second:/ {print $4}' <<<"$out"
}
STAT="http://127.0.0.1:$PORT/stat"
COPY="http://127.0.0.1:$PORT/statcopy.html"
PY="http://127.0.0.1:$PYPORT/statcopy.html"
# Warm-up (the sign-in's key derivation is done once, then remembered).
measure stat "$STAT" "$AUTH" >/dev/null
measure copy "$COPY" "$AUTH" >/dev/null
measure python "$PY" "" >/dev/null
: > "$ROOT/errors"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
S=() C=() P=()
for _ in $(seq 1 "$ROUNDS"); do
  S+=("$(measure stat "$STAT" "$AUTH")")
  C+=("$(measure copy "$COPY" "$AUTH")")
  P+=("$(measure python "$PY" "")")
done
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
MS=$(median "${S[@]}")
MC=$(median "${C[@]}")
MP=$(median "${P[@]}")
echo "GET, kept alive, $CLIENTS clients, $REQUESTS requests a run, median of $ROUNDS runs each, in turns;"
echo "page of $SIZE bytes ($rows rows); load average before: $LOAD_BEFORE, after: $LOAD_AFTER"
echo "/stat (signed in):                   $MS requests/s  (runs: ${S[*]})"
echo "static copy, same program (signed in): $MC requests/s  (runs: ${C[*]})"
echo "static copy, python3 -m http.server:  $MP requests/s  (runs: ${P[*]})"
awk -v s="$MS" -v c="$MC" -v p="$MP" 'BEGIN {
  printf "/stat / python: %.2f (goal at least 1.5)\n", s / p
  printf "static copy / /stat: %.2f (goal at most 1.5)\n", c / s
}'
if [ -s "$ROOT/errors" ]; then
  echo "not 2xx:"; cat "$ROOT/errors"
fi
