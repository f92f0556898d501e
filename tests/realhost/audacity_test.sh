#!/bin/sh
# SPDX-License-Identifier: MIT
# Cobaltmouth and Cobaltmouth Send in Audacity 3.2, run headless under Xvfb and driven
# through its mod-script-pipe module:
# - a voice file imported, Cobaltmouth applied while cobaltmouth-send publishes a carrier on
#   its bus, the result exported: it must equal cobaltmouth-render of the same files within
#   the export's quantisation;
# - a carrier file imported and Cobaltmouth Send applied: its last block must be on the bus.
# Audacity does not take scripted parameters for VST 2.x effects: both run in the state they
# load with (the first program, carrier on bus 1).
#
# usage: audacity_test.sh WORK VOCODER.so SENDER.so AUDACITY_FILES RENDER SEND
#
# Audacity's habits this works around: its first start only scans the plug-ins (the script
# pipe may not answer before a second start); an autosaved project makes the next start
# ask about recovery, so the first start's temporary files are removed; it scans every VST
# and LV2 folder it knows and crashed on some, so those are hidden behind empty mounts in a
# private mount namespace, where /tmp (the script pipes, the X socket) and /dev/shm (the
# link file) are private too. Every wait is bounded; Audacity, Xvfb and the sender are ended
# whatever happens.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/host-missing.sh"
for program in audacity Xvfb python3; do
  command -v "$program" > /dev/null || host_missing "$program" "audacity and xvfb"
done
[ $# -eq 6 ] || {
  echo "usage: $0 WORK VOCODER.so SENDER.so AUDACITY_FILES RENDER SEND" >&2
  exit 2
}

if [ -z "${COBALTMOUTH_AUDACITY_PRIVATE:-}" ]; then
  export COBALTMOUTH_AUDACITY_PRIVATE=1
  if [ "$(id -u)" = 0 ]; then
    exec unshare --mount --propagation private sh "$0" "$@"
  fi
  exec unshare --user --map-root-user --mount --propagation private sh "$0" "$@"
fi

mkdir -p "$1"
work=$(cd "$1" && pwd)
case "$work" in /tmp/*) echo "audacity_test: WORK must not lie under /tmp" >&2; exit 2 ;; esac
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
vocoder=$(absolute "$2")
sender=$(absolute "$3")
files=$(absolute "$4")
render=$(absolute "$5")
send=$(absolute "$6")

run=$work/run
rm -rf "$run"
mkdir -p "$run/tmp" "$run/empty" "$run/files"

for dir in /usr/lib/vst /usr/local/lib/vst /usr/lib/lxvst /usr/local/lib/lxvst /usr/lib/lv2 \
  /usr/local/lib/lv2 /usr/lib/x86_64-linux-gnu/lv2; do
  [ -d "$dir" ] && mount -t tmpfs tmpfs "$dir"
done
mount -t tmpfs tmpfs /dev/shm
mount --bind "$run/tmp" /tmp
export LV2_PATH="$run/empty" LANG=C.UTF-8 LC_ALL=C.UTF-8
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME DISPLAY

# The module is enabled; with its date Audacity does not take it for a new one and ask.
module=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$module" ] || host_missing "Audacity's mod-script-pipe" audacity
module_date=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)

xvfb_pid=""
audacity_pid=""
send_pid=""
stop() { # PID: TERM, then KILL after 5 s
  [ -n "$1" ] || return 0
  kill "$1" 2> /dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2> /dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2> /dev/null
  wait "$1" 2> /dev/null
}
cleanup() {
  stop "$send_pid"
  stop "$audacity_pid"
  stop "$xvfb_pid"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL $*"
  # The windows Audacity shows (a dialog that waits for an answer, say), where xwininfo is.
  if [ -n "${DISPLAY:-}" ] && command -v xwininfo > /dev/null; then
    echo "--- windows"
    xwininfo -root -tree | grep -E '^ +0x[0-9a-f]+ "' | head -10
  fi
  for log in "$run"/*/audacity-*.log; do
    [ -f "$log" ] || continue
    echo "--- $log"
    grep -v 'Gdk-CRITICAL\|^$' "$log" | tail -20
  done
  exit 1
}

exec 5> "$run/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp > "$run/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
[ -s "$run/display" ] || fail "Xvfb gave no display"
export DISPLAY=":$(cat "$run/display")"

pipe() { timeout 300 python3 "$here/audacity_pipe.py" "$@"; }

