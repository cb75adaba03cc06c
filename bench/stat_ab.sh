#!/usr/bin/env bash
# /stat of the running program, signed in, one new connection per request,
# measured with ApacheBench (Debian package apache2-utils). Prints requests
# per second, median and p99 latency, and the program's resident memory
# before and after. Goal: at least 2,000 requests per second, p99 under
# 20 ms.
#
#   bench/stat_ab.sh [BUILD_DIR] [REQUESTS] [CONCURRENCY]
set -euo pipefail

BUILD=${1:-build}
REQUESTS=${2:-20000}
CONCURRENCY=${3:-20}
PROGRAM=$BUILD/src/vorlanta
command -v ab >/dev/null || { echo "stat_ab: ab is not installed (apt-get install apache2-utils)" >&2; exit 1; }
[ -x "$PROGRAM" ] || { echo "stat_ab: $PROGRAM is not built" >&2; exit 1; }

ROOT=$(mktemp -d)
PID=
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$ROOT"
}
trap cleanup EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "bench password" | "$PROGRAM" --root "$ROOT" --add-user bench >/dev/null
"$PROGRAM" --root "$ROOT" --port "$PORT" >/dev/null 2>&1 &
PID=$!
for _ in $(seq 1 150); do
  curl -s -o /dev/null -u "bench:bench password" "http://127.0.0.1:$PORT/stat" && break
  sleep 0.1
done
rss() { awk '/VmRSS/ {print $2}' "/proc/$PID/status"; }

# A warm-up run (the first sign-in derives the key once), then the one measured.
ab -q -n 500 -c "$CONCURRENCY" -A "bench:bench password" "http://127.0.0.1:$PORT/stat" >/dev/null
BEFORE=$(rss)
OUT=$(ab -q -n "$REQUESTS" -c "$CONCURRENCY" -A "bench:bench password" "http://127.0.0.1:$PORT/stat")
AFTER=$(rss)

FAILED=$(awk '/^Failed requests:/ {print $3}' <<<"$OUT")
NON2XX=$(awk '/^Non-2xx responses:/ {print $3}' <<<"$OUT")
RATE=$(awk '/^Requests per second:/ {print $4}' <<<"$OUT")
P50=$(awk '$1 == "50%" {print $2}' <<<"$OUT")
P99=$(awk '$1 == "99%" {print $2}' <<<"$OUT")
echo "GET /stat, signed in, new connection per request: $REQUESTS requests, $CONCURRENCY at a time"
echo "requests per second: $RATE"
echo "latency median: $P50 ms, p99: $P99 ms"
echo "failed: ${FAILED:-0}, not 2xx: ${NON2XX:-0}"
echo "resident memory: $BEFORE kB before, $AFTER kB after"
