#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks a built plug-in library the way a packager would: it exports exactly its format's
# entry point (VSTPluginMain unless another is named), needs only the C and maths
# libraries (an editor also X11 and cairo: name them), and is built for the expected
# machine (on armhf: the ARMv7 hard-float baseline).
# usage: check_plugin_binary.sh PLUGIN.so native|aarch64|armhf [ENTRY [LIBRARY...]]
set -u
plugin=$1
target=$2
entry=${3:-VSTPluginMain}
[ $# -gt 3 ] && shift 3 || set --
allowed=$(printf '%s\n' libc.so.6 libm.so.6 "$@" | sort | tr '\n' ' ')
fail=0
problem() { echo "FAIL: $*"; fail=1; }

exports=$(readelf --dyn-syms -W "$plugin" | awk 'NR > 3 && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { sub(/@.*/, "", $8); print $8 }' | sort -u)
[ "$exports" = "$entry" ] || problem "exported symbols are: $(echo $exports)"

needed=$(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "$allowed" ] || problem "needed libraries are: $needed"

machine=$(readelf -h "$plugin" | sed -n 's/^ *Machine: *//p')
case $target in
  native) want="Advanced Micro Devices X86-64" ;;
  aarch64) want="AArch64" ;;
  armhf) want="ARM" ;;
  *) problem "unknown target $target"; want="" ;;
esac
[ "$machine" = "$want" ] || problem "machine is '$machine', expected '$want'"

if [ "$target" = armhf ]; then
  readelf -h "$plugin" | grep -q "hard-float ABI" || problem "not built for the hard-float ABI"
  attrs=$(readelf -A "$plugin")
  echo "$attrs" | grep -q "Tag_CPU_arch: v7$" || problem "CPU architecture is not ARMv7"
  echo "$attrs" | grep -q "Tag_FP_arch: VFPv3-D16" || problem "FPU baseline is not VFPv3-D16"
  echo "$attrs" | grep -q "Tag_Advanced_SIMD_arch" && problem "uses NEON, beyond the armhf baseline"
fi

[ $fail = 0 ] && echo "ok: $plugin ($target): exports $entry, needs $needed"
exit $fail
