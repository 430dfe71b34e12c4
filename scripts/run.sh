#!/usr/bin/env bash
# Installs what is needed, builds, and starts Sondeck in run/, a working
# folder that holds the data files and the settings file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build=${SONDECK_BUILD_DIR:-build}
mkdir -p run
# Fresh copies of the shipped data files, unless the user's are newer (a fuel
# added from the General tab lives there).
cp -u data/WBdata.ini data/dConf.ini run/ 2>/dev/null || true
cd run
exec "../$build/app/sondeck" "$@"
