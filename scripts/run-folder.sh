#!/usr/bin/env bash
# Prepares the settings of a working folder for scripts/run.sh:
#
#   scripts/run-folder.sh FOLDER [COM LINK]
#
# With COM and LINK (a virtual unit's pseudo-terminal), [Ports] maps COM to
# LINK and [Main] opens COM at start, whichever unit ran last time. A folder
# without a settings file yet starts in advanced mode, so that everything
# (the data viewer, the meter) can be tried on the virtual unit; later the
# user's choice stands. Every other line of Sondeck.ini is kept as it is.
set -euo pipefail
folder=$1
com=${2:-}
link=${3:-}
settings="$folder/Sondeck.ini"

# Puts "key = value" into [group] of an INI file with CR LF lines, replacing
# the key where the group has it and keeping every other line as it is.
ini_set() {
  local file=$1 group=$2 key=$3 value=$4
  [ -f "$file" ] || : > "$file"
  awk -v group="$group" -v key="$key" -v value="$value" '
    function flush() { if (in_group && !done) { print key " = " value "\r"; done = 1 } }
    {
      line = $0; sub(/\r$/, "", line)
      if (line ~ /^\[.*\]$/) {
        flush()
        in_group = (tolower(line) == "[" tolower(group) "]")
        if (in_group) seen = 1
        print line "\r"; next
      }
      if (in_group && !done) {
        k = line; sub(/[ \t]*=.*/, "", k); sub(/^[ \t]+/, "", k)
        if (index(line, "=") && tolower(k) == tolower(key)) { print key " = " value "\r"; done = 1; next }
      }
      print line "\r"
    }
    END {
      flush()
      if (!seen) { print "[" group "]\r"; print key " = " value "\r" }
    }' "$file" > "$file.tmp" && mv "$file.tmp" "$file"
}

first_run=0
[ -f "$settings" ] || first_run=1
if [ -n "$com" ]; then
  ini_set "$settings" Ports "$com" "$link"
  ini_set "$settings" Main COM_Port "$com"
fi
if [ "$first_run" = 1 ]; then
  ini_set "$settings" Main Advanced_Mode 1
fi
