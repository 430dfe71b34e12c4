#!/usr/bin/env bash
# Configures and builds Sondeck into build/ (or $SONDECK_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SONDECK_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$(nproc)"
