#!/bin/sh
# SPDX-License-Identifier: MIT
# jalv, the LV2 reference host, on a JACK server with the dummy driver: the preset it lists
# as "Giant", applied by its own "preset URI" command, sets the preset's values and leaves
# the carrier bus where it was set before.
# usage: jalv_preset_test.sh WORK LV2_FOLDER
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/host-missing.sh"
command -v jalv >/dev/null || host_missing jalv jalv
command -v jackd >/dev/null && command -v jack_wait >/dev/null || host_missing JACK jackd2
[ $# -eq 2 ] && [ -d "$2" ] || { echo "usage: $0 WORK LV2_FOLDER" >&2; exit 2; }
work=$1
lv2=$(cd "$2" && pwd)
rm -rf "$work" && mkdir -p "$work/home"
export HOME="$work/home"
server=cobaltmouth-test-$$
jackd -r -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack=$!
trap 'kill $jack 2>/dev/null; wait $jack 2>/dev/null' EXIT
export JACK_DEFAULT_SERVER="$server" LV2_PATH="$lv2"
if ! timeout 30 jack_wait -w -t 20 >/dev/null 2>&1; then
  cat "$work/jackd.log"
  echo "FAIL the JACK server did not start"
  exit 1
fi
plugin=urn:cobaltmouth:vocoder
# jalv reads its commands from stdin and ends at its end.
uri=$(printf 'presets\n' | timeout 60 jalv -n cobaltmouth-list "$plugin" 2>"$work/list.err" |
  sed -n 's/^[> ]*\([^ ]*\) (Giant)$/\1/p')
[ -n "$uri" ] || { cat "$work/list.err"; echo "FAIL jalv lists no preset \"Giant\""; exit 1; }
printf 'set bus 2\npreset %s\ncontrols\n' "$uri" |
  timeout 60 jalv -n cobaltmouth-preset "$plugin" >"$work/jalv.out" 2>"$work/jalv.err"
# The last listing of the controls, after the preset.
last() { grep "^[> ]*$1 = " "$work/jalv.out" | tail -n 1 | sed 's/^[> ]*//'; }
failed=0
for expected in "formant = -7.000000" "release = 80.000000" "bus = 2.000000"; do
  got=$(last "${expected%% =*}")
  if [ "$got" = "$expected" ]; then
    echo "ok   $expected"
  else
    echo "FAIL $expected, jalv shows \"$got\""
    failed=1
  fi
done
[ $failed = 0 ] || { cat "$work/jalv.out" "$work/jalv.err"; exit 1; }
