#!/bin/sh
# Instructions per stereo frame of the whole processReplacing path on the ARM targets, counted
# under qemu-user by the qemu_insn plug-in: process_blocks runs twice with different block
# counts, and the difference of the two counts divided by the frames between them leaves out
# loading, construction and start-up.
#
#   tests/benchmark/count_instructions.sh [--bands N] [--frames F] [--arm-cpu CPU] [TARGET ...]
#
# TARGET is aarch64 or armhf (both by default), each built in build/TARGET. On armhf the
# plug-in picks its kernel from the processor qemu emulates: by default one with NEON;
# --arm-cpu cortex-r5f emulates one without, for the count of the scalar kernel.
set -e
cd "$(dirname "$0")/../.."
bands=16
frames=256
armcpu=
while [ $# -gt 0 ]; do
  case "$1" in
  --bands) bands=$2; shift 2 ;;
  --frames) frames=$2; shift 2 ;;
  --arm-cpu) armcpu=$2; shift 2 ;;
  *) break ;;
  esac
done
[ $# -gt 0 ] || set -- aarch64 armhf
few=40
many=240

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -shared -fPIC -o "$work/qemu_insn.so" tests/benchmark/qemu_insn.c

count() { # target blocks -> instructions
  case "$1" in
  aarch64) qemu="qemu-aarch64"; root=/usr/aarch64-linux-gnu ;;
  armhf) qemu="qemu-arm ${armcpu:+-cpu $armcpu}"; root=/usr/arm-linux-gnueabihf ;;
  *) echo "unknown target $1" >&2; exit 2 ;;
  esac
  sh tests/support/isolated.sh $qemu -plugin "$work/qemu_insn.so" -L $root \
    -E LD_LIBRARY_PATH=$root/lib \
    "build/$1/tests/benchmark/process_blocks" --blocks "$2" --frames "$frames" --bands "$bands" \
    2>"$work/err" >/dev/null || { cat "$work/err" >&2; exit 1; }
  sed -n 's/^insns //p' "$work/err"
}

printf '%-8s %6s %6s %22s\n' target bands block "instructions/frame"
for target in "$@"; do
  a=$(count "$target" $few)
  b=$(count "$target" $many)
  per=$(awk -v a="$a" -v b="$b" -v f=$(((many - few) * frames)) 'BEGIN { printf "%.1f", (b - a) / f }')
  printf '%-8s %6s %6s %22s\n' "$target" "$bands" "$frames" "$per"
done
