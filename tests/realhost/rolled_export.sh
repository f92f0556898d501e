#!/bin/sh
# SPDX-License-Identifier: MIT
# An exporter with ardour7-export's command line (as ardour_export.sh calls it) that
# renders through rolled_export.lua: the session rolls once before the export, so a MIDI
# track's region has been read when the export starts. Its exit status is ardour7-lua's
# (134 when it aborted), or 1 when the script did not pass.
#   rolled_export.sh -b float -o OUT.wav SESSION_DIR NAME
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ "$1" = -b ] && [ "$2" = float ] && [ "$3" = -o ] || { echo "usage: $0 -b float -o OUT.wav DIR NAME"; exit 2; }
out=$4
dir=$5
name=$6
mkdir -p "$XDG_CONFIG_HOME/ardour7/export"
cp "$here/realhost-float.format" "$here/realhost-float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
folder=$(mktemp -d "${out%.wav}.XXXXXX")
status=0
"$ARDOUR_LUA" "$here/rolled_export.lua" "$dir" "$name" "$folder" export > "$folder.log" 2>&1 ||
  status=$?
cat "$folder.log"
if [ "$status" -eq 0 ] && ! grep -q '^RESULT: PASS$' "$folder.log"; then status=1; fi
# What it wrote is judged even after an abort (ardour_export.sh tells the teardown abort apart).
[ ! -f "$folder/export.wav" ] || mv "$folder/export.wav" "$out"
rm -rf "$folder" "$folder.log"
exit "$status"
