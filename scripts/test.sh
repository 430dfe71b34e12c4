#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit and
# end-to-end tests; the Debian package, built and its programs run from a
# scratch root (tests/package); a short run of every fuzz target under the
# sanitizers (SONDECK_FUZZ_SECONDS per target, 10 by default; 0 skips it);
# when SONDECK_SOAK_MINUTES is set above 0 (CI sets 2), a soak run of that
# many minutes: frames, log rows and CPU judged, memory reported; and with
# SONDECK_TSAN_TESTS=1 (CI sets it) the threaded tests under ThreadSanitizer
# (scripts/tsan.sh); with SONDECK_ASAN_TESTS=1 (CI sets it) the whole suite
# under AddressSanitizer and UndefinedBehaviorSanitizer (scripts/asan.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build=${SONDECK_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
bash tests/package/installed_package_test.sh

fuzz_seconds=${SONDECK_FUZZ_SECONDS:-10}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash scripts/fuzz.sh --seconds "$fuzz_seconds"
fi

soak_minutes=${SONDECK_SOAK_MINUTES:-0}
if [ "$soak_minutes" -gt 0 ]; then
  cmake --build "$build" --target sondeck_soak
  "$build/bench/sondeck_soak" --minutes "$soak_minutes"
fi

if [ "${SONDECK_TSAN_TESTS:-0}" = 1 ]; then
  bash scripts/tsan.sh
fi

if [ "${SONDECK_ASAN_TESTS:-0}" = 1 ]; then
  bash scripts/asan.sh
fi
