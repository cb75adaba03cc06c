#!/usr/bin/env bash
# Installs the Debian packages Vorlanta needs to build, test and run.
# Idempotent: only what is missing is installed.
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build ccache lld pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-websockets-dev libmicrohttpd-dev
  libgnutls28-dev  # the TLS key check at start (libmicrohttpd's HTTPS is GnuTLS)
  libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins fonts-dejavu-core
  libgif-dev  # GIF output of the generated icons and chart images
  libsqlite3-dev  # long numeric results read from SQLite's statement (the library Qt's driver uses)
  libpq-dev   # a PostgreSQL server asked without blocking, kept connections checked (the library Qt's driver uses)
  chromium    # headless browser of the page tests (tests/support/browser.h)
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql owserver ow-shell curl openssl
  pgbouncer   # tests only: a connection pooler in front of the test's own server (skipped without it)
  rrdtool     # bench only: the group chart benchmark draws the same year with it (skipped without it)
  apache2-utils  # bench only: ab, for bench/stat_ab.sh
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The Debian package starts its own owserver; Vorlanta's tests and demo start
# their own, on their own ports.
if command -v systemctl >/dev/null 2>&1; then
  $SUDO systemctl disable --now owserver.service owserver.socket >/dev/null 2>&1 || true
  # Likewise pgbouncer: the tests run their own, on a socket of their own.
  $SUDO systemctl disable --now pgbouncer.service >/dev/null 2>&1 || true
fi
