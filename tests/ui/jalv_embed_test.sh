#!/bin/sh
# SPDX-License-Identifier: MIT
# Debian's jalv.gtk3 embeds the instrument's editor (through suil, as X11 in GTK): the
# window is there, drawn with the bus status the plug-in reports through jalv ("Publishing",
# in the live colour), and a key of its keyboard goes to the plug-in's MIDI input as a MIDI
# event (jalv's dump of what the editor sends).
# Run under an X server of its own (run_under_xvfb.sh), with JACK's dummy driver.
# usage: jalv_embed_test.sh X_PROBE LV2_DIR SCREENSHOT_DIR
set -u
probe=$1
lv2_dir=$2
shots=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/jalv.XXXXXX") || exit 1
server=cobaltmouth-ui-$$
export JACK_DEFAULT_SERVER=$server
jackd -n "$server" -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
jack=$!
# Stops jalv, then the server: jalv stopped together with its server may hang in its own
# shutdown waiting for the server that went, so it is given five seconds and then killed.
stop() {
  if [ -n "$jalv" ]; then
    kill "$jalv" 2>/dev/null
    tries=0
    while kill -0 "$jalv" 2>/dev/null && [ $tries -lt 50 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    kill -9 "$jalv" 2>/dev/null
  fi
  kill "$jack" 2>/dev/null
  wait 2>/dev/null
}
fail() {
  echo "FAIL: $*"
  echo "--- jalv:"; cat "$scratch/jalv.log"; echo "--- jackd:"; cat "$scratch/jackd.log"
  stop
  rm -rf "$scratch"
  exit 1
}
# Waits up to ten seconds for a command to succeed: jalv and JACK start in their own time.
await() {
  tries=0
  until "$@" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || return 1
    sleep 0.1
  done
}
jalv=""
await jack_lsp || fail "JACK did not start"
# Line by line, so what jalv prints is in the log before it is stopped.
LV2_PATH=$lv2_dir stdbuf -oL jalv.gtk3 -d urn:cobaltmouth:carrier >"$scratch/jalv.log" 2>&1 &
jalv=$!
await "$probe" find carrier || fail "no editor window in jalv"
window=$("$probe" find carrier)
"$probe" key carrier "$window"
"$probe" release
sent() { grep -q '"803000".*MidiEvent' "$scratch/jalv.log"; }
await sent || fail "the keyboard's note reached no MIDI input"
grep -q '"903064".*MidiEvent' "$scratch/jalv.log" || fail "no note-on for C3"
live() { [ "$("$probe" shot carrier "$window" "$shots/carrier_in_jalv.png")" -gt 20 ]; }
await live || fail "the editor shows no live bus status"
stop
rm -rf "$scratch"
echo "ok: jalv.gtk3 embeds the editor, shows the bus status and takes its keyboard's notes"
