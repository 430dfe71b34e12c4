#!/usr/bin/env bash
# Installs what is needed, builds, and starts Sondeck in run/, a working
# folder that holds the data files and the settings file.
#
# Unless told otherwise it also starts a virtual controller on a
# pseudo-terminal and names it COM9 in run/Sondeck.ini, so Sondeck has a unit
# to talk to without hardware.
#
#   scripts/run.sh                  virtual controller on COM9
#   scripts/run.sh --unit display   virtual display unit on COM10 instead
#   scripts/run.sh --unit none      no virtual unit (a real adapter)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

unit=controller
while [ $# -gt 0 ]; do
  case "$1" in
    --unit) unit=${2:-}; shift 2 ;;
    --unit=*) unit=${1#*=}; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case "$unit" in
  controller) com=COM9 ;;
  display) com=COM10 ;;
  none) com="" ;;
  *) echo "run.sh: --unit takes controller, display or none" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
bash scripts/build.sh
build=$(cd "${SONDECK_BUILD_DIR:-build}" && pwd)

mkdir -p run
# Fresh copies of the shipped data files, unless the user's are newer (a fuel
# added from the General tab lives there).
cp -u data/WBdata.ini data/dConf.ini run/
cd run

sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT

if [ -n "$com" ]; then
  link="$PWD/virtual-$unit"
  "$build/sim/sondeck-sim" "$unit" --link "$link" --state "virtual-$unit.state" > "virtual-$unit.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -e "$link" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "virtual-$unit.log" >&2; exit 1; }
    sleep 0.05
  done
  echo "Virtual $unit on $com ($link); its log: run/virtual-$unit.log"
fi
bash "$root/scripts/run-folder.sh" . "$com" "${link:-}"

"$build/app/sondeck"
