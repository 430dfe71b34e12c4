#!/usr/bin/env bash
# Builds the serial link, the virtual units, the device procedures,
# sondeck-cli and their tests with ThreadSanitizer (build-tsan/, option
# SONDECK_TSAN) and runs the tests. Widget tests are left out: Debian's Qt is
# not instrumented, and a window's work is all on the GUI thread.
#
#   scripts/tsan.sh                  build and run every test program below
#   scripts/tsan.sh test_link_port   build and run one
#
# Reports of every process (test programs, sondeck-cli, sondeck-sim) are kept
# in build-tsan/tsan-reports/. A report counts as the project's when one of its
# racing accesses (or the call it is about) comes first from Sondeck's own
# code, not from a Qt library; tests/tsan.supp may silence Qt's internals only.
# Exit status: non-zero when a test fails or a report comes from project code.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

programs=(
  test_link_units test_link_port test_port_reconnect test_controller_link calibration_test test_network_port
  test_sim test_sim_units
  command_file_test table_transfer_test reflash_test display_transfer_test display_registers_test
  live_data_test test_emulator
  cli_test cli_display_test cli_flash_test cli_display_settings_test cli_doctor_test cli_network_test
)
[ $# -gt 0 ] && programs=("$@")

build=${SONDECK_TSAN_BUILD_DIR:-build-tsan}
jobs=${SONDECK_TSAN_JOBS:-2}
# GCC by default: with the suppressions below, GCC and clang report nothing
# false from Qt, and GCC's checker caught races in runs where clang's did not.
compiler=${SONDECK_TSAN_CXX:-g++}  # for a new build folder
if [ ! -f "$build/build.ninja" ]; then
  # -O1 and line tables only: quicker to build, and reports still name file
  # and line.
  CXX=$compiler cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DSONDECK_TSAN=ON -DSONDECK_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" --target "${programs[@]}" sondeck-cli sondeck-sim

reports="$build/tsan-reports"
rm -rf "$reports" "$build/tsan-logs"
mkdir -p "$reports" "$build/tsan-logs"
export QT_QPA_PLATFORM=offscreen
# history_size: deeper memory of past accesses, so both stacks of a race show.
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp log_path=$root/$reports/report halt_on_error=0 history_size=4 second_deadlock_stack=1"

# Each program runs all its tests in one process; two programs at a time.
run_one() {
  local program=$1 exe
  exe=$(find "$build/tests" -type f -name "$program" -perm -u+x | head -1)
  if [ -z "$exe" ]; then
    echo "$program: not built" >"$build/tsan-logs/$program.log"
    return 0
  fi
  timeout 900 "$exe" >"$build/tsan-logs/$program.log" 2>&1 || true
}
export -f run_one
export build
start=$(date +%s)
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
seconds=$(( $(date +%s) - start ))

ran=0; failed=0; retried=0
for program in "${programs[@]}"; do
  log="$build/tsan-logs/$program.log"
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  passed=${passed:-0}; bad=${bad:-0}
  if ! grep -q '^\[==========\] .* ran\.' "$log"; then
    echo "$program: did not finish (see $log)"
    bad=$((bad + 1))
  elif [ "$bad" -gt 0 ]; then
    # The sanitizer slows every thread several times over, and a test timed
    # for a plain build can miss its moment on a busy machine: a failed test
    # runs once more on its own, and is counted failed only if it fails again.
    names=$(sed -n 's/^\[  FAILED  \] \([A-Za-z_0-9/.]*\).* ([0-9]* ms)$/\1/p' "$log" | paste -sd: -)
    grep '^\[  FAILED  \] [A-Za-z].* ([0-9]* ms)$' "$log" | sed "s/^/$program: first run: /"
    exe=$(find "$build/tests" -type f -name "$program" -perm -u+x | head -1)
    timeout 900 "$exe" --gtest_filter="$names" >"$log.again" 2>&1 || true
    again=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log.again" | tail -1)
    grep -q '^\[==========\] .* ran\.' "$log.again" || again=$bad
    retried=$((retried + bad - ${again:-0}))
    passed=$((passed + bad - ${again:-0})); bad=${again:-0}
    log="$log.again"
  fi
  ran=$((ran + passed + bad)); failed=$((failed + bad))
  [ "$bad" -gt 0 ] && grep '^\[  FAILED  \] [A-Za-z]' "$log" | sed "s/^/$program: /" || true
done

# Sorts the reports: project code or Qt's internals, and a digest of the
# project's (kind and the first project frame of each racing access).
summary=$( (cat "$reports"/report.* 2>/dev/null || true) | awk -v root="$root/" '
  function flush() {
    if (!inreport) return
    total++
    if (project) { own++; digest[kind " " where]++ }
    inreport = 0
  }
  /^WARNING: ThreadSanitizer:/ {
    flush(); inreport = 1; project = 0; where = ""
    kind = $0; sub(/^WARNING: ThreadSanitizer: /, "", kind); sub(/ \(pid=.*/, "", kind)
    looking = 1; next
  }
  !inreport { next }
  /^    #[0-9]+ / {
    if (!looking) next
    if (match($0, / \/[^ ]+:[0-9]+/)) {
      file = substr($0, RSTART + 1, RLENGTH - 1)
      if (index(file, root) == 1) {
        project = 1; looking = 0
        f = substr(file, length(root) + 1)
        where = where (where == "" ? "" : " | ") f
        next
      }
      if (file ~ /^\/usr\// || file ~ /compiler-rt|sanitizer/) next
    } else if ($0 !~ /\(lib[^ ]*\.so[.0-9]*\+0x/) {
      next  # no source: an interceptor of the sanitizer (operator new, ...)
    }
    looking = 0; next
  }
  /^ *$/ { next }
  {
    # A new stack: accesses and the call a report is about are looked at;
    # where a thread, mutex or heap block was made is not.
    looking = ($0 !~ /created (at|by)|allocated by|Location is|is a global|SUMMARY/)
  }
  END {
    flush()
    printf "%d %d\n", total, own
    for (d in digest) printf "  %5d  %s\n", digest[d], d
  }')
total=$(echo "$summary" | head -1 | cut -d' ' -f1)
own=$(echo "$summary" | head -1 | cut -d' ' -f2)

echo "ThreadSanitizer: ${#programs[@]} programs, $ran tests run, $failed failed" \
  "($retried passed only when run again), ${seconds} s"
echo "reports: $total, from project code: $own (all in $reports/)"
echo "$summary" | tail -n +2 | sort -rn | head -40
[ "$failed" -eq 0 ] && [ "$own" -eq 0 ]
