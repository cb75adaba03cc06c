#!/usr/bin/env bash
# Builds Vorlanta and runs it on a demo root (default ./var/demo): simulated
# 1-Wire bus, SQLite database. Other options are passed to vorlanta, e.g.
#   scripts/run.sh --run-seconds 30
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=var/demo
ARGS=()
while [ $# -gt 0 ]; do
  case $1 in
    --root) ROOT=$2; shift 2 ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
scripts/install-deps.sh
scripts/build.sh
if [ ! -f "$ROOT/Config/Vorlanta.ini" ]; then
  mkdir -p "$ROOT"
  cp -r demo/. "$ROOT/"
fi
exec "${VORLANTA_BUILD_DIR:-build}/src/vorlanta" --root "$ROOT" "${ARGS[@]}"
