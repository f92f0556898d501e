#!/bin/sh
# Main job: builds the plug-in and prints what a host sees of it.
set -e
cd "$(dirname "$0")/.."
[ "${1:-}" = "--no-deps" ] || sh tools/install-deps.sh
cmake --preset native >/dev/null
cmake --build build/native -j "$(nproc)" --target cobaltmouth cobaltmouth-info
build/native/cobaltmouth-info build/native/cobaltmouth.so
