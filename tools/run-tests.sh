#!/bin/sh
# Builds the native, AArch64, 32-bit ARM and sanitizer trees and runs every test in each.
# The ARM tests run under qemu-user; then the fuzz targets run (tests/fuzz/run.sh).
# Pass --no-deps to skip installing packages.
set -e
cd "$(dirname "$0")/.."
[ "${1:-}" = "--no-deps" ] || sh tools/install-deps.sh
jobs=$(nproc)
for preset in native aarch64 armhf sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
done
status=0
for preset in native aarch64 armhf sanitize; do
  echo "== tests: $preset"
  (cd "build/$preset" && ctest --output-on-failure -j "$jobs") || status=1
done
sh tests/fuzz/run.sh || status=1
exit $status
