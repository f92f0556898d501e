# SPDX-License-Identifier: MIT
# Sourced by the real-host scripts: `host_missing NAME PACKAGE` reports a host that is not
# installed and exits 77 (skipped), or 1 under CI, where tools/install-deps.sh installs it.
host_missing() {
  echo "$1 is not installed (tools/install-deps.sh installs $2)" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
}
