#!/bin/sh
# SPDX-License-Identifier: MIT
# MusE's plug-in scanner instantiates each plug-in and writes what it found, with its ports
# (-p), as XML: identity, channels, control ports named by the parameters.
# usage: muse_scan_test.sh WORK VOCODER.so SENDER.so
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/host-missing.sh"
. "$here/parameter_count.sh"
scanner=$(command -v muse_plugin_scan || true)
[ -n "$scanner" ] || host_missing "MusE's plug-in scanner" muse
[ $# -eq 3 ] || { echo "usage: $0 WORK VOCODER.so SENDER.so" >&2; exit 2; }
for plugin in "$2" "$3"; do [ -f "$plugin" ] || { echo "no plug-in $plugin" >&2; exit 2; }; done
work=$1
rm -rf "$work" && mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen

failed=0
check() { # TEXT EXPECTED-LINE: the line must be in the text
  if printf '%s\n' "$1" | grep -qF -- "$2"; then echo "ok   $2"; else echo "FAIL $2"; failed=1; fi
}
# scan PLUGIN NAME ID PORTS CONTROLS FIRST-PARAMETER SECOND-PARAMETER
scan() {
  out="$work/$(basename "$1").xml"
  : > "$out" # the scanner writes only into a file that exists
  status=0
  timeout 60 "$scanner" -t 16 -f "$1" -o "$out" -p > "$work/scan.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/scan.log"
    echo "FAIL the scanner ended with status $status on $1"
    failed=1
    return
  fi
  xml=$(cat "$out")
  echo "$xml" | grep -v '<port \|</port\|<min\|<max\|Step\|<step\|valFlags'
  check "$xml" "label=\"$2\""
  check "$xml" "<name>$2</name>"
  check "$xml" "<maker>ZEMBRA7</maker>"
  check "$xml" "<uniqueID>$3</uniqueID>"
  check "$xml" "<type>16</type>"
  check "$xml" "<inports>2</inports>"
  check "$xml" "<outports>2</outports>"
  check "$xml" "<portCount>$4</portCount>"
  check "$xml" "<ctlInports>$5</ctlInports>"
  check "$xml" "<port name=\"$6\" symbol="
  check "$xml" "<port name=\"$7\" symbol="
  controls=$(printf '%s\n' "$xml" | grep -c '<port name="[^"][^"]*" .*type="10"')
  [ "$controls" -eq "$5" ] && echo "ok   $controls named control ports" ||
    { echo "FAIL $controls named control ports, not $5"; failed=1; }
}
# The ports: four audio ports and one control port per parameter.
vocoder_params=$(parameter_count "$2")
sender_params=$(parameter_count "$3")
scan "$2" Cobaltmouth 1514368372 $((vocoder_params + 4)) "$vocoder_params" Output "Carrier Bus"
scan "$3" "Cobaltmouth Send" 1514368371 $((sender_params + 4)) "$sender_params" Bus Level
exit $failed
