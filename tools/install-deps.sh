#!/bin/sh
# Installs every Debian package the build, the tests and the demo need (run as root).
set -e
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
# The tools are built for the ARM targets too, against Debian's multiarch libraries.
$SUDO dpkg --add-architecture arm64
$SUDO dpkg --add-architecture armhf
$SUDO apt-get update
$SUDO apt-get install -y \
  cmake make g++ g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user binutils \
  googletest libbenchmark-dev libsndfile1-dev clang-14 libclang-rt-14-dev clang-format-14 \
  clang-tidy-14 \
  sox espeak-ng python3 util-linux dpkg-dev
$SUDO apt-get install -y libsndfile1-dev:arm64 libsndfile1-dev:armhf
$SUDO apt-get install -y --no-install-recommends ardour
