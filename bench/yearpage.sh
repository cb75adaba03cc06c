#!/usr/bin/env bash
# The trends page's Year view over HTTP against the running program: a root
# with 10 logged sensors and a year of one-minute rows (525,600) in its
# SQLite database, the page in the All style (statistics, mini graphs and
# the group chart, aggregate None). One request is the page and its chart
# frame with the frame's image, as a browser loads them. Measured: the first
# request after the start, then repeated ones alternating with the anchor,
# Python's sqlite3 averaging each sensor per day (GROUP BY day) over the same
# table and window, both pinned to the same processor. The first start only
# serves the new root's first page (printed too); the program is started
# again for the measures. Prints medians and the machine's load.
#
#   bench/yearpage.sh [BUILD_DIR] [ROUNDS]
#
# Goal: the page under 1 s and never slower than the anchor of the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ROUNDS=${2:-5}
PROGRAM=$BUILD/src/vorlanta
[ -x "$PROGRAM" ] || { echo "yearpage: $PROGRAM is not built" >&2; exit 1; }
CPU=$(( $(nproc) - 1 ))
PIN=()
command -v taskset >/dev/null 2>&1 && PIN=(taskset -c "$CPU")

ROOT=$(mktemp -d /tmp/vorlanta-year.XXXXXX)
PID=
cleanup() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$ROOT"
}
trap cleanup EXIT
cp -r demo/. "$ROOT/"

# The root: no bus, no events, no rows logged while measuring (a day's
# interval), and the year of history ending at the start of this hour.
python3 - "$ROOT" <<'PY'
import datetime, json, os, sqlite3, sys
root = sys.argv[1]
for f in ("demo-bus.ini", "onewire.ini", "events.json"):
    try:
        os.remove(os.path.join(root, "Config", f))
    except FileNotFoundError:
        pass
n = 10
ini = ['[Temperature]', 'InMenu="True"', 'UseDatabase="True"', 'DataCollectionInterval="1440"',
       'HouseCode="82"', 'HouseCode2="83"', 'UseHTML="1"', 'DefaultPeriod=Year', '[Database]']
ini += [f'R{i}="Sensor{i},0,1"' for i in range(1, n + 1)]
ini += ['[Group]', 'Default="None","All",' + ",".join(f'"R{i}"+1' for i in range(1, n + 1)), '[ASP]']
ini += [f'RoomSensor{i}=checked' for i in range(1, n + 1)]
open(os.path.join(root, "Config", "Vorlanta.ini"), "w").write("\n".join(ini) + "\n")
devices = [{"hc": "R", "DC": str(i), "code": f"R{i}", "Name": f"Sensor{i}", "Location": "Room",
            "Interface": "Vorlanta", "dev_type_string": "Temperature", "iotype": 2, "misc": 32784,
            "ref": i, "status": 0, "string": "", "Values": "", "iomisc": "", "lastchange": None, "value": 0}
           for i in range(1, n + 1)]
open(os.path.join(root, "Config", "devices.json"), "w").write(json.dumps(devices))
os.makedirs(os.path.join(root, "Data"), exist_ok=True)
db = sqlite3.connect(os.path.join(root, "Data", "Vorlanta.mdb"))
cols = ",".join(f'"Sensor{i}" INTEGER' for i in range(1, n + 1))
db.execute(f'CREATE TABLE "Temperature" ("ID" INTEGER CONSTRAINT "PK_Temperature" PRIMARY KEY AUTOINCREMENT,'
           f'"SampleDate" DATETIME NOT NULL,{cols})')
db.execute('CREATE INDEX "IX_Temperature" ON "Temperature" ("SampleDate")')
end = datetime.datetime.now().replace(minute=0, second=0, microsecond=0)
start = end - datetime.timedelta(days=365)
def rows():
    t = start
    while t < end:
        yield (t.strftime("%Y-%m-%d %H:%M:%S"),) + tuple(
            1500 + (t.hour * 37 + t.minute * 7 + i * 13) % 1500 for i in range(n))
        t += datetime.timedelta(minutes=1)
