#!/bin/sh
# Builds the native, AArch64, 32-bit ARM and sanitizer trees, runs every test in each (the
# ARM tests under qemu-user), then the threaded tests in a ThreadSanitizer tree, then the
# checks that span trees: the Debian packages, and the fuzz targets for a bounded time each
# (tests/fuzz/run.sh).
# Pass --no-deps to skip installing packages.
set -e
cd "$(dirname "$0")/.."
[ "${1:-}" = "--no-deps" ] || sh tools/install-deps.sh
jobs=$(nproc)
for preset in native aarch64 armhf sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
done
cmake --preset tsan >/dev/null
cmake --build build/tsan -j "$jobs" --target threaded_tests

set +e
passed=0
failed=0
step() {
  name=$1
  shift
  echo "== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "== FAILED: $name"; fi
}
for preset in native aarch64 armhf sanitize; do
  step "tests: $preset" sh -c "cd build/$preset && ctest --output-on-failure --timeout 900 -j $jobs"
done
step "tests: tsan (threaded)" sh -c "cd build/tsan && ctest -L threaded --output-on-failure --timeout 900 -j $jobs"
step "packages" sh tests/package/check_packages.sh
step "fuzz" sh tests/fuzz/run.sh
echo "suites: $passed passed, $failed failed"
[ "$failed" = 0 ]
