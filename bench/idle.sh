#!/usr/bin/env bash
# Idle cost of the service: runs the built program on a copy of the demo
# root (or the demo with 100 sensors on its simulated bus) and reports, over
# a span after a warm-up, the CPU share of the process, every file written
# under Config/ (seen by inotify: a write lands as a rename into Config/),
# and its memory at the end (RSS, PSS, private).
#
#   bench/idle.sh [--sensors 100] [--seconds 300] [--warmup 30] [--build build] [--anchor]
#
# --anchor: the same measure of Python's idle web server (python3 -m
# http.server), the figure the service's is held against.
# Both run pinned to one processor when taskset is there. Wake-ups are the
# process's voluntary context switches (all its threads) over the span.
#
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
cd "$(dirname "$0")/.."
SENSORS=0
SECONDS_SPAN=300
WARMUP=30
BUILD=${VORLANTA_BUILD_DIR:-build}
ANCHOR=0
while [ $# -gt 0 ]; do
  case $1 in
    --sensors) SENSORS=$2; shift 2 ;;
    --seconds) SECONDS_SPAN=$2; shift 2 ;;
    --warmup) WARMUP=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --anchor) ANCHOR=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
PROGRAM=$BUILD/src/vorlanta
[ "$ANCHOR" = 1 ] || [ -x "$PROGRAM" ] || { echo "no $PROGRAM: build first (scripts/build.sh)" >&2; exit 1; }
PIN=()
command -v taskset >/dev/null 2>&1 && PIN=(taskset -c "$(( $(nproc) - 1 ))")

ROOT=$(mktemp -d /tmp/vorlanta-idle.XXXXXX)
PID=
WATCH=
finish() {
  [ -n "$WATCH" ] && kill "$WATCH" 2>/dev/null || true
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$ROOT"
}
trap finish EXIT
cp -r demo/. "$ROOT/"
if [ "$SENSORS" -gt 0 ]; then
  # More DS18B20 thermometers on the simulated bus, each with its own swing.
  for i in $(seq 1 "$SENSORS"); do
    printf '\n[%012X0128]\ntemperature=wave %d 2 %d\n' $((0xA0000000 + i)) $((10 + i % 15)) $((3600 + i * 60))
  done >> "$ROOT/Config/demo-bus.ini"
fi
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

if [ "$ANCHOR" = 1 ]; then
  (cd "$ROOT" && exec "${PIN[@]}" python3 -m http.server --bind 127.0.0.1 "$PORT") > "$ROOT/service.out" 2>&1 &
else
  QT_QPA_PLATFORM=offscreen "${PIN[@]}" "$PROGRAM" --root "$ROOT" --port "$PORT" \
    --run-seconds $((WARMUP + SECONDS_SPAN + 60)) > "$ROOT/service.out" 2>&1 &
fi
PID=$!
sleep "$WARMUP"
kill -0 "$PID" 2>/dev/null || { echo "the service ended early:" >&2; cat "$ROOT/service.out" >&2; exit 1; }

# inotify on Config/: a file written whole arrives by rename (IN_MOVED_TO),
# one written in place closes after writing (IN_CLOSE_WRITE).
python3 - "$ROOT/Config" "$SECONDS_SPAN" > "$ROOT/writes.txt" <<'PY' &
import ctypes, os, re, struct, sys, time, select
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(os.O_NONBLOCK)
IN_CLOSE_WRITE, IN_MOVED_TO = 0x8, 0x80
libc.inotify_add_watch(fd, sys.argv[1].encode(), IN_CLOSE_WRITE | IN_MOVED_TO)
end = time.time() + float(sys.argv[2])
counts = {}
while time.time() < end:
    r, _, _ = select.select([fd], [], [], max(0.0, end - time.time()))
    if not r:
        continue
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        wd, mask, cookie, length = struct.unpack_from("iIII", data, at)
        name = data[at + 16: at + 16 + length].rstrip(b"\0").decode(errors="replace")
        at += 16 + length
        # The temporary file of a whole-file write (a random suffix, or an
        # unnamed file shown as "#inode") is not a write of its own.
        if mask & IN_MOVED_TO or not (name.startswith("#") or re.search(r"\.(json|ini)\.[^.]+$", name)):
            counts[name] = counts.get(name, 0) + 1
print(" ".join(f"{k}={v}" for k, v in sorted(counts.items())) or "none")
PY
WATCH=$!

ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
wakes() { cat /proc/"$PID"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n + 0}'; }
W0=$(wakes)
T0=$(ticks)
S0=$(date +%s.%N)
wait "$WATCH" || true
T1=$(ticks)
W1=$(wakes)
S1=$(date +%s.%N)
HZ=$(getconf CLK_TCK)
# Private clean pages are file pages no other process maps at the moment
# (the program's own, a library nobody else has loaded): they come and go
# with what else runs. Private dirty pages (heap, written data) are the
# process's own whatever runs beside it.
MEM=$(awk '/^Rss:/{r=$2} /^Pss:/{p=$2} /^Private_Clean:/{pc=$2} /^Private_Dirty:/{pd=$2}
           END {printf "RSS %.1f MB, PSS %.1f MB, private %.1f MB (dirty %.1f MB)", r/1024, p/1024, (pc+pd)/1024, pd/1024}' "/proc/$PID/smaps_rollup")
# The widget library is loaded only with the windows (a display or --setup);
# what its pages cost when it is.
WIDGETS=$(awk '/^[0-9a-f]+-[0-9a-f]+ /{w = ($0 ~ /libQt6Widgets/); n += w} w && /^Rss:/{r+=$2} w && /^Pss:/{p+=$2}
               w && /^Private_(Clean|Dirty):/{v+=$2}
               END {if (n == 0) print "libQt6Widgets not loaded";
                    else printf "libQt6Widgets: RSS %.1f MB, PSS %.1f MB, private %.2f MB", r/1024, p/1024, v/1024}' "/proc/$PID/smaps")
CPU=$(awk -v t=$((T1 - T0)) -v hz="$HZ" -v s0="$S0" -v s1="$S1" 'BEGIN {printf "%.3f", 100 * t / hz / (s1 - s0)}')
WAKES=$(awk -v w=$((W1 - W0)) -v s0="$S0" -v s1="$S1" 'BEGIN {printf "%.2f", w / (s1 - s0)}')
LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "$ANCHOR" = 1 ]; then
  echo "idle anchor python3 -m http.server, ${SECONDS_SPAN} s: CPU $CPU %; $WAKES wake-ups a second; load $LOAD"
  exit 0
fi
LABEL="demo root"
[ "$SENSORS" -gt 0 ] && LABEL="demo root + $SENSORS sensors"
echo "idle $LABEL, ${SECONDS_SPAN} s: CPU $CPU %; $WAKES wake-ups a second; load $LOAD; writes to Config/: $(cat "$ROOT/writes.txt"); $MEM ($WIDGETS)"
