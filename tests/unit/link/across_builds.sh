#!/bin/sh
# SPDX-License-Identifier: MIT
# Two builds on one link: the first probe publishes while the second reads the same file.
#   across_builds.sh "PUBLISHER COMMAND" "READER COMMAND"
# Each command is an emulator with its arguments followed by a link_probe binary.
# Exits 77 (skipped) when either build tree has not been built; under CI, where the test
# script builds every tree first, that is a failure.
set -e
publisher=$1
reader=$2
for probe in "${publisher##* }" "${reader##* }"; do
  if [ ! -x "$probe" ]; then
    echo "no probe at $probe: build that tree first"
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done
dir=$(mktemp -d /tmp/cobaltmouth-across-XXXXXX)
trap 'rm -rf "$dir"' EXIT
$reader read "$dir" 3 400 &
readerPid=$!
if ! $publisher publish "$dir" 3 400; then
  kill "$readerPid" 2>/dev/null
  exit 1
fi
wait "$readerPid"