# session NAME PLUGIN.so PLUGIN-NAME COMMAND-ID: Audacity with a fresh setup of its own that
# knows only that plug-in, ready on its script pipe. Audacity keeps an instance of every
# effect it knows from its start, switched off; a sender claims its bus only while switched
# on, so that idle instance leaves the bus to the applied one and to cobaltmouth-send.
session() {
  stop "$audacity_pid"
  audacity_pid=""
  home=$run/$1
  mkdir -p "$home/.config/audacity" "$home/vst" "$home/temp" "$home/cwd"
  cp "$2" "$home/vst/"
  export HOME="$home" VST_PATH="$home/vst"
  cat > "$HOME/.config/audacity/audacity.cfg" <<CFG
PrefsVersion=1.1.1r1
[Locale]
Language=en
[GUI]
ShowSplashScreen=0
[Version]
Major=3
Minor=2
Micro=4
[Directories]
TempDir=$home/temp
[Quality]
HQDitherAlgorithmChoice=None
DitherAlgorithmChoice=None
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$module_date
CFG

  # First start: the plug-in scan. Done when the registry holds the plug-in.
  start_audacity "$home/audacity-scan.log"
  registry=$HOME/.config/audacity/pluginregistry.cfg
  scanned=""
  for _ in $(seq 240); do
    if [ -f "$registry" ] && grep -qx "Name=$3" "$registry"; then
      scanned=yes
      break
    fi
    kill -0 "$audacity_pid" 2> /dev/null || break
    sleep 0.5
  done
  [ -n "$scanned" ] || fail "Audacity's scan did not register $3"
  sleep 2 # let it finish writing its settings
  stop "$audacity_pid"
  audacity_pid=""
  grep -B3 -A4 -x "Name=$3" "$registry"
  rm -rf "$home/temp"/* /tmp/audacity_script_pipe.*

  # Second start: the script pipe. Commands sent before the project window exists go
  # unanswered; its new project's file in the temporary folder says it does.
  start_audacity "$home/audacity.log"
  for _ in $(seq 180); do
    ls "$home/temp"/*.aup3unsaved > /dev/null 2>&1 && break
    kill -0 "$audacity_pid" 2> /dev/null || fail "Audacity ended at its second start"
    sleep 0.5
  done
  ls "$home/temp"/*.aup3unsaved > /dev/null 2>&1 || fail "Audacity opened no project"
  sleep 2
  pipe --wait 90 "GetInfo: Type=Commands Format=Brief" > "$home/commands.txt" ||
    { cat "$home/commands.txt"; fail "no answer on the script pipe"; }
  grep -qF "\"$4\" \"$3\"" "$home/commands.txt" && echo "ok   Audacity offers $4" ||
    fail "Audacity does not offer $4"
}

start_audacity() { # LOG
  (cd "$home/cwd" && exec audacity > "$1" 2>&1) &
  audacity_pid=$!
}

"$files" make "$run/files" || fail "cannot make the test files"

# The vocoder, with the carrier published on bus 1 in blocks of one link slot.
session vocoder "$vocoder" Cobaltmouth Cobaltmouth
"$send" --loop --block 2048 --bus 1 "$run/files/carrier.wav" > "$run/send.log" 2>&1 &
send_pid=$!
for _ in $(seq 100); do grep -q sending "$run/send.log" && break; sleep 0.1; done
grep -q sending "$run/send.log" || { cat "$run/send.log"; fail "cobaltmouth-send did not start"; }
sleep 0.5
pipe "Import2: Filename=$run/files/voice.wav" "SelectAll:" "Cobaltmouth:" \
  "Export2: Filename=$run/files/vocoded.wav NumChannels=2" "SelectAll:" "RemoveTracks:" ||
  fail "Audacity did not vocode and export"
stop "$send_pid"
send_pid=""
# Audacity selects the first program when it opens the plug-in, and keeps that state.
first_program=$("$render" --list | sed -n '/^programs/{n;s/^ *0  //p;q}')
[ -n "$first_program" ] || fail "cobaltmouth-render lists no programs"
"$render" --program "$first_program" --carrier "$run/files/carrier.wav" "$run/files/voice.wav" \
  "$run/files/rendered.wav" || fail "cobaltmouth-render failed"
"$files" compare "$run/files/vocoded.wav" "$run/files/rendered.wav" &&
  echo "ok   Audacity's export equals cobaltmouth-render" ||
  fail "Audacity's export differs from cobaltmouth-render"

# The sender on the carrier: its blocks go out on bus 1.
session sender "$sender" "Cobaltmouth Send" CobaltmouthSend
before=$("$files" link-count 1)
pipe "Import2: Filename=$run/files/carrier.wav" "SelectAll:" "CobaltmouthSend:" \
  "SelectAll:" "RemoveTracks:" || fail "Audacity did not apply Cobaltmouth Send"
"$files" link-tail 1 "$run/files/carrier.wav" "$before" &&
  echo "ok   Cobaltmouth Send published the carrier on bus 1" ||
  fail "Cobaltmouth Send did not publish the carrier"
echo "RESULT: PASS"
