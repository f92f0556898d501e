#!/bin/sh
# SPDX-License-Identifier: MIT
# The LV2 vocoder in Ardour with its carrier on the sidechain: the session script routes a
# "Synth" track to the sidechain of Cobaltmouth on a "Voice" track and checks that saving,
# closing and reopening keeps it all; the audio files go on the tracks, and the session
# exported by Ardour's own exporter must be the carrier vocoded by the voice.
# Runs inside ardour-run.sh's sh mode.
# usage: lv2_sidechain_test.sh CHAIN_FILES_PROGRAM
set -eu
here=$(cd "$(dirname "$0")" && pwd)
files=$1
run=$COBALTMOUTH_REALHOST_WORK
session="$run/sessions/lv2chain"

mkdir -p "$run/audio"
"$files" write "$run/audio"

timeout 300 "$ARDOUR_LUA" "$here/lv2_sidechain_session.lua" > "$run/session.log" 2>&1 || true
cat "$run/session.log"
grep -q '^RESULT: PASS$' "$run/session.log" || { echo "FAIL: the session was not set up"; exit 1; }

python3 "$here/add_regions.py" "$session" lv2chain 48000 \
  "Synth=$run/audio/carrier.wav" "Voice=$run/audio/voice.wav"

sh "$here/ardour_export.sh" "$session" lv2chain "$run/export.wav" "$files"
