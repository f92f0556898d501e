#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command with DISPLAY set to an X server of its own (Xvfb, on a display number it
# picks itself), which stops when the command ends.
# usage: run_under_xvfb.sh COMMAND [ARGS...]
set -u
fifo_dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX") || exit 1
display_file=$fifo_dir/display
# -noreset: an X server resets when its last client leaves, and a client that connects while
# it resets is dropped. Each test case closes all its connections before the next case opens
# new ones, so without it a case now and then finds no display (sooner the busier the machine).
Xvfb -noreset -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$display_file" 2>"$fifo_dir/log" &
server=$!
# -displayfd writes the number once the server accepts clients.
tries=0
while [ ! -s "$display_file" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 $server 2>/dev/null; then
    echo "Xvfb did not start:"; cat "$fifo_dir/log"; kill $server 2>/dev/null; exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$display_file")
export DISPLAY
"$@"
status=$?
kill $server
wait $server 2>/dev/null
rm -rf "$fifo_dir"
exit $status
