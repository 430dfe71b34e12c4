#!/usr/bin/env bash
# The working folder scripts/run.sh prepares: the virtual unit asked for is
# the port opened at start, whichever ran before; a fresh folder starts in
# advanced mode and the user's later choice stands; other lines are kept.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-folder.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ini="$dir/Sondeck.ini"
fail() { echo "FAIL: $*"; echo "--- Sondeck.ini:"; cat -A "$ini"; exit 1; }
has() { grep -qxF "$1"$'\r' "$ini" || fail "no line \"$1\""; }
hasnt() { ! grep -qxF "$1"$'\r' "$ini" || fail "a line \"$1\""; }

bash "$script" "$dir" COM9 /run/virtual-controller
has "COM_Port = COM9"
has "COM9 = /run/virtual-controller"
has "Advanced_Mode = 1"

# The user turns advanced mode off and keeps a note; the display runs next.
sed -i 's/^Advanced_Mode = 1\r$/Advanced_Mode = 0\r/' "$ini"
printf '; my note\r\n' >> "$ini"
bash "$script" "$dir" COM10 /run/virtual-display
has "COM_Port = COM10"
hasnt "COM_Port = COM9"
has "COM9 = /run/virtual-controller"
has "COM10 = /run/virtual-display"
has "Advanced_Mode = 0"
has "; my note"
[ "$(grep -c '^\[Main\]' "$ini")" = 1 ] || fail "[Main] twice"

# No virtual unit: the port chosen last stays.
bash "$script" "$dir"
has "COM_Port = COM10"
echo "run folder: all checks passed"
