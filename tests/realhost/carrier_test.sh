#!/bin/sh
# SPDX-License-Identifier: MIT
# The carrier instrument in Ardour: a MIDI region plays a chord into Cobaltmouth Carrier on
# bus 3 (its own output muted), a "Voice" track plays a voice file through Cobaltmouth
# reading bus 3, and the session exported by Ardour's own exporter must be the voice
# vocoded on that chord's pitches. Runs inside ardour-run.sh's sh mode.
# usage: carrier_test.sh CARRIER_FILES_PROGRAM
set -eu
here=$(cd "$(dirname "$0")" && pwd)
files=$1
run=$COBALTMOUTH_REALHOST_WORK
session="$run/sessions/carrier"

mkdir -p "$run/files"
"$files" write "$run/files"

timeout 300 "$ARDOUR_LUA" "$here/carrier_session.lua" > "$run/session.log" 2>&1 || true
cat "$run/session.log"
grep -q '^RESULT: PASS$' "$run/session.log" || { echo "FAIL: the session was not set up"; exit 1; }

python3 "$here/add_midi_region.py" "$session" carrier Keys "$run/files/chord.mid" 3.6
python3 "$here/add_regions.py" "$session" carrier 48000 "Voice=$run/files/voice.wav"

# Exported from a session that has rolled once: ardour7-export can start before the MIDI
# region is read, and the carrier then gets no notes at all (rolled_export.sh).
ARDOUR_EXPORT="$here/rolled_export.sh" sh "$here/ardour_export.sh" "$session" carrier \
  "$run/export.wav" "$files"
