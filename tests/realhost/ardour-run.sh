#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs Ardour's own tools against freshly built plug-ins in a private Ardour setup.
#
#   ardour-run.sh WORK PLUGIN [PLUGIN ...] -- scan
#   ardour-run.sh WORK PLUGIN [PLUGIN ...] -- lua SCRIPT.lua [ARGS ...]
#   ardour-run.sh WORK PLUGIN [PLUGIN ...] -- sh SCRIPT.sh [ARGS ...]
#
# A PLUGIN is a VST library (NAME.so) or an LV2 bundle (a NAME.lv2 folder); bundles are
# copied into WORK/run/lv2, which becomes the only LV2 folder Ardour looks in (LV2_PATH).
#
# WORK/run is made anew each time: a private HOME and XDG folders (no user's Ardour
# settings are read or written), the plug-ins copied into WORK/run/lxvst, and Ardour's VST
# scanner run on each copy so its cache matches the binary being tested (Ardour 7.3 can
# crash in add_processor_by_index with a stale cache for a changed binary).
#
# scan prints each plug-in's cache entry. lua runs SCRIPT in ardour7-lua with LXVST_PATH
# set to the copies and COBALTMOUTH_REALHOST_LIB naming realhost.lua; the script passes
# when ardour7-lua exits 0 and printed "RESULT: PASS". sh runs SCRIPT with the same setup
# and LXVST_PATH, for tests that use several Ardour tools in turn (ARDOUR_LUA and
# ARDOUR_EXPORT name ardour7-lua and ardour7-export); its exit status is the result.
# Exit 77 means Ardour is missing.
# Run it under tests/support/isolated.sh so the plug-ins meet a private /dev/shm.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
ardour_lib=/usr/lib/ardour7
scanner=$ardour_lib/ardour-vst-scanner
lua_tool=$(command -v ardour7-lua || true)
if [ ! -x "$scanner" ] || [ -z "$lua_tool" ]; then
  echo "ardour-run: Ardour 7 is not installed (tools/install-deps.sh installs it)" >&2
  # A developer's machine may lack it; CI installs it, so there its absence is a failure.
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

[ $# -ge 3 ] || { echo "usage: $0 WORK PLUGIN.so... -- scan | lua SCRIPT [ARGS] | sh SCRIPT [ARGS]" >&2; exit 2; }
work=$1
shift

mkdir -p "$work"
run=$(cd "$work" && pwd)/run
rm -rf "$run"
mkdir -p "$run/home" "$run/config/ardour7" "$run/cache" "$run/data" "$run/lxvst" "$run/lv2" \
  "$run/sessions"
export HOME="$run/home"
export XDG_CONFIG_HOME="$run/config"
export XDG_CACHE_HOME="$run/cache"
export XDG_DATA_HOME="$run/data"
unset JACK_DEFAULT_SERVER JACK_NO_START_SERVER ARDOUR_CONFIG_PATH ARDOUR_DATA_PATH || true
export LV2_PATH="$run/lv2"

# Ardour hides its dummy backend unless told otherwise.
cat > "$run/config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  plugin=$1
  shift
  case "$plugin" in
  *.lv2)
    [ -f "$plugin/manifest.ttl" ] || { echo "ardour-run: no LV2 bundle $plugin" >&2; exit 2; }
    cp -r "$plugin" "$run/lv2/"
    continue
    ;;
  esac
  [ -f "$plugin" ] || { echo "ardour-run: no plug-in $plugin" >&2; exit 2; }
  copy="$run/lxvst/$(basename "$plugin")"
  cp "$plugin" "$copy"
  # Ardour trusts a cache entry only when it is newer than the binary; copy and scan can
  # fall in the same second, so the copy is dated back.
  touch -d '2000-01-01 00:00:00' "$copy"
  # The cache is keyed by the absolute path Ardour will find the plug-in under.
  if ! LD_LIBRARY_PATH=$ardour_lib "$scanner" -f -v "$copy" > "$copy.scan.log" 2>&1; then
    cat "$copy.scan.log" >&2
    echo "ardour-run: the VST scanner failed on $(basename "$plugin")" >&2
    exit 1
  fi
done
[ "${1:-}" = "--" ] || { echo "ardour-run: missing -- before the mode" >&2; exit 2; }
shift
mode=${1:-}
shift || true

case "$mode" in
scan)
  for cache in "$run"/cache/ardour7/vst/*.v2i; do
    [ -f "$cache" ] || { echo "ardour-run: the scanner wrote no cache" >&2; exit 1; }
    cat "$cache"
  done
  ;;
lua)
  script=${1:?lua needs a script}
  shift
  export LXVST_PATH="$run/lxvst"
  export COBALTMOUTH_REALHOST_LIB="$here/realhost.lua"
  export COBALTMOUTH_REALHOST_WORK="$run"
  status=0
  timeout 300 "$lua_tool" "$script" "$@" > "$run/lua.log" 2>&1 || status=$?
  cat "$run/lua.log"
  if [ "$status" -ne 0 ]; then
    echo "ardour-run: ardour7-lua ended with status $status" >&2
    exit 1
  fi
  grep -q '^RESULT: PASS$' "$run/lua.log" || { echo "ardour-run: the script did not pass" >&2; exit 1; }
  ;;
sh)
  script=${1:?sh needs a script}
  shift
  export LXVST_PATH="$run/lxvst"
  export COBALTMOUTH_REALHOST_LIB="$here/realhost.lua"
  export COBALTMOUTH_REALHOST_WORK="$run"
  export ARDOUR_LUA="$lua_tool"
  ARDOUR_EXPORT=$(command -v ardour7-export || true)
  [ -n "$ARDOUR_EXPORT" ] || {
    echo "ardour-run: ardour7-export is not installed" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  }
  export ARDOUR_EXPORT
  sh "$script" "$@"
  ;;
*)
  echo "ardour-run: unknown mode '$mode'" >&2
  exit 2
  ;;
esac
