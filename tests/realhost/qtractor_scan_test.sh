#!/bin/sh
# SPDX-License-Identifier: MIT
# Qtractor's plug-in scanner instantiates each plug-in and indexes it: name, audio and MIDI
# channels, parameter count, flags (EXT: state chunks; RT: real-time; GUI: an editor, which
# ours have not), file, index and unique id.
# usage: qtractor_scan_test.sh WORK VOCODER.so SENDER.so
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/host-missing.sh"
. "$here/parameter_count.sh"
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
[ -x "$scanner" ] || host_missing "Qtractor's plug-in scanner" qtractor
[ $# -eq 3 ] || { echo "usage: $0 WORK VOCODER.so SENDER.so" >&2; exit 2; }
for plugin in "$2" "$3"; do [ -f "$plugin" ] || { echo "no plug-in $plugin" >&2; exit 2; }; done
work=$1
vocoder=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
sender=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
rm -rf "$work" && mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen

# The scanner reads one "TYPE:PATH" per line and answers one line per plug-in.
status=0
index=$(printf 'VST:%s\nVST:%s\n' "$vocoder" "$sender" | timeout 60 "$scanner" 2> "$work/scan.err") ||
  status=$?
echo "$index"
cat "$work/scan.err" >&2
[ "$status" -eq 0 ] || { echo "FAIL the scanner ended with status $status"; exit 1; }
failed=0
vocoder_params=$(parameter_count "$vocoder")
sender_params=$(parameter_count "$sender")
for expected in "VST|Cobaltmouth|2:2|0:0|$vocoder_params:0|EXT,RT|$vocoder|0|0x5a436d74" \
  "VST|Cobaltmouth Send|2:2|0:0|$sender_params:0|EXT,RT|$sender|0|0x5a436d73"; do
  if printf '%s\n' "$index" | grep -qxF "$expected"; then
    echo "ok   $expected"
  else
    echo "FAIL $expected"
    failed=1
  fi
done
exit $failed
