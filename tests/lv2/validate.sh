#!/bin/sh
# SPDX-License-Identifier: MIT
# Validates every Turtle file of one bundle with lv2_validate; the verdict line must report
# no errors and nothing may be reported as a warning.
# usage: validate.sh BUNDLE.lv2
set -u
bundle=$1
command -v lv2_validate >/dev/null || { echo "FAIL: lv2_validate missing (lv2-dev)"; exit 1; }
command -v sord_validate >/dev/null || { echo "FAIL: sord_validate missing (sordi)"; exit 1; }
set -- "$bundle"/*.ttl
[ -f "$1" ] || { echo "FAIL: no Turtle files in $bundle"; exit 1; }
report=$(lv2_validate "$@" 2>&1)
status=$?
echo "$report" | grep -v '^Skipping'
[ $status = 0 ] || exit 1
echo "$report" | grep -q "^Found 0 errors" || exit 1
echo "$report" | grep -qi "warning" && exit 1
exit 0
