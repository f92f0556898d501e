#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# into build/fuzz and runs all of them at once, each for FUZZ_SECONDS (default 60) from
# its seed corpus. New inputs go to build/fuzz/corpus-<target>; a crash or a broken
# property leaves build/fuzz/<target>-crash-* and fails the run.
set -e
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
targets="chunk tovs mpes midifile carrier"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j 8 --target chunk_fuzz tovs_fuzz mpes_fuzz midifile_fuzz carrier_fuzz

pids=""
for target in $targets; do
  mkdir -p "build/fuzz/corpus-$target"
  build/fuzz/tests/fuzz/${target}_fuzz -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build/fuzz/$target-" \
    "build/fuzz/corpus-$target" "tests/fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
  pids="$pids $!"
done
status=0
set -- $pids
for target in $targets; do
  if wait "$1"; then
    echo "== fuzz $target: $(grep -E '^(Done|stat::number_of_executed_units)' "build/fuzz/$target.log" | tr '\n' ' ')"
  else
    echo "== fuzz $target FAILED; log build/fuzz/$target.log:"
    tail -n 40 "build/fuzz/$target.log"
    status=1
  fi
  shift
done
exit $status
