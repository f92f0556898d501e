#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command (inside tests/support/isolated.sh) with a /tmp and a /run of its own, and in
# that /run a private runtime folder of the user, so a test can take the link's shared
# names away and see where every side goes.
set -e
exec unshare --mount --propagation private sh -c '
  mount -t tmpfs tmpfs /tmp && mount -t tmpfs tmpfs /run &&
  mkdir -p /run/user && mkdir -m 0700 /run/user/$(id -u) && exec "$@"' private-places "$@"
