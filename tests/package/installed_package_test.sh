#!/usr/bin/env bash
# The Debian package as a user gets it: built with scripts/package.sh,
# unpacked into a scratch root, and its programs run from there with an
# empty home folder:
#  - sondeck and sondeck-cli print the version CMake was configured with;
#  - sondeck-cli talks to the packaged virtual controller ("send v");
#  - sondeck starts offscreen, makes ~/.config/sondeck with the shipped data
#    files, and on SIGTERM saves its settings there and exits 0;
#  - the desktop entry passes desktop-file-validate.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${SONDECK_BUILD_DIR:-build}" && pwd)

deb=$(bash scripts/package.sh | tail -n 1)
scratch=$(mktemp -d)
sim_pid=""
gui_pid=""
cleanup() {
  for pid in $sim_pid $gui_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "installed package: FAILED: $*" >&2; exit 1; }

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
for program in sondeck sondeck-cli sondeck-sim; do
  [ -x "$bin/$program" ] || fail "$program is not in usr/bin"
done
for file in usr/share/sondeck/WBdata.ini usr/share/sondeck/dConf.ini usr/share/applications/sondeck.desktop \
            usr/share/icons/hicolor/scalable/apps/sondeck.svg usr/share/man/man1/sondeck.1 \
            usr/share/man/man1/sondeck-cli.1 usr/share/man/man1/sondeck-sim.1 \
            usr/share/doc/sondeck/60-sondeck-serial.rules.example; do
  [ -f "$root/$file" ] || fail "$file is not in the package"
done

# The version from CMake.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
for program in sondeck sondeck-cli; do
  said=$(env -i PATH=/usr/bin:/bin "$bin/$program" --version)
  [ "$said" = "$program $version" ] || fail "$program --version said '$said', not '$program $version'"
done

desktop-file-validate "$root/usr/share/applications/sondeck.desktop" || fail "the desktop entry is not valid"

# A virtual controller from the package, and sondeck-cli asking it for its
# version from an empty home and an empty current folder.
mkdir -p "$scratch/home-cli" "$scratch/cwd"
"$bin/sondeck-sim" controller --link "$scratch/unit" > "$scratch/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$scratch/unit" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$scratch/sim.log" >&2; fail "sondeck-sim did not start"; }
  sleep 0.05
done
[ -e "$scratch/unit" ] || fail "sondeck-sim made no line"
reply=$(cd "$scratch/cwd" && env -i PATH=/usr/bin:/bin HOME="$scratch/home-cli" \
          "$bin/sondeck-cli" --port "$scratch/unit" send v 2> "$scratch/cli.err") ||
  { cat "$scratch/cli.err" >&2; fail "sondeck-cli send v failed"; }
[ "$reply" = "> 3C24" ] || fail "sondeck-cli send v printed '$reply'"

# sondeck from the menu: an empty home, no data files where it starts.
home=$scratch/home-gui
mkdir -p "$home"
config=$home/.config/sondeck
(cd "$scratch/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen \
   "$bin/sondeck" > "$scratch/gui.log" 2>&1) &
gui_pid=$!
for _ in $(seq 200); do
  [ -f "$config/WBdata.ini" ] && [ -f "$config/dConf.ini" ] && break
  kill -0 "$gui_pid" 2>/dev/null || break
  sleep 0.05
done
[ -f "$config/WBdata.ini" ] && [ -f "$config/dConf.ini" ] ||
  { cat "$scratch/gui.log" >&2; fail "sondeck did not put the data files in ~/.config/sondeck"; }
cmp -s "$config/dConf.ini" "$root/usr/share/sondeck/dConf.ini" || fail "dConf.ini is not the shipped one"
sleep 2  # up and running, the first-start notice shown
kill -0 "$gui_pid" 2>/dev/null || { cat "$scratch/gui.log" >&2; fail "sondeck ended by itself"; }
kill -TERM "$gui_pid"
status=0
wait "$gui_pid" || status=$?
[ "$status" = 0 ] || { cat "$scratch/gui.log" >&2; fail "sondeck exited with $status on SIGTERM"; }
grep -q '^\[Main\]' "$config/Sondeck.ini" 2>/dev/null || fail "sondeck saved no settings in ~/.config/sondeck"
[ -z "$(ls -A "$scratch/cwd")" ] || fail "files were written to the folder sondeck was started in"

echo "installed package: $(basename "$deb"): passed"
