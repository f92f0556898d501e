#!/bin/sh
# SPDX-License-Identifier: MIT
# The whole chain in Ardour: a "Synth" track plays a carrier file through Cobaltmouth Send
# on bus 2, a "Voice" track plays a voice file through Cobaltmouth reading bus 2, and the
# session exported by Ardour's own exporter must be the carrier vocoded by the voice.
# Runs inside ardour-run.sh's sh mode.
# usage: chain_test.sh CHAIN_FILES_PROGRAM
set -eu
here=$(cd "$(dirname "$0")" && pwd)
files=$1
run=$COBALTMOUTH_REALHOST_WORK
session="$run/sessions/chain"

mkdir -p "$run/audio"
"$files" write "$run/audio"

timeout 300 "$ARDOUR_LUA" "$here/chain_session.lua" > "$run/session.log" 2>&1 || true
cat "$run/session.log"
grep -q '^RESULT: PASS$' "$run/session.log" || { echo "FAIL: the session was not set up"; exit 1; }

python3 "$here/add_regions.py" "$session" chain 48000 \
  "Synth=$run/audio/carrier.wav" "Voice=$run/audio/voice.wav"

sh "$here/ardour_export.sh" "$session" chain "$run/export.wav" "$files"
