#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time.
#
#   scripts/fuzz.sh                 every target, 60 s each
#   scripts/fuzz.sh --seconds 600   every target, 10 minutes each: the campaign
#                                   every release goes through (15 targets: 2 h 30 min)
#   scripts/fuzz.sh --seconds 10    every target, 10 s each (the CI smoke run)
#   scripts/fuzz.sh fuzz_hxf        one target
#
# Seeds come from tests/fuzz/corpus/<target>; what a run learns is kept in
# build-fuzz/corpus/<target> for the next run. A crash, a sanitizer report or
# a time-out fails the script and leaves the input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

build=${SONDECK_FUZZ_BUILD_DIR:-build-fuzz}
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(sed -n 's/^sondeck_fuzzer(\([a-z_]*\) .*/\1/p' tests/fuzz/CMakeLists.txt))
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONDECK_FUZZ=ON -DSONDECK_TESTS=OFF -DSONDECK_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$build/findings"
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/corpus/$t" ] && seeds=("tests/fuzz/corpus/$t")
  echo "== $t: ${seconds} s"
  log="$build/findings/$t.log"
  status=0
  "$build/tests/fuzz/$t" "$corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build/findings/$t-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  # The summary only; libFuzzer's progress lines stay in the log.
  grep -E '(Sanitizer|runtime error|^SUMMARY|^ERROR|^stat::number_of_executed_units|^==[0-9]+==)' "$log" | head -40 || true
  if [ "$status" -ne 0 ]; then
    echo "$t failed (status $status); log and inputs in $build/findings/" >&2
    exit 1
  fi
done
echo "fuzzing: ${#targets[@]} target(s) ran ${seconds} s each without a finding"
