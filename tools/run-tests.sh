#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every check, in two tiers.
#  fast: layout (clang-format), clang-tidy, the native build and its tests apart from the
#        real-host ones. A failure here stops the run.
#  slow: the AArch64, 32-bit ARM and sanitizer trees and their tests (the ARM tests under
#        qemu-user), the threaded tests in a ThreadSanitizer tree, Ardour as a real host,
#        the Debian packages, the LV2 validators lv2lint and plugin-torture on the native
#        bundles (tests/lv2/run_validators.sh, built from shared/validators beside the
#        checkout or $COBALTMOUTH_VALIDATORS), and the fuzz targets for a bounded time each
#        (tests/fuzz/run.sh).
# Every tree is built with warnings as errors. Pass --no-deps to skip installing packages.
set -e
cd "$(dirname "$0")/.."
[ "${1:-}" = "--no-deps" ] || sh tools/install-deps.sh
jobs=$(nproc)
configure() { cmake --preset "$1" -DCOBALTMOUTH_WERROR=ON >/dev/null; }
ctest_in() {
  tree=$1
  shift
  (cd "build/$tree" && ctest --output-on-failure --timeout 900 -j "$jobs" "$@")
}

passed=0
failed=0
echo "== fast tier"
fast() {
  name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "== FAILED: $name (fast tier; the slow tier was not run)"
    echo "suites: $passed passed, 1 failed"
    exit 1
  fi
}
fast "format" sh tools/check-format.sh
fast "configure: native" configure native
fast "tidy" sh tools/check-tidy.sh build/native "$jobs"
fast "build: native" cmake --build build/native -j "$jobs"
fast "tests: native" ctest_in native -LE realhost

echo "== slow tier"
set +e
step() {
  name=$1
  shift
  echo "== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "== FAILED: $name"; fi
}
built=""
for preset in aarch64 armhf sanitize; do
  if configure "$preset" && cmake --build "build/$preset" -j "$jobs"; then
    built="$built $preset"
  else
    failed=$((failed + 1))
    echo "== FAILED: build: $preset"
  fi
done
for preset in $built; do
  step "tests: $preset" ctest_in "$preset"
done
if configure tsan && cmake --build build/tsan -j "$jobs" --target threaded_tests; then
  step "tests: tsan (threaded)" ctest_in tsan -L threaded
else
  failed=$((failed + 1))
  echo "== FAILED: build: tsan"
fi
step "tests: native, real host" ctest_in native -L realhost
step "LV2 validators" sh tests/lv2/run_validators.sh build/native
step "packages" sh tests/package/check_packages.sh
step "fuzz" sh tests/fuzz/run.sh
echo "suites: $passed passed, $failed failed"
[ "$failed" = 0 ]
