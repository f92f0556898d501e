#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command with a private, empty /dev/shm, so tests never meet a real link file; the
# user's runtime folder, the link's last place, gets an empty one too where there is one.
# As root a plain mount namespace does; otherwise a user namespace provides one.
set -e
private='mount -t tmpfs tmpfs /dev/shm && runtime=/run/user/$(id -u) &&
  if [ -d "$runtime" ]; then mount -t tmpfs -o mode=0700 tmpfs "$runtime"; fi && exec "$@"'
if [ "$(id -u)" = 0 ]; then
  exec unshare --mount --propagation private sh -c "$private" isolated "$@"
fi
exec unshare --user --map-root-user --mount --propagation private sh -c "$private" isolated "$@"
