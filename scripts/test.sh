#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need
# (PostgreSQL, owserver with simulated devices), runs ctest and stops the
# services again, also on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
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

cd "${VORLANTA_BUILD_DIR:-build}"
ctest --output-on-failure -j"${VORLANTA_JOBS:-$(nproc)}" --timeout 600
