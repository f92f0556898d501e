#!/bin/sh
# SPDX-License-Identifier: MIT
# The verdict of ardour_export.sh, with realhost_fake_export in the exporter's place: each
# case is the sequence of what the exporter's runs do, the verdict it must give and how
# many runs it may take. Only Ardour's own teardown abort after a right export is run
# again, at most three runs in all; an abort with our plug-in on the stack or outside the
# teardown, a sanitizer's report, a wrong or missing file, another signal or an abort
# without glibc's heap report fail at once.
# usage: export_verdict_test.sh WORK FAKE_EXPORT FATAL_BACKTRACE_LIBRARY LV2_PLUGIN.so
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$1
export ARDOUR_EXPORT=$2
export COBALTMOUTH_FATAL_BACKTRACE=$3
export FAKE_EXPORT_PLUGIN=$4
rm -rf "$work"
mkdir -p "$work"
files="$work/files"
cat > "$files" <<'SH'
#!/bin/sh
# check FILE: right when the fake exporter wrote "right"
[ "$1" = check ] && [ "$(cat "$2")" = right ]
SH
chmod +x "$files"

failures=0
# runs | verdict | runs taken | a line the step prints
while IFS='|' read -r runs verdict taken said; do
  case_dir="$work/case"
  rm -rf "$case_dir"
  mkdir -p "$case_dir/session"
  echo original > "$case_dir/session/state"
  export FAKE_EXPORT_COUNT="$case_dir/count"
  export FAKE_EXPORT_RUNS="$runs"
  got=pass
  sh "$here/ardour_export.sh" "$case_dir/session" name "$case_dir/export.wav" "$files" \
    > "$case_dir/out.log" 2>&1 || got=fail
  count=$(cat "$FAKE_EXPORT_COUNT")
  if [ "$got" = "$verdict" ] && [ "$count" = "$taken" ] && { [ -z "$said" ] || grep -qF -- "$said" "$case_dir/out.log"; }; then
    echo "ok   [$runs]: $got after $count runs"
  else
    echo "FAIL [$runs]: $got after $count runs, want $verdict after $taken, saying: $said"
    cat "$case_dir/out.log"
    failures=$((failures + 1))
  fi
done <<'CASES'
clean|pass|1|
teardown clean|pass|2|run 1 of 3 ended in Ardour's own teardown abort
teardown teardown clean|pass|3|run 2 of 3 ended in Ardour's own teardown abort
teardown teardown teardown clean|fail|3|FAIL: Ardour aborted in its export teardown in all 3 runs
ours clean|fail|1|/cobaltmouth.so(
wrong clean|fail|1|FAIL: Ardour aborted in its export teardown and the export is not right
bare clean|fail|1|FAIL: the export failed (status 134)
elsewhere clean|fail|1|fake_process_cycle
sanitized clean|fail|1|FAIL: the export failed (status 134)
segv clean|fail|1|FAIL: the export failed (status 139)
nofile clean|fail|1|FAIL: no exported file
CASES
[ "$failures" -eq 0 ]
