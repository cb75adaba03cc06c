#!/usr/bin/env bash
# Configures and builds Vorlanta into build/ (or $VORLANTA_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VORLANTA_BUILD_DIR:-build}
GEN=()
command -v ninja >/dev/null 2>&1 && [ ! -f "$BUILD_DIR/Makefile" ] && GEN=(-G Ninja)
cmake -S . -B "$BUILD_DIR" "${GEN[@]}" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-Release} >/dev/null
cmake --build "$BUILD_DIR" -j"${VORLANTA_JOBS:-$(nproc)}"
