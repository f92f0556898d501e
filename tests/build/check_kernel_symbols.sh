#!/bin/sh
# SPDX-License-Identifier: MIT
# check_kernel_symbols.sh <objects>
# A per-processor kernel (vocode_frames_<processor>.cpp, or the pitch tracker's
# pitch_kernel_<processor>.cpp) calls no inline function from outside its own namespace
# (cobaltmouth::<processor>, cobaltmouth::carrier::<processor>), so its object file defines no weak
# symbol but its own: the linker keeps one copy of each weak definition for the whole
# library, and a copy compiled for AVX2 could otherwise stand in for the baseline code's
# and fault on a processor without AVX2. (An optimised build inlines even its own.)
# <objects> is one or more object files, as arguments or as one ;-separated CMake list.
objects=$(printf '%s\n' "$@" | tr ';' '\n' | grep .)
[ -n "$objects" ] || { echo "no kernel object given" >&2; exit 1; }
status=0
for object in $objects; do
  name=$(basename "$object")
  processor=$(printf '%s' "$name" | sed -n 's/^vocode_frames_\([a-z0-9]*\)\.cpp\.o$/\1/p')
  own="cobaltmouth::$processor::"
  if [ -z "$processor" ]; then
    processor=$(printf '%s' "$name" | sed -n 's/^pitch_kernel_\([a-z0-9]*\)\.cpp\.o$/\1/p')
    own="cobaltmouth::carrier::$processor::"
  fi
  [ -n "$processor" ] || { echo "$object is not a kernel's object file" >&2; status=1; continue; }
  symbols=$(nm -C --defined-only "$object") || { status=1; continue; }
  # W and V are weak definitions; u is a unique global, which the linker merges across
  # files in the same way.
  weak=$(printf '%s\n' "$symbols" | awk -v own="$own" '
    $2 ~ /^[WVu]$/ { name = $0; sub(/^[^ ]* [^ ]* /, "", name); if (index(name, own) != 1) print }')
  if [ -n "$weak" ]; then
    echo "$object defines weak symbols from outside $own"
    printf '%s\n' "$weak"
    status=1
  fi
done
exit $status
