#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian packages for amd64, arm64 and armhf from the native, aarch64 and armhf
# release trees; the .deb files end up in build/packages/. Prints one line per step, and a
# step's whole output only when it fails.
set -e
cd "$(dirname "$0")/.."
mkdir -p build/packages
log=build/packages/step.log
step() {
  what=$1
  shift
  echo "package: $what"
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "package: FAILED: $what" >&2
    exit 1
  fi
}
for preset in native aarch64 armhf; do
  step "configure $preset" cmake --preset "$preset"
  step "build $preset" cmake --build "build/$preset" -j "$(nproc)"
  step "pack $preset" sh -c "cd build/$preset && cpack"
  cp "build/$preset"/packages/*.deb build/packages/
done
rm -f "$log"
ls build/packages/*.deb