marks = ",".join("?" * (n + 1))
names = ",".join(f'"Sensor{i}"' for i in range(1, n + 1))
db.executemany(f'INSERT INTO "Temperature" ("SampleDate",{names}) VALUES ({marks})', rows())
db.commit()
db.close()
PY

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "bench password" | "$PROGRAM" --root "$ROOT" --add-user bench >/dev/null
start_program() {
  QT_QPA_PLATFORM=offscreen "${PIN[@]}" "$PROGRAM" --root "$ROOT" --port "$PORT" > "$ROOT/service.out" 2>&1 &
  PID=$!
}

# The first start serves the new root's first page (which also stores the
# page header's defaults in the root, once in its life); the program is then
# started again and measured.
cat > "$ROOT/driver.py" <<'PY'
import base64, os, re, sqlite3, statistics, subprocess, sys, time, urllib.request
port, rounds, dbfile, cpu, newroot = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
auth = "Basic " + base64.b64encode(b"bench:bench password").decode()
base = f"http://127.0.0.1:{port}"

def get(path):
    req = urllib.request.Request(base + path, headers={"Authorization": auth})
    with urllib.request.urlopen(req, timeout=600) as r:
        return r.read()

for _ in range(300):
    try:
        get("/stat")
        break
    except OSError:
        time.sleep(0.1)

def page():
    t0 = time.perf_counter()
    html = get("/Temperature.asp").decode("latin-1")
    frame = re.search(r"<IFRAME name='graph'[^>]*src='([^']+)'", html)
    if frame:
        inner = get("/" + frame.group(1).lstrip("/")).decode("latin-1")
        img = re.search(r"<img[^>]*src='([^']+)'", inner, re.I)
        if img:
            get("/" + img.group(1).lstrip("/"))
    return time.perf_counter() - t0, html

# The anchor runs in a process of its own on the program's processor.
ANCHOR = r'''
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
names = ",".join(f'AVG("Sensor{i}")' for i in range(1, 11))
t0 = time.perf_counter()
rows = db.execute(f'SELECT substr("SampleDate", 1, 10), {names} FROM "Temperature" '
                  'WHERE "SampleDate" >= ? AND "SampleDate" < ? GROUP BY 1 ORDER BY 1',
                  ("1900-01-01 00:00:00", "9999-12-31 23:59:59")).fetchall()
print(time.perf_counter() - t0, len(rows))
'''
def anchor():
    out = subprocess.run(["taskset", "-c", cpu, sys.executable, "-c", ANCHOR, dbfile],
                         capture_output=True, text=True, check=True).stdout.split()
    return float(out[0])

first, html = page()
if "Sensor1" not in html:
    print("yearpage: the page does not show the sensors; service log follows", file=sys.stderr)
    sys.exit(1)
if rounds == 0:
    open(newroot, "w").write(f"{first * 1000:.0f} ms")
    sys.exit(0)
pages, anchors = [], []
for _ in range(rounds):
    anchors.append(anchor())
    pages.append(page()[0])
load = open("/proc/loadavg").read().split()[:3]
ms = lambda s: f"{s * 1000:.0f} ms"
print(f"trends page Year over HTTP, 10 sensors, a year of minute rows (load {' '.join(load)}):")
print(f"  first page of the new root (first start): {open(newroot).read()}")
print(f"  first request after the start: {ms(first)}")
print(f"  repeated, median of {rounds}: {ms(statistics.median(pages))} (all: {', '.join(ms(p) for p in pages)})")
print(f"  anchor, Python sqlite3 GROUP BY day, median of {rounds}: {ms(statistics.median(anchors))}")
PY
start_program
python3 "$ROOT/driver.py" "$PORT" 0 "$ROOT/Data/Vorlanta.mdb" "$CPU" "$ROOT/newroot.txt"
kill "$PID"
wait "$PID" || true
start_program
python3 "$ROOT/driver.py" "$PORT" "$ROUNDS" "$ROOT/Data/Vorlanta.mdb" "$CPU" "$ROOT/newroot.txt"
