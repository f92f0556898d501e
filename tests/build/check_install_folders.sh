#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a built tree twice into scratch folders and checks where the plug-ins land: under
# a prefix that is the home folder in ~/.vst and ~/.lv2, where hosts look for a user's
# plug-ins, under any other prefix in lib/vst and lib/lv2 (the shipped plug-ins of the tree's
# plugins.txt, tov_add_plugin); and the JACK rig's systemd user unit in ~/.config/systemd/user
# or lib/systemd/user, where the tree has the rig.
# usage: check_install_folders.sh BUILD_TREE
set -u
tree=$1
plugins=$(awk '$3 == "shipped" { print $1 }' "$tree/plugins.txt")
[ -n "$plugins" ] || { echo "FAIL: no shipped plug-in in $tree/plugins.txt"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
expect() {
  [ -e "$1" ] || { echo "FAIL: $1 missing"; failed=1; }
}
absent() {
  [ ! -e "$1" ] || { echo "FAIL: $1 should not exist"; failed=1; }
}
home=$scratch/home
mkdir -p "$home"
HOME=$home cmake --install "$tree" --prefix "$home" >/dev/null || { echo "FAIL: install into home"; exit 1; }
for plugin in $plugins; do
  expect "$home/.vst/$plugin.so"
  expect "$home/.lv2/$plugin.lv2/$plugin.so"
  expect "$home/.lv2/$plugin.lv2/manifest.ttl"
done
absent "$home/lib"
unit=cobaltmouth-jack.service
[ ! -e "$tree/cobaltmouth-jack" ] || expect "$home/.config/systemd/user/$unit"
prefix=$scratch/usr
HOME=$home cmake --install "$tree" --prefix "$prefix" >/dev/null || { echo "FAIL: install into prefix"; exit 1; }
for plugin in $plugins; do
  expect "$prefix/lib/vst/$plugin.so"
  expect "$prefix/lib/lv2/$plugin.lv2/$plugin.so"
done
absent "$prefix/.lv2"
[ ! -e "$tree/cobaltmouth-jack" ] || expect "$prefix/lib/systemd/user/$unit"
[ $failed = 0 ] && echo "install folders as expected"
exit $failed
