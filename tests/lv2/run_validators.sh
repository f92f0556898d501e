#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds two independent LV2 validators, lv2lint and plugin-torture, from their sources and
# runs them on the bundles of one build tree (its plugins.txt), each run with a private
# /dev/shm:
#  lv2lint -M pack -E warn: no FAIL, and no WARN but the author's mail and homepage (the
#    project publishes neither);
#  plugin-torture --evil --denormals: every test run, no denormal or FP exception reported.
# The sources are those in $COBALTMOUTH_VALIDATORS, else in shared/validators beside the
# checkout (read-only there: they are copied into the build tree first). Without them the
# check fails; it is never skipped.
# usage: run_validators.sh BUILD_TREE
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# = 1 ] && [ -d "$1/lv2" ] || { echo "usage: run_validators.sh BUILD_TREE (with its lv2/ bundles)" >&2; exit 2; }
tree=$(cd "$1" && pwd)
src=${COBALTMOUTH_VALIDATORS:-$root/../shared/validators}
if [ ! -f "$src/lv2lint/meson.build" ] || [ ! -f "$src/plugin-torture/Makefile" ]; then
  echo "FAIL: no validator sources in $src (set COBALTMOUTH_VALIDATORS to a folder holding lv2lint/ and plugin-torture/)"
  exit 1
fi
for tool in meson ninja make pkg-config; do
  command -v $tool >/dev/null || { echo "FAIL: $tool missing (sh tools/install-deps.sh)"; exit 1; }
done
isolated="sh $root/tests/support/isolated.sh"

# Build: quietly, with the whole log only when a build fails.
work=$tree/validators
rm -rf "$work"
mkdir -p "$work"
cp -R "$src/lv2lint" "$src/plugin-torture" "$work/" && chmod -R u+w "$work" || exit 1
log=$work/build.log
echo "building lv2lint and plugin-torture from $src"
if ! { meson setup "$work/lint-build" "$work/lv2lint" -Delf-tests=enabled -Donline-tests=disabled \
         -Dx11-tests=disabled --prefix="$work/prefix" && ninja -C "$work/lint-build" install &&
       make -C "$work/plugin-torture"; } >"$log" 2>&1; then
  cat "$log"
  echo "FAIL: the validators did not build"
  exit 1
fi
lv2lint=$work/prefix/bin/lv2lint
torture=$work/plugin-torture/plugin-torture

failed=0
fail() {
  echo "FAIL: $1"
  failed=$((failed + 1))
}
for entry in $(awk '/ lv2( |$)/ { print $1 ":" $2 }' "$tree/plugins.txt"); do
  bundle=$tree/lv2/${entry%%:*}.lv2
  uri=${entry#*:}
  echo "== lv2lint $uri"
  # Its exit status counts the allowed warnings too, so the report is judged line by line.
  report=$($isolated "$lv2lint" -M pack -E warn -I "$bundle/" "$uri" 2>&1)
  echo "$report"
  echo "$report" | grep -q "^<$uri>" || fail "lv2lint did not check $uri"
  echo "$report" | grep -q '\[FAIL\]' && fail "lv2lint reports a failure for $uri"
  unexpected=$(echo "$report" | grep '\[WARN\]' | grep -v -e 'Plugin Author Email' -e 'Plugin Author Homepage')
  [ -z "$unexpected" ] || fail "lv2lint warns for $uri: $unexpected"

  echo "== plugin-torture $uri"
  report=$(LV2_PATH=$tree/lv2 $isolated "$torture" --lv2 --evil --denormals -p "$bundle/${entry%%:*}.ttl" 2>&1)
  status=$?
  echo "$report"
  [ $status = 0 ] || fail "plugin-torture exits $status for $uri"
  echo "$report" | grep -q '^LOG: denormals' || fail "plugin-torture did not run its evil tests on $uri"
  echo "$report" | grep -q -e '^WARNING' -e '^ERROR' && fail "plugin-torture warns for $uri"
done
[ $failed = 0 ] && echo "validators: every bundle clean"
[ $failed = 0 ]
