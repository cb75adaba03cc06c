#!/usr/bin/env bash
# Hit-and-run clients against the running program on a copy of the demo
# root: from eight loopback addresses (127.0.0.2-9), RATE connections a
# second that send half a request head and close at once (the bytes and the
# close arrive together), for SECONDS seconds, while a probe from 127.0.0.1
# asks for /stat every 200 ms on a new connection. Printed: the probe's worst
# and median latency and its failures, first without the flood (the anchor,
# same program, same run), then beside it. Goal: every probe answered, none
# slower than 200 ms.
#
#   bench/hitandrun.sh [BUILD_DIR] [SECONDS] [RATE]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build}
SECONDS_=${2:-20}
RATE=${3:-200}
PROGRAM=$BUILD/src/vorlanta
[ -x "$PROGRAM" ] || { echo "hitandrun: $PROGRAM is not built" >&2; exit 1; }

ROOT=$(mktemp -d)
PID=
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$ROOT"
}
trap cleanup EXIT

mkdir -p "$ROOT/Config"
cp demo/Config/* "$ROOT/Config/"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$PROGRAM" --root "$ROOT" --port "$PORT" >/dev/null 2>&1 &
PID=$!

python3 - "$PORT" "$SECONDS_" "$RATE" <<'PY'
import socket, statistics, sys, threading, time

port, seconds, rate = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])

def probe_once():
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(b"GET /stat HTTP/1.0\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        ok = data.startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    return ok, (time.monotonic() - start) * 1000

def flood(stop):
    sent, i = 0, 0
    begin = time.monotonic()
    while not stop.is_set():
        due = begin + sent / rate
        now = time.monotonic()
        if now < due:
            time.sleep(due - now)
            continue
        try:
            s = socket.socket()
            s.bind(("127.0.0.%d" % (2 + i % 8), 0))
            s.connect(("127.0.0.1", port))
            s.send(b"GET /stat HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: hit-an")
            s.close()
        except OSError:
            pass
        sent += 1
        i += 1
    return sent

def run(with_flood):
    stop = threading.Event()
    counted = {}
    worker = None
    if with_flood:
        worker = threading.Thread(target=lambda: counted.setdefault("sent", flood(stop)))
        worker.start()
    times, failed = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ok, ms = probe_once()
        times.append(ms)
        failed += not ok
        time.sleep(max(0.0, 0.2 - ms / 1000))
    if worker:
        stop.set()
        worker.join()
    return times, failed, counted.get("sent", 0)

for _ in range(150):  # until the program answers
    if probe_once()[0]:
        break
    time.sleep(0.1)
else:
    sys.exit("hitandrun: the program did not answer")

for label, with_flood in (("probe alone (anchor)", False), ("probe beside the flood", True)):
    times, failed, sent = run(with_flood)
    extra = f", {sent} hit-and-run connections ({sent / seconds:.0f}/s from 8 addresses)" if with_flood else ""
    print(f"{label}: {len(times)} probes, worst {max(times):.1f} ms, median {statistics.median(times):.1f} ms, "
          f"failed {failed}{extra}")
PY
