#!/bin/sh
# SPDX-License-Identifier: MIT
# One track, no keyboard, in Ardour: a "Voice" track plays a sung voice through Cobaltmouth
# Carrier (following it, passing it on) and then Cobaltmouth on the carrier's bus; the
# session exported by Ardour's own exporter must be the voice vocoded on its own pitch.
# Runs inside ardour-run.sh's sh mode.
# usage: follow_test.sh FOLLOW_FILES_PROGRAM
set -eu
here=$(cd "$(dirname "$0")" && pwd)
files=$1
run=$COBALTMOUTH_REALHOST_WORK
session="$run/sessions/follow"

mkdir -p "$run/files"
"$files" write "$run/files"

timeout 300 "$ARDOUR_LUA" "$here/follow_session.lua" > "$run/session.log" 2>&1 || true
cat "$run/session.log"
grep -q '^RESULT: PASS$' "$run/session.log" || { echo "FAIL: the session was not set up"; exit 1; }

python3 "$here/add_regions.py" "$session" follow 48000 "Voice=$run/files/voice.wav"

sh "$here/ardour_export.sh" "$session" follow "$run/export.wav" "$files"
