#!/usr/bin/env bash
# A frozen owserver beside a probe: runs the built program on a small root
# whose 1-Wire port is an owserver of its own (the tester's thermometers),
# probes /stat every 200 ms, stops owserver with SIGSTOP for a while, lets it
# go on again, and prints the worst and the 99th-percentile probe latency
# before, during and after the freeze, with the time from SIGCONT to the
# log's "answers again" line. Goal: no probe slower than 200 ms while
# owserver is stopped, and the recovery line within a poll of SIGCONT.
#
#   bench/owserver_freeze.sh [--freeze 60] [--before 10] [--after 20] [--build build] [BUILD_DIR]
#
# (A bare BUILD_DIR is the build folder, as bench/run-all passes it.)
#
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
cd "$(dirname "$0")/.."
FREEZE=60
BEFORE=10
AFTER=20
BUILD=${VORLANTA_BUILD_DIR:-build}
while [ $# -gt 0 ]; do
  case $1 in
    --freeze) FREEZE=$2; shift 2 ;;
    --before) BEFORE=$2; shift 2 ;;
    --after) AFTER=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --*) echo "unknown option $1" >&2; exit 2 ;;
    *) BUILD=$1; shift ;;
  esac
done
PROGRAM=$BUILD/src/vorlanta
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: build first (scripts/build.sh)" >&2; exit 1; }
OWSERVER=$(command -v owserver || true)
[ -n "$OWSERVER" ] || { echo "owserver is not installed (scripts/install-deps.sh)" >&2; exit 1; }

ROOT=$(mktemp -d /tmp/vorlanta-owfreeze.XXXXXX)
PID=
OWPID=
finish() {
  if [ -n "$OWPID" ]; then kill -CONT "$OWPID" 2>/dev/null || true; kill "$OWPID" 2>/dev/null || true; wait "$OWPID" 2>/dev/null || true; fi
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$ROOT"
}
trap finish EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
OWPORT=$(free_port)
PORT=$(free_port)

"$OWSERVER" --foreground --tester=10,28,22 -p "127.0.0.1:$OWPORT" > "$ROOT/owserver.out" 2>&1 &
OWPID=$!

# The bus is polled every 2 s, with the fast switch poll every 500 ms.
mkdir -p "$ROOT/Config"
cat > "$ROOT/Config/Vorlanta.ini" <<EOF
[Temperature]
UseDatabase="False"
HouseCode="82"
HouseCode2="83"
UseDS9097="1"
AdapterType="DS9097U"
DSPort="COM1"
DSSampleInterval="2"
DS9097SwitchInterval="500"
EOF
printf '[Ports]\nCOM1=owserver:127.0.0.1:%s\n' "$OWPORT" > "$ROOT/Config/onewire.ini"

QT_QPA_PLATFORM=offscreen "$PROGRAM" --root "$ROOT" --port "$PORT" \
  --run-seconds $((BEFORE + FREEZE + AFTER + 120)) > "$ROOT/service.out" 2>&1 &
PID=$!

python3 - "$PORT" "$ROOT" "$OWPID" "$PID" "$BEFORE" "$FREEZE" "$AFTER" <<'PY'
import http.client, os, signal, sys, time

port, root, owpid, pid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
before, freeze, after = float(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
log = os.path.join(root, "Data", "host.log")
ini = os.path.join(root, "Config", "Vorlanta.ini")

def stat():
    start = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        c.request("GET", "/stat")
        ok = c.getresponse().status == 200
        c.close()
    except OSError:
        ok = False
    return ok, time.monotonic() - start

def text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""

# Up, and the thermometers registered (the bus was read).
deadline = time.monotonic() + 180
while time.monotonic() < deadline and not (stat()[0] and "[Devices]" in text(ini) and "R" in text(ini).split("[Devices]")[-1]):
    os.kill(pid, 0)
    time.sleep(0.2)
else:
    if time.monotonic() >= deadline:
        sys.exit("the service did not come up with its sensors within 180 s")

phases = {"before": [], "frozen": [], "after": []}
failed = {k: 0 for k in phases}
recovered_after = None
slowest = []
t0 = time.monotonic()
stopped = resumed = None
while True:
    now = time.monotonic() - t0
    if stopped is None and now >= before:
        os.kill(owpid, signal.SIGSTOP)
        stopped = now
    if stopped is not None and resumed is None and now >= before + freeze:
        os.kill(owpid, signal.SIGCONT)
        resumed = now
    if now >= before + freeze + after:
        break
    phase = "before" if stopped is None else ("frozen" if resumed is None else "after")
    ok, took = stat()
    phases[phase].append(took)
    slowest.append((took, now, phase))
    failed[phase] += 0 if ok else 1
    if resumed is not None and recovered_after is None and "answers again" in text(log):
        recovered_after = time.monotonic() - t0 - resumed
    rest = 0.2 - took
    if rest > 0:
        time.sleep(rest)

def p99(v):
    v = sorted(v)
    return v[min(len(v) - 1, int(len(v) * 0.99))] if v else 0.0

for name, v in phases.items():
    print(f"{name:7s} probes={len(v):4d} failed={failed[name]} worst={max(v, default=0)*1000:7.1f} ms "
          f"p99={p99(v)*1000:7.1f} ms")
print("slowest probes:", ", ".join(f"{t*1000:.0f} ms at {at:.1f} s ({ph})"
                                   for t, at, ph in sorted(slowest, reverse=True)[:5]))
lines = text(log)
print("stopped-answering lines:", lines.count("stopped answering"), " answers-again lines:", lines.count("answers again"))
print("recovery line after SIGCONT:", "none" if recovered_after is None else f"{recovered_after:.1f} s")
PY
