#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian packages for amd64, arm64 and armhf from the native, aarch64 and armhf
# release trees; the .deb files end up in build/packages/.
set -e
cd "$(dirname "$0")/.."
mkdir -p build/packages
for preset in native aarch64 armhf; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$(nproc)"
  (cd "build/$preset" && cpack >/dev/null)
  cp "build/$preset"/packages/*.deb build/packages/
done
ls build/packages/*.deb
