#!/bin/sh
# check_kernel_symbols.sh <objects>
# A per-processor kernel must define no weak symbol: the linker keeps one copy of each weak
# definition for the whole library, so an inline function compiled for AVX2 in the kernel
# could stand in for the baseline code's copy and fault on a processor without AVX2.
# <objects> is one or more object files, as arguments or as one ;-separated CMake list.
objects=$(printf '%s\n' "$@" | tr ';' '\n' | grep .)
[ -n "$objects" ] || { echo "no kernel object given" >&2; exit 1; }
status=0
for object in $objects; do
  symbols=$(nm -C --defined-only "$object") || { status=1; continue; }
  # W and V are weak definitions; u is a unique global, which the linker merges across
  # files in the same way.
  weak=$(printf '%s\n' "$symbols" | awk '$2 ~ /^[WVwvu]$/')
  if [ -n "$weak" ]; then
    echo "$object defines weak symbols:"
    printf '%s\n' "$weak"
    status=1
  fi
done
exit $status
