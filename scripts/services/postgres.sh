# Starts a private PostgreSQL server for the tests, on a socket directory and
# port of its own, trust authentication, no TCP listener. Sourced by test.sh.
pg_start() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -x "$bin/initdb" ] || { echo "PostgreSQL not installed; database server tests will be skipped"; return 0; }
  PG_DIR=$(mktemp -d /tmp/vorlanta-pg.XXXXXX)
  local run=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$PG_DIR"
    run=(runuser -u postgres --)
  fi
  "${run[@]}" "$bin/initdb" -D "$PG_DIR/data" -A trust -U postgres >"$PG_DIR/initdb.log" 2>&1
  "${run[@]}" "$bin/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w \
      -o "-k $PG_DIR -p 55432 -c listen_addresses=''" start >/dev/null
  export VORLANTA_PG_HOST="$PG_DIR" VORLANTA_PG_PORT=55432 VORLANTA_PG_USER=postgres
  PG_BIN="$bin"
  PG_RUN=("${run[@]}")
}
pg_stop() {
  [ -n "${PG_DIR:-}" ] || return 0
  "${PG_RUN[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_DIR"
}
