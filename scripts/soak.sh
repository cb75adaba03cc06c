#!/usr/bin/env bash
# Soak test (not part of CI): runs the demo root for a given time against a
# real owserver and a private PostgreSQL server while both are taken away
# and brought back, under a steady load of page requests, then reports
#   - rows stored against rows expected (one sensor row per minute),
#   - resident memory of the service at start and at the end,
#   - page requests answered, failed and their response times,
#   - every log line that reports an error (counted by kind).
#
#   scripts/soak.sh [--minutes 120] [--owserver-every 600] [--pg-every 1800]
#                   [--pg-down 60] [--rate 20] [--keep]
#
# --owserver-every S  restart owserver every S seconds
# --pg-every S        stop PostgreSQL every S seconds, for --pg-down seconds
# --rate N            page requests per second
# --keep              keep the work folder (root, logs) afterwards
# Needs a built tree (scripts/build.sh), owserver, PostgreSQL and curl.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

minutes=120 owserver_every=600 pg_every=1800 pg_down=60 rate=20 keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --owserver-every) owserver_every=$2; shift 2 ;;
    --pg-every) pg_every=$2; shift 2 ;;
    --pg-down) pg_down=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n 2,17p "$0"; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
done

program=${VORLANTA_BUILD_DIR:-build}/src/vorlanta
[ -x "$program" ] || { echo "soak: $program not built (scripts/build.sh)" >&2; exit 1; }
owserver_bin=$(command -v owserver) || { echo "soak: owserver not installed" >&2; exit 1; }
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pg_bin/initdb" ] || { echo "soak: PostgreSQL not installed" >&2; exit 1; }
command -v curl >/dev/null || { echo "soak: curl not installed" >&2; exit 1; }

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local p
  for p in $(seq "$1" $(($1 + 200))); do port_in_use "$p" || { echo "$p"; return; }; done
  echo "soak: no free port from $1" >&2; exit 1
}

work=$(mktemp -d /tmp/vorlanta-soak.XXXXXX)
root=$work/root
ow_port=$(free_port 44400)
web_port=$(free_port 18400)
pg_port=$(free_port 55500)
pids=()

# --- PostgreSQL, private: its own folder, socket and port -----------------
run_pg=()
if [ "$(id -u)" -eq 0 ]; then chown postgres "$work"; run_pg=(runuser -u postgres --); fi
"${run_pg[@]}" "$pg_bin/initdb" -D "$work/pg" -A trust -U postgres >"$work/initdb.log" 2>&1
pg_up() {
  "${run_pg[@]}" "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
    -o "-k $work -p $pg_port -c listen_addresses=''" start >/dev/null
}
pg_down_now() { "${run_pg[@]}" "$pg_bin/pg_ctl" -D "$work/pg" -m fast stop >/dev/null 2>&1 || true; }
pg_up
"$pg_bin/createdb" -h "$work" -p "$pg_port" -U postgres vorlanta

# --- owserver with simulated devices ---------------------------------------
ow_pid=
ow_up() {
  "$owserver_bin" --foreground --tester=10,28,22,26,1D -p "127.0.0.1:$ow_port" >>"$work/owserver.log" 2>&1 &
  ow_pid=$!
  local i
  for i in $(seq 1 50); do port_in_use "$ow_port" && return 0; sleep 0.1; done
  echo "soak: owserver did not come up" >&2
}
ow_down() { [ -n "$ow_pid" ] && { kill "$ow_pid" 2>/dev/null || true; wait "$ow_pid" 2>/dev/null || true; }; ow_pid=; }
ow_up

# --- the root: the demo, its bus on owserver, rows into PostgreSQL -----------
mkdir -p "$root"
cp -r "$repo/demo/Config" "$root/"
printf '[Ports]\nCOM1=owserver:127.0.0.1:%s\n' "$ow_port" >"$root/Config/onewire.ini"
# The database keys belong to [Temperature], which is not the file's last
# section: they go in right below its header.
awk -v src="postgres@$work:$pg_port" '
  { print }
  $0 == "[Temperature]" {
    print "UseSQL=\"True\""; print "SQLSource=\"" src "\""
    print "Database=\"vorlanta\""; print "DatabaseName=\"vorlanta\""
  }' "$repo/demo/Config/Vorlanta.ini" >"$root/Config/Vorlanta.ini"
grep -q '^UseSQL="True"' "$root/Config/Vorlanta.ini" || { echo "soak: no [Temperature] section in the demo" >&2; exit 1; }

cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${vorlanta_pid:-}" ] && kill "$vorlanta_pid" 2>/dev/null || true
  ow_down
  pg_down_now
  if [ "$keep" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

"$program" --root "$root" --port "$web_port" >"$work/stderr.log" 2>&1 &
vorlanta_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$web_port/stat" && break
  sleep 0.2
done
started=$(date +%s)
rss_start=$(rss_kib "$vorlanta_pid")
echo "soak: $minutes min, owserver restart every ${owserver_every}s, PostgreSQL down ${pg_down}s every ${pg_every}s, $rate pages/s"
echo "soak: service pid $vorlanta_pid, web port $web_port, work folder $work"

# --- page load: $rate requests a second, each timed -------------------------
(
  pages=(/stat /stat /stat /Temperature.asp)
  n=0
  while :; do
    for _ in $(seq 1 "$rate"); do
      page=${pages[$((n % ${#pages[@]}))]}
      n=$((n + 1))
      curl -s -o /dev/null --max-time 10 -w '%{http_code} %{time_total}\n' "http://127.0.0.1:$web_port$page" \
        >>"$work/requests.log" 2>/dev/null &
    done
    sleep 1
    wait
  done
) &
pids+=($!)

# --- the faults, on their clocks --------------------------------------------
end=$((started + minutes * 60))
next_ow=$((started + owserver_every))
next_pg=$((started + pg_every))
pg_back=0
while [ "$(date +%s)" -lt "$end" ]; do
  now=$(date +%s)
  if ! kill -0 "$vorlanta_pid" 2>/dev/null; then echo "soak: the service died"; break; fi
  if [ "$now" -ge "$next_ow" ]; then
    echo "soak: $(date -u +%T) owserver restarted"
    ow_down; ow_up
    next_ow=$((now + owserver_every))
  fi
  if [ "$pg_back" = 0 ] && [ "$now" -ge "$next_pg" ]; then
    echo "soak: $(date -u +%T) PostgreSQL stopped"
    pg_down_now
    pg_back=$((now + pg_down))
  elif [ "$pg_back" != 0 ] && [ "$now" -ge "$pg_back" ]; then
    echo "soak: $(date -u +%T) PostgreSQL started"
    pg_up
    pg_back=0
    next_pg=$((now + pg_every))
  fi
  sleep 1
done
[ "$pg_back" != 0 ] && pg_up

kill "${pids[@]}" 2>/dev/null || true
wait "${pids[@]}" 2>/dev/null || true
pids=()
rss_end=$(rss_kib "$vorlanta_pid")
ran=$(( $(date +%s) - started ))
kill -TERM "$vorlanta_pid" 2>/dev/null || true
rc=0
wait "$vorlanta_pid" || rc=$?
vorlanta_pid=

# --- the report ---------------------------------------------------------------
psql_q() { psql -h "$work" -p "$pg_port" -U postgres -d vorlanta -tAc "$1" 2>/dev/null; }
table=$(psql_q "SELECT table_name FROM information_schema.tables WHERE lower(table_name)='temperature' LIMIT 1")
rows=0
[ -n "$table" ] && rows=$(psql_q "SELECT count(*) FROM \"$table\"")
# One row a minute from the second minute on; none while the server is down.
outages=$(( ran / (pg_every + pg_down) ))
expected=$(( ran / 60 - 1 ))
expected_up=$(( expected - outages * pg_down / 60 ))
echo
echo "=== soak result ($(date -u +%F), ${ran}s) ==="
echo "exit code of the service:   $rc"
echo "rows stored:                $rows"
echo "rows expected:              $expected (one a minute), $expected_up counting only minutes the database was up"
echo "resident memory:            start $((rss_start / 1024)) MiB, end $((rss_end / 1024)) MiB"
total=$(wc -l <"$work/requests.log")
failed=$(awk '$1 != "200"' "$work/requests.log" | wc -l)
sort -n -k2 "$work/requests.log" | awk -v n="$total" -v bad="$failed" '
  { t[NR] = $2 }
  END { if (n == 0) { print "page requests:              none"; exit }
        printf "page requests:              %d, failed %d, median %.3f s, 99th %.3f s, max %.3f s\n",
               n, bad, t[int(n * 0.5) + 1], t[int(n * 0.99) + 1], t[n] }'
echo "error lines in host.log (count, text without time):"
grep -iE 'error|cannot|could not|fail|not stored|refused|timeout|stopped answering' "$root/Data/host.log" \
  | cut -d'|' -f2- | sed -E 's/[0-9]+/N/g' | sort | uniq -c | sort -rn | head -40 || echo "   none"
