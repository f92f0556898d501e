#!/bin/sh
# SPDX-License-Identifier: MIT
# Instructions per stereo frame of the whole processReplacing path on the ARM targets, counted
# under qemu-user by the qemu_insn plug-in: process_blocks runs twice with different block
# counts, and the difference of the two counts divided by the frames between them leaves out
# loading, construction and start-up.
#
#   tests/benchmark/count_instructions.sh [--bands N] [--frames F] [--cpu CPU]
#                                         [--carrier-follow] [TARGET ...]
#
# --carrier-follow counts the carrier instrument instead, following the microphone with its
# pitch tracker ("Follow Scale"), and beside it the vocoder's count and their ratio, whose
# goal is below 1.00: following the voice costs less than vocoding it.
#
# Each count is printed beside its goal where the vocoder has one (16 bands, 256 frames).
#
# TARGET is aarch64 or armhf (both by default), each built in build/TARGET, or native (the
# x86_64 tree, also under qemu, for comparison). The plug-in picks its kernel from the
# processor qemu emulates, by default the most capable one: NEON on armhf, AVX2 on x86_64.
# --cpu names another, for one target at a time: cortex-r5f (ARMv7 without NEON) for armhf's
# scalar kernel, qemu64 for x86_64's SSE2 kernel.
set -e
cd "$(dirname "$0")/../.."
bands=16
frames=256
cpu=
follow=
while [ $# -gt 0 ]; do
  case "$1" in
  --bands) bands=$2; shift 2 ;;
  --frames) frames=$2; shift 2 ;;
  --cpu) cpu=$2; shift 2 ;;
  --carrier-follow) follow="--carrier-follow 1"; shift ;;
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
  aarch64) qemu="qemu-aarch64 ${cpu:+-cpu $cpu} -L /usr/aarch64-linux-gnu"
    qemu="$qemu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib" ;;
  armhf) qemu="qemu-arm ${cpu:+-cpu $cpu} -L /usr/arm-linux-gnueabihf"
    qemu="$qemu -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib" ;;
  native) qemu="qemu-x86_64 -cpu ${cpu:-max}" ;;
  *) echo "unknown target $1" >&2; exit 2 ;;
  esac
  program="build/$1/tests/benchmark/process_blocks"
  [ -x "$program" ] || { echo "count_instructions: $program is not built" >&2; exit 1; }
  sh tests/support/isolated.sh $qemu -plugin "$work/qemu_insn.so" \
    "$program" --blocks "$2" --frames "$frames" --bands "$bands" $3 2>"$work/err" >/dev/null ||
    { cat "$work/err" >&2; echo "count_instructions: $1: process_blocks failed" >&2; exit 1; }
  sed -n 's/^insns //p' "$work/err"
}

perFrame() { # target [options] -> instructions per frame
  a=$(count "$1" $few "$2")
  b=$(count "$1" $many "$2")
  awk -v a="$a" -v b="$b" -v f=$(((many - few) * frames)) 'BEGIN { printf "%.1f", (b - a) / f }'
}

# The vocoder's goals, for 16 bands at 256-frame blocks: AArch64, 32-bit ARM with NEON, and
# 32-bit ARM on its baseline processor (cortex-r5f, no NEON).
goal() { # target -> instructions per frame, or nothing
  [ -z "$follow" ] && [ "$bands" = 16 ] && [ "$frames" = 256 ] || return 0
  case "$1/$cpu" in
  aarch64/) echo 270 ;;
  armhf/) echo 400 ;;
  armhf/cortex-r5f) echo 900 ;;
  esac
}

if [ -z "$follow" ]; then
  printf '%-8s %6s %6s %22s %6s\n' target bands block "instructions/frame" goal
  for target in "$@"; do
    per=$(perFrame "$target")
    limit=$(goal "$target")
    verdict=$(awk -v p="$per" -v g="$limit" 'BEGIN { if (g == "") print ""; else if (p <= g) print "reached"; else print "not reached" }')
    printf '%-8s %6s %6s %22s %6s %s\n' "$target" "$bands" "$frames" "$per" "${limit:--}" "$verdict"
  done
else
  printf '%-8s %6s %10s %10s %8s\n' target block carrier vocoder ratio
  for target in "$@"; do
    carrier=$(perFrame "$target" "$follow")
    vocoder=$(perFrame "$target")
    ratio=$(awk -v c="$carrier" -v v="$vocoder" 'BEGIN { printf "%.2f", c / v }')
    printf '%-8s %6s %10s %10s %8s   goal below 1.00\n' "$target" "$frames" "$carrier" "$vocoder" \
      "$ratio"
  done
fi
