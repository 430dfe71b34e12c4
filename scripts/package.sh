#!/usr/bin/env bash
# Builds Sondeck's Debian package, sondeck_<version>_<arch>.deb, in
# build/package/ (or $SONDECK_BUILD_DIR/package/) and prints its path.
# Install it with: sudo apt install ./build/package/sondeck_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build=$(cd "${SONDECK_BUILD_DIR:-build}" && pwd)
rm -f "$build"/package/sondeck_*.deb
if ! (cd "$build" && cpack -G DEB >"$build/package.log" 2>&1); then
  cat "$build/package.log" >&2
  exit 1
fi
ls "${SONDECK_BUILD_DIR:-build}"/package/sondeck_*.deb
