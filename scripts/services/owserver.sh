# Starts owserver with simulated devices for the 1-Wire integration tests,
# on a free loopback port, and exports VORLANTA_OWSERVER=127.0.0.1:PORT.
# Sourced by test.sh. Without owserver the variable stays unset and those
# tests skip themselves.
#
# The tester devices: thermometers 10, 28, 22; switches 05, 12, 29, 3A;
# counter 1D; A/D 20; battery monitors 26, 30; Thermochron 21; button 01.
OWSERVER_TESTER_FAMILIES=10,28,22,05,12,29,3A,1D,20,26,30,21,01

owserver_port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

owserver_start() {
  local bin port
  bin=$(command -v owserver || true)
  if [ -z "$bin" ]; then
    echo "owserver not installed; the real-owserver 1-Wire tests will be skipped"
    return 0
  fi
  for port in 44304 44314 44324 44334 44344 44354 44364 44374; do
    owserver_port_in_use "$port" || break
    port=""
  done
  if [ -z "$port" ]; then
    echo "no free port for owserver; the real-owserver 1-Wire tests will be skipped"
    return 0
  fi
  OWSERVER_LOG=$(mktemp /tmp/vorlanta-owserver.XXXXXX)
  "$bin" --foreground --tester="$OWSERVER_TESTER_FAMILIES" -p "127.0.0.1:$port" \
    >"$OWSERVER_LOG" 2>&1 &
  OWSERVER_PID=$!
  local i
  for i in $(seq 1 100); do
    if owserver_port_in_use "$port"; then
      export VORLANTA_OWSERVER="127.0.0.1:$port"
      echo "owserver (tester $OWSERVER_TESTER_FAMILIES) on $VORLANTA_OWSERVER"
      return 0
    fi
    kill -0 "$OWSERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "owserver did not come up; the real-owserver 1-Wire tests will be skipped:"
  cat "$OWSERVER_LOG"
  owserver_stop
  return 0
}

owserver_stop() {
  if [ -n "${OWSERVER_PID:-}" ]; then
    kill "$OWSERVER_PID" 2>/dev/null || true
    wait "$OWSERVER_PID" 2>/dev/null || true
  fi
  [ -n "${OWSERVER_LOG:-}" ] && rm -f "$OWSERVER_LOG"
  unset OWSERVER_PID OWSERVER_LOG VORLANTA_OWSERVER
  return 0
}
