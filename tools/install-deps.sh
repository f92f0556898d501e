#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs every Debian package the build, the tests and the demo need (run as root).
set -e
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
# Another apt or dpkg run (an unattended upgrade, a second shell) holds the package locks:
# wait for it, saying so once, rather than fail on the lock.
wait_for_package_locks() {
  said=""
  while [ -n "$(fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
                 /var/cache/apt/archives/lock 2>/dev/null)" ]; do
    [ -n "$said" ] || echo "install-deps: waiting for another apt or dpkg run to finish"
    said=yes
    sleep 2
  done
}
# Every apt-get also waits on the lock itself, in case another run starts in between.
apt_get() {
  wait_for_package_locks
  $SUDO apt-get -o DPkg::Lock::Timeout=3600 "$@"
}
[ -n "$(command -v fuser)" ] || apt_get install -y psmisc
# The tools are built for the ARM targets too, against Debian's multiarch libraries.
wait_for_package_locks
$SUDO dpkg --add-architecture arm64
$SUDO dpkg --add-architecture armhf
apt_get update
apt_get install -y \
  cmake make g++ g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user binutils \
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev clang-14 \
  libclang-rt-14-dev clang-format-14 clang-tidy-14 sox espeak-ng python3 util-linux dpkg-dev \
  lintian help2man lv2-dev sordi liblilv-dev lilv-utils
# The editors (X11 and cairo) and their tests: an X server of their own and XTest.
apt_get install -y --no-install-recommends libx11-dev libcairo2-dev libxtst-dev xvfb
# The LV2 validators the slow tier builds (lv2lint, plugin-torture).
apt_get install -y --no-install-recommends meson ninja-build pkg-config libelf-dev \
  ladspa-sdk libboost-dev
# The benchmark runs mda-lv2's Vocoder beside ours, as the peer it is compared with.
apt_get install -y --no-install-recommends mda-lv2
# The LV2 tests host the ARM bundles through the multiarch lilv.
apt_get install -y libsndfile1-dev:arm64 libsndfile1-dev:armhf liblilv-dev:arm64 \
  liblilv-dev:armhf
apt_get install -y --no-install-recommends ardour
# jalv on a JACK server with the dummy driver, for the LV2 preset test; JACK's question about
# real-time priority is answered before it is asked.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
apt_get install -y --no-install-recommends jalv jackd2
# cobaltmouth-jack links libjack on every target; its tests run a jackd of their own.
apt_get install -y --no-install-recommends libjack-jackd2-dev libjack-jackd2-dev:arm64 \
  libjack-jackd2-dev:armhf
# In the ARM trees those tests run Debian's jackd of that architecture under qemu-user,
# unpacked into /opt/cobaltmouth-jackd (it cannot be installed beside the native one).
$SUDO sh "$(dirname "$0")/fetch-target-jackd.sh"
# Its web page is tested in Debian's headless Chromium through chromedriver.
apt_get install -y --no-install-recommends chromium chromium-driver
# Its netjack2 test joins two network namespaces with a veth pair.
apt_get install -y --no-install-recommends iproute2
# Other hosts and Debian's own VST 2.x plug-ins, for the real-host and hosting tests.
apt_get install -y --no-install-recommends qtractor muse xvfb audacity \
  dpf-plugins-vst lsp-plugins-vst zam-plugins dragonfly-reverb-vst iem-plugin-suite-vst
