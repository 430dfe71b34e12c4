#!/usr/bin/env bash
# Builds everything (the core, the windows, sondeck, sondeck-cli, the virtual
# units and every test program) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (option SONDECK_ASAN) and runs
# the whole test suite there, widgets on the offscreen platform.
#
#   scripts/asan.sh           build and run every test
#   scripts/asan.sh REGEX     build, then run the tests whose names match
#
# Reports of every process (test programs and the programs they start) are
# kept in build-asan/asan-reports/. Leaks inside Qt's or the system's own
# libraries are silenced by tests/lsan.supp, each with its reason; nothing
# else is silenced. A test that fails runs once more on its own (the
# sanitizers slow every thread, and a test timed for a plain build can miss
# its moment on a busy machine) and counts as failed only if it fails again.
# Exit status: non-zero when a test fails or any process wrote a report.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${SONDECK_ASAN_BUILD_DIR:-build-asan}
jobs=${SONDECK_ASAN_JOBS:-$(nproc)}
if [ ! -f "$build/build.ninja" ]; then
  # -O1 and line tables only: a third less to compile than the usual
  # RelWithDebInfo, and the reports still name file and line.
  CXX=${SONDECK_ASAN_CXX:-g++} cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DSONDECK_ASAN=ON -DSONDECK_BENCH=OFF >/dev/null
fi
start=$(date +%s)
cmake --build "$build" -j "$jobs"
built=$(( $(date +%s) - start ))

reports="$root/$build/asan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
# Each process writes its memory reports to a file of its own (asan.PID),
# not to its error output, which some tests read. Undefined behaviour is
# reported on the error output (the combined runtime ignores UBSan's own
# log_path): the tests' logs are searched for it below.
export ASAN_OPTIONS="log_path=$reports/asan detect_leaks=1 check_initialization_order=1 strict_init_order=1 detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp print_suppressions=0"

filter=()
[ $# -gt 0 ] && filter=(-R "$1")
start=$(date +%s)
status=0
rm -f "$build/asan-ctest-again.log"
ctest --test-dir "$build" -j "$jobs" "${filter[@]}" --output-on-failure >"$build/asan-ctest.log" 2>&1 || status=$?
failed_first=""
if [ "$status" -ne 0 ]; then
  failed_first=$(sed -n '/The following tests FAILED/,$s/^[[:space:]]*[0-9][0-9]* - \(.*\) (.*)$/\1/p' "$build/asan-ctest.log")
  echo "first run, failed:"
  echo "$failed_first" | sed 's/^/  /'
  status=0
  ctest --test-dir "$build" --rerun-failed --output-on-failure >"$build/asan-ctest-again.log" 2>&1 || status=$?
fi
ran=$(( $(date +%s) - start ))

summary() {
  grep -h -m1 -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error)" "$1" | head -1
}
count=0
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  count=$((count + 1))
  echo "report $(basename "$report"): $(summary "$report")"
  # The first frame in Sondeck's own code, when there is one.
  grep -m1 -E "#[0-9]+ .* $root/(platform|settings|link|gui|terminal|frames|tables|flash|display|app|cli|sim|tests)/" "$report" \
    | sed "s|$root/||; s/^ */    /" || true
done

# Reports that went to a test's output (undefined behaviour, and any
# sanitizer report of a process that could not write its file).
logs=("$build/asan-ctest.log")
[ -f "$build/asan-ctest-again.log" ] && logs+=("$build/asan-ctest-again.log")
inline=$(grep -h -E "runtime error:|ERROR: (AddressSanitizer|LeakSanitizer)" "${logs[@]}" | sort | uniq -c || true)
if [ -n "$inline" ]; then
  echo "in the tests' output:"
  echo "$inline"
  count=$((count + $(echo "$inline" | wc -l)))
fi

echo "AddressSanitizer + UndefinedBehaviorSanitizer: built in ${built} s, tests ran in ${ran} s" \
  "($(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$build/asan-ctest.log" || echo 'no summary'))"
if [ -n "$failed_first" ]; then
  echo "run again: $(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$build/asan-ctest-again.log" || echo 'no summary')"
  [ "$status" -ne 0 ] && sed -n '/The following tests FAILED/,$p' "$build/asan-ctest-again.log"
fi
echo "reports: $count (all in $reports/)"
[ "$status" -eq 0 ] && [ "$count" -eq 0 ]
