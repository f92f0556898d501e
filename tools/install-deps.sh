#!/bin/sh
# SPDX-License-Identifier: MIT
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
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev clang-14 \
  libclang-rt-14-dev clang-format-14 clang-tidy-14 sox espeak-ng python3 util-linux dpkg-dev \
  lintian help2man lv2-dev sordi liblilv-dev lilv-utils
# The benchmark runs mda-lv2's Vocoder beside ours, as the peer it is compared with.
$SUDO apt-get install -y --no-install-recommends mda-lv2
# The LV2 tests host the ARM bundles through the multiarch lilv.
$SUDO apt-get install -y libsndfile1-dev:arm64 libsndfile1-dev:armhf liblilv-dev:arm64 \
  liblilv-dev:armhf
$SUDO apt-get install -y --no-install-recommends ardour
# Other hosts and Debian's own VST 2.x plug-ins, for the real-host and hosting tests.
$SUDO apt-get install -y --no-install-recommends qtractor muse xvfb audacity \
  dpf-plugins-vst lsp-plugins-vst zam-plugins dragonfly-reverb-vst iem-plugin-suite-vst
