#!/bin/sh
# SPDX-License-Identifier: MIT
# Ardour's VST scanner indexes the built plug-in and reports what a host must know of it.
# usage: scan_test.sh WORK PLUGIN.so
set -u
here=$(cd "$(dirname "$0")" && pwd)
entry=$("$here/ardour-run.sh" "$1" "$2" -- scan)
status=$?
[ "$status" -eq 0 ] || exit "$status"
echo "$entry"
failed=0
for expected in 'id="1514368372"' 'name="Cobaltmouth"' 'creator="ZEMBRA7"' 'category="Effect"' \
  'n_inputs="2"' 'n_outputs="2"' 'n_midi_inputs="0"' 'n_midi_outputs="0"' 'is_instrument="0"' \
  'can_process_replace="1"' 'has_editor="0"'; do
  if printf '%s\n' "$entry" | grep -q "<VST2Info .*$expected"; then
    echo "ok   $expected"
  else
    echo "FAIL $expected"
    failed=1
  fi
done
exit $failed
