#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs clang-tidy (.clang-tidy) over every source of ours that the given build tree compiles
# (default build/native), and fails on any finding. Needs the tree configured, which writes
# its compile_commands.json.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
tree=${1:-build/native}
jobs=${2:-$(nproc)}
[ -f "$tree/compile_commands.json" ] || { echo "no $tree/compile_commands.json" >&2; exit 1; }
# clang does not know GCC's TLS-descriptor option; the file's code means the same without it.
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
sed 's/ -mtls-dialect=gnu2//g' "$tree/compile_commands.json" >"$commands/compile_commands.json"
# Every source of ours but the generated ones under build/ and the layer probe, which is
# meant not to compile where a layer may not include.
# Compiler warnings are the compiler's to report (GCC, with -Werror in the test script):
# clang's own, under the same flags, are turned off here.
run-clang-tidy-14 -quiet -p "$commands" -j "$jobs" -header-filter="^$root/" -extra-arg=-Wno-everything \
  "^$root/(?!build/|tests/build/layer_probe\.cpp)" >"$commands/report" 2>&1 || status=$?
# The runner prints each command and the compilers' warning counts; keep the findings.
grep -v -e '^clang-tidy-14 ' -e ' warnings\? generated\.$' -e '^Suppressed ' \
  -e '^Use -header-filter' -e '^Enabled checks' "$commands/report" || true
exit "${status:-0}"
