#!/bin/sh
# SPDX-License-Identifier: MIT
# target_jackd.sh DRIVERS COMMAND...: runs COMMAND (an ARM jackd under qemu-user) with its
# driver folder a folder of links to DRIVERS' modules on /dev/shm (the test's own tmpfs).
# A 32-bit guest's readdir fails with EOVERFLOW on ext4's 64-bit directory offsets, so
# jackd would list no driver in DRIVERS itself; tmpfs offsets fit in 32 bits.
set -e
drivers=$(mktemp -d /dev/shm/jackd-drivers.XXXXXX)
ln -s "$1"/*.so "$drivers"/
shift
JACK_DRIVER_DIR=$drivers exec "$@"
