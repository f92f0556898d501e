#!/bin/sh
# SPDX-License-Identifier: MIT
# The whole chain across two processes sharing one /dev/shm (run it inside isolated.sh):
# first the vocoder alone, which must stay silent; then a sender process publishing a
# carrier on bus 2 while a vocoder process plays a voice against it, which must vocode;
# then the same while the link file is emptied, and then emptied and removed, under both:
# the link must come back by itself in both processes.
# usage: two_processes.sh "EMULATOR..." CHAIN_HOST SEND.so COBALTMOUTH.so
set -u
emulator=$1
host=$2
send=$3
vocoder=$4
bus=2

$emulator "$host" vocode "$vocoder" $bus silent || { echo "FAIL: vocoder without a sender"; exit 1; }

$emulator "$host" send "$send" $bus 60 &
sender=$!
result=0
for how in vocoded cut cut-remove; do
  $emulator "$host" vocode "$vocoder" $bus $how || { echo "FAIL: vocoding ($how)"; result=1; }
done
kill -TERM $sender 2>/dev/null
wait $sender
sent=$?
[ $sent = 0 ] || { echo "FAIL: the sender process ended with $sent"; exit 1; }
[ $result = 0 ] || { echo "FAIL: the vocoder process did not vocode the carrier"; exit 1; }
echo "ok: two processes, one link: vocoded, also through a cut link file"
