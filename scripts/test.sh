#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need
# (PostgreSQL, owserver with simulated devices), runs ctest and stops the
# services again, also on failure. VORLANTA_SANITIZE=1 does the same with
# the AddressSanitizer and UBSan build in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
scripts/build.sh

started=()
cleanup() {
  for s in "${started[@]}"; do "${s}_stop" || true; done
}
trap cleanup EXIT
for f in scripts/services/*.sh; do
  # shellcheck source=/dev/null
  source "$f"
  name=$(basename "$f" .sh)
  case $name in postgres) prefix=pg ;; *) prefix=$name ;; esac
  "${prefix}_start"
  started+=("$prefix")
done

timeout=600
if [ "${VORLANTA_SANITIZE:-0}" = 1 ]; then
  cd "${VORLANTA_BUILD_DIR:-build-sanitize}"
  # A finding ends the program that made it, so its test fails; a sanitized
  # program runs several times slower, hence the longer timeout. These
  # settings follow what the caller set (the later of two settings wins).
  # The leak check at a program's exit does not follow the dynamic
  # thread-local blocks of modules loaded at run time (Qt's plug-ins, the
  # setup window): gcc 12's checker misreads them and its tracer crashes
  # ("Tracer caught signal 11") instead of checking, which failed tests
  # whose checks had all passed. It still checks everything else, so a real
  # leak still fails its test. Set before the caller's settings: a caller
  # may turn it back on.
  export ASAN_OPTIONS=intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan-suppressions.txt
  timeout=1800
else
  cd "${VORLANTA_BUILD_DIR:-build}"
fi
status=0
ctest --output-on-failure -j"${VORLANTA_JOBS:-$(nproc)}" --timeout "$timeout" || status=$?
if [ "$status" -ne 0 ] && [ -f Testing/Temporary/LastTest.log ]; then
  # The failures once more, at the end where a short log tail shows them:
  # each failed test's assertion lines with a few lines after each.
  echo "---- failures, in short ----"
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, ":") + 2); n = 0; keep = 0; delete buf; next }
    /^Output:/ { inside = 1; next }
    /^<end of output>/ { inside = 0; next }
    inside { if ($0 ~ /Failure|what\(\)|Exception|Timeout|Killed|Segmentation/) keep = 7; if (keep > 0 && n < 30) { buf[n++] = $0; keep-- } next }
    /^Test [A-Z]/ && !/^Test Pass/ { print "== " name; for (i = 0; i < n; i++) print "   " buf[i] }
  ' Testing/Temporary/LastTest.log | cut -c1-300
fi
exit "$status"
