#!/bin/sh
# SPDX-License-Identifier: MIT
# The export step of the Ardour session tests: ardour7-export renders SESSION's snapshot
# NAME to OUT.wav, and `FILES check OUT.wav` judges it; the exit status is the verdict.
#
#   ardour_export.sh SESSION_DIR NAME OUT.wav FILES_PROGRAM
#
# Ardour 7.3's exporter has been seen to abort with a corrupted heap while it tears the
# export down (free() inside ExportFormatBase's destructor, on its engine thread), with no
# fault of ours found there by AddressSanitizer or valgrind. That one case is recognized
# and the export run again, at most three runs in all: the exporter died of SIGABRT after
# glibc reported the heap, the dying thread's stack (fatal_backtrace.cpp, preloaded through
# COBALTMOUTH_FATAL_BACKTRACE) is inside Ardour's export teardown with no frame in a
# plug-in of ours, and the file it wrote is complete and passes the check. Anything else
# fails at once: another exit status or signal, an abort with our code on the stack, a
# sanitizer's report, a missing, short or wrong export.
# Each run starts from the session as it was before the first, since exporting saves it.
set -eu
session=$1
name=$2
out=$3
files=$4
attempts=3
log=${out%.wav}.log
backup="$session.before-export"
preload=${COBALTMOUTH_FATAL_BACKTRACE:-}
[ -z "$preload" ] || [ -f "$preload" ] || { echo "FAIL: no library $preload"; exit 1; }

rm -rf "$backup"
cp -a "$session" "$backup"

# True when the run that wrote $log ended in Ardour's own teardown abort.
teardown_abort() {
  grep -q 'free(): \|double free or corruption\|corrupted size\|malloc(): \|munmap_chunk()' "$log" \
    || return 1
  # A sanitizer's report (a sanitized plug-in in Ardour) is a fault to look at, never this.
  ! grep -q 'ERROR: AddressSanitizer\|runtime error: ' "$log" || return 1
  trace=$(sed -n '/^fatal-backtrace: begin$/,/^fatal-backtrace: end$/p' "$log")
  [ -n "$trace" ] || return 1
  # The teardown: finish_timespan and the graph's reset on the engine thread, the handler's
  # destruction in finalize_audio_export on the main one (mangled names, as the stack has them).
  printf '%s\n' "$trace" |
    grep -q 'finish_timespan\|ExportGraphBuilder5reset\|ExportGraphBuilder7cleanup\|ExportGraphBuilderD[012]\|ExportHandlerD[012]\|finalize_audio_export' \
    || return 1
  # Our plug-ins are cobaltmouth.so, cobaltmouth-send.so, ... (and their editors).
  ! printf '%s\n' "$trace" | grep -q '/cobaltmouth[^/]*\.so('
}

run_export() {
  if [ -n "$preload" ]; then
    LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}" timeout 300 "$ARDOUR_EXPORT" -b float \
      -o "$out" "$session" "$name"
  else
    timeout 300 "$ARDOUR_EXPORT" -b float -o "$out" "$session" "$name"
  fi
}

attempt=1
while :; do
  status=0
  run_export > "$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    [ -s "$out" ] || { cat "$log"; echo "FAIL: no exported file"; exit 1; }
    exec "$files" check "$out"
  fi
  cat "$log"
  # 134: killed by SIGABRT.
  if [ "$status" -ne 134 ] || ! teardown_abort; then
    echo "FAIL: the export failed (status $status)"
    exit 1
  fi
  if ! "$files" check "$out"; then
    echo "FAIL: Ardour aborted in its export teardown and the export is not right"
    exit 1
  fi
  echo "ardour_export: run $attempt of $attempts ended in Ardour's own teardown abort" \
    "(heap corruption in its export teardown, no code of ours on the stack) after a right export"
  [ "$attempt" -lt "$attempts" ] || {
    echo "FAIL: Ardour aborted in its export teardown in all $attempts runs"
    exit 1
  }
  attempt=$((attempt + 1))
  rm -rf "$session" "$out"
  cp -a "$backup" "$session"
done
