#!/bin/sh
# SPDX-License-Identifier: MIT
# Debian's jackd for the ARM targets, unpacked into DEST/<triplet> (default
# /opt/cobaltmouth-jackd): jackd2 of another architecture cannot be installed beside the
# native one, and the ARM trees run their JACK server tests on a server of their own
# architecture under qemu-user. Its version is that of the installed libjack-jackd2-0:<arch>,
# whose libjackserver it loads. Beside it, the libraries jackd and its dummy driver need that
# install-deps installs for no other target: libsystemd0 and libdbus-1-3 with theirs. Its
# driver folder holds the dummy driver only, so the server loads nothing that needs ALSA.
set -e
dest=${1:-/opt/cobaltmouth-jackd}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for arch in arm64 armhf; do
  triplet=$(dpkg-architecture -a "$arch" -q DEB_HOST_MULTIARCH 2>/dev/null)
  version=$(dpkg-query -W -f '${Version}' "libjack-jackd2-0:$arch")
  mkdir "$work/$arch"
  (cd "$work/$arch" &&
     apt-get -q -o APT::Sandbox::User=root download "jackd2:$arch=$version" \
       "libsystemd0:$arch" "libdbus-1-3:$arch" "libcap2:$arch" "libgcrypt20:$arch" \
       "libgpg-error0:$arch" "liblz4-1:$arch" "liblzma5:$arch" "libzstd1:$arch")
  rm -rf "${dest:?}/$triplet"
  mkdir -p "$dest/$triplet/drivers"
  for deb in "$work/$arch"/*.deb; do dpkg-deb -x "$deb" "$dest/$triplet"; done
  ln -s "../usr/lib/$triplet/jack/jack_dummy.so" "$dest/$triplet/drivers/jack_dummy.so"
done
