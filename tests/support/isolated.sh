#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command with a private, empty /dev/shm, so tests never meet a real link file.
# As root a plain mount namespace does; otherwise a user namespace provides one.
set -e
if [ "$(id -u)" = 0 ]; then
  exec unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$@"' isolated "$@"
fi
exec unshare --user --map-root-user --mount --propagation private \
  sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$@"' isolated "$@"
