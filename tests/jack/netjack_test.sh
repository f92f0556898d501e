#!/bin/sh
# SPDX-License-Identifier: MIT
# Two JACK servers in two network namespaces joined by a veth pair, nothing else between
# them: on "A" a sender publishes a saw chord on link bus 1 and cobaltmouth-jack --bridge
# plays the bus into netjack2; on "B", the master, cobaltmouth-jack --carrier ports vocodes a
# tone with what arrives. The output must be vocoded (its spectrum the carrier's) and the
# network's delay, measured with jack_iodelay through a loop over A, stable; it is printed.
# Each side has a /dev/shm of its own, so the carrier can only travel over the network.
# Usage: netjack_test.sh RIG SEND INFO WORK   (as root; skipped, status 77, otherwise)
set -eu
RIG=$1
SEND=$2
INFO=$3
WORK=$4
HERE=$(cd "$(dirname "$0")" && pwd)
ISOLATE="$HERE/../support/isolated.sh"
if [ "$(id -u)" != 0 ]; then
  echo "netjack_test: network namespaces need root; skipped"
  exit 77
fi
rm -rf "$WORK"
mkdir -p "$WORK"
A=cmnja$$
B=cmnjb$$
cleanup() {
  for pid in $(cat "$WORK"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  sleep 0.5
  ip netns pids "$A" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns pids "$B" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns del "$A" 2>/dev/null || true
  ip netns del "$B" 2>/dev/null || true
}
trap cleanup EXIT
ip netns add "$A"
ip netns add "$B"
ip link add "va$$" type veth peer name "vb$$"
ip link set "va$$" netns "$A"
ip link set "vb$$" netns "$B"
for side in "$A:va$$:10.213.0.1" "$B:vb$$:10.213.0.2"; do
  ns=${side%%:*}; rest=${side#*:}; dev=${rest%%:*}; address=${rest#*:}
  ip -n "$ns" addr add "$address/24" dev "$dev"
  ip -n "$ns" link set "$dev" up
  ip -n "$ns" link set lo up
  ip -n "$ns" route add 224.0.0.0/4 dev "$dev"
done

# B, the master: a tone as the microphone, the rig, the network manager.
cat >"$WORK/b.sh" <<SIDE
set -eu
export JACK_DEFAULT_SERVER=b
jackd --no-realtime -n b -d dummy -r 48000 -p 256 >"$WORK/jackd-b.log" 2>&1 & echo \$! >"$WORK/jackd-b.pid"
jack_wait -w -t 10 >/dev/null 2>&1
jack_load netmanager -i "-a 10.213.0.2" >"$WORK/netmanager.log" 2>&1
"$RIG" --carrier ports --name rig --web none >"$WORK/rig.log" 2>&1 & echo \$! >"$WORK/rig.pid"
jack_simple_client mic >/dev/null 2>&1 & echo \$! >"$WORK/mic.pid"
i=0
until jack_lsp | grep -q '^A:from_slave_3\$' && jack_lsp | grep -q '^rig:carrier_r\$' && \
      jack_lsp | grep -q '^mic:output1\$'; do
  i=\$((i + 1)); [ \$i -lt 400 ] || { echo "B: the slave or the rig did not come"; exit 1; }
  sleep 0.05
done
jack_disconnect mic:output1 system:playback_1 2>/dev/null || true
jack_disconnect mic:output2 system:playback_2 2>/dev/null || true
jack_connect mic:output1 rig:mic_l
jack_connect A:from_slave_1 rig:carrier_l
jack_connect A:from_slave_2 rig:carrier_r
stdbuf -oL jack_iodelay >"$WORK/iodelay.log" 2>&1 & echo \$! >"$WORK/iodelay.pid"
until jack_lsp | grep -q '^jack_delay:out\$'; do sleep 0.05; done
jack_connect jack_delay:out A:to_slave_1
jack_connect A:from_slave_3 jack_delay:in
sleep 1
jack_rec -f "$WORK/out.wav" -d 3 rig:out_l >/dev/null 2>&1
sleep 1
"$INFO" --link | sed -n '/^bus 1\$/,/^bus 2\$/p' | grep readers >"$WORK/link-b.log" || true
touch "$WORK/b.done"
SIDE

# A, the slave: the sender, the bridge, and the loop back for the delay measurement.
cat >"$WORK/a.sh" <<SIDE
set -eu
export JACK_DEFAULT_SERVER=a
jackd --no-realtime -n a -d net -a 10.213.0.2 -C 1 -P 3 -l 2 -n A >"$WORK/jackd-a.log" 2>&1 & echo \$! >"$WORK/jackd-a.pid"
jack_wait -w -t 20 >/dev/null 2>&1
"$SEND" --chord 45 --bus 1 --rate 48000 >/dev/null 2>&1 & echo \$! >"$WORK/send.pid"
"$RIG" --bridge --name bridge >"$WORK/bridge.log" 2>&1 & echo \$! >"$WORK/bridge.pid"
until jack_lsp | grep -q '^bridge:bus1_out_r\$'; do sleep 0.05; done
jack_connect bridge:bus1_out_l system:playback_1
jack_connect bridge:bus1_out_r system:playback_2
jack_connect system:capture_1 system:playback_3
until [ -e "$WORK/b.done" ]; do sleep 0.1; done
"$INFO" --link | sed -n '/^bus 1\$/,/^bus 2\$/p' | grep readers >"$WORK/link-a.log" || true
touch "$WORK/a.done"
SIDE

ip netns exec "$B" sh "$ISOLATE" sh "$WORK/b.sh" & echo $! >"$WORK/side-b.pid"
sleep 1
ip netns exec "$A" sh "$ISOLATE" sh "$WORK/a.sh" & echo $! >"$WORK/side-a.pid"
i=0
until [ -e "$WORK/b.done" ]; do
  i=$((i + 1))
  if [ $i -gt 600 ]; then
    echo "netjack_test: the two sides did not finish"; tail -n 5 "$WORK"/*.log; exit 1
  fi
  sleep 0.1
done
# The two rigs stopped, their own counts of late cycles and what their bus readers did shown
# beside the verdict.
kill "$(cat "$WORK/rig.pid")" "$(cat "$WORK/bridge.pid")" 2>/dev/null || true
i=0
until grep -q ' xruns$' "$WORK/rig.log" && grep -q ' xruns$' "$WORK/bridge.log"; do
  i=$((i + 1)); [ $i -lt 100 ] || break
  sleep 0.1
done
echo "netjack: the vocoder on B: $(grep ' xruns$' "$WORK/rig.log" || echo 'no count')"
echo "netjack: the bridge on A: $(grep ' xruns$' "$WORK/bridge.log" || echo 'no count')"
i=0
until [ -e "$WORK/a.done" ] || [ $i -ge 100 ]; do i=$((i + 1)); sleep 0.1; done
echo "netjack: bus 1 on A (the bridge):$(cat "$WORK/link-a.log" 2>/dev/null)"
echo "netjack: bus 1 on B (the vocoder):$(cat "$WORK/link-b.log" 2>/dev/null)"
python3 "$HERE/netjack_check.py" "$WORK/out.wav" "$WORK/iodelay.log"
