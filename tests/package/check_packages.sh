#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the three Debian packages and checks them as a packager would, for every shipped
# plug-in that build/native/plugins.txt lists (tov_add_plugin): Debian's lintian
# finds no error and no warning, architecture, the files and where they go, no build
# paths, the ELF machine of each plug-in, a plug-in loaded from the unpacked amd64
# package by the installed tool, and the unpacked LV2 bundles found and valid. Also checks that `cmake --install` lays out the same files.
set -u
cd "$(dirname "$0")/../.."
top=$(pwd)
passed=0
failed=0
check() {
  if [ "$1" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $2"; fi
}

sh tools/package.sh >/dev/null 2>&1 || { echo "FAIL: packages could not be built"; echo "0 passed, 1 failed"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shipped=$(awk '$3 == "shipped"' build/native/plugins.txt)
[ -n "$shipped" ]; check $? "build/native/plugins.txt lists no shipped plug-in"
# The files of one plug-in, by the formats it is built in, under usr/lib.
plugin_files() {
  echo "$shipped" | while read -r name uri kind formats; do
    for format in $formats; do
      case $format in
      vst2) echo "vst/$name.so" ;;
      lv2) for file in $name.so manifest.ttl $name.ttl presets.ttl; do echo "lv2/$name.lv2/$file"; done ;;
      esac
    done
  done
}

# The release the packages are named for: the project's version.
version=$(sed -n 's/^project(cobaltmouth VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ]; check $? "CMakeLists.txt names no project version"
for pair in amd64:"Advanced Micro Devices X86-64" arm64:AArch64 armhf:ARM; do
  arch=${pair%%:*}
  machine=${pair#*:}
  deb=build/packages/cobaltmouth_${version}_${arch}.deb
  [ -f "$deb" ]; check $? "$deb is missing"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ]; check $? "$deb: Architecture is not $arch"
  dpkg-deb -f "$deb" Depends | grep -q 'libc6'; check $? "$deb: Depends lacks libc6"
  if [ "$arch" = amd64 ]; then
    # The editors: built on the native target only, where X11 and cairo are.
    for lib in libcairo2 libx11-6; do
      dpkg-deb -f "$deb" Depends | grep -q "$lib"; check $? "$deb: Depends lacks $lib (editors)"
    done
    for ui in cobaltmouth.lv2/cobaltmouth_ui.so cobaltmouth-send.lv2/cobaltmouth-send_ui.so \
              cobaltmouth-carrier.lv2/cobaltmouth-carrier_ui.so; do
      dpkg-deb --contents "$deb" | grep -q "/usr/lib/lv2/$ui\$"; check $? "$deb lacks $ui"
    done
  fi
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for file in $(plugin_files | sed 's#^#./usr/lib/#') \
              ./usr/share/doc/cobaltmouth/README.md \
              ./usr/share/doc/cobaltmouth/copyright \
              ./usr/share/doc/cobaltmouth/changelog.gz \
              ./usr/lib/systemd/user/cobaltmouth-jack.service; do
    echo "$contents" | grep -qx "$file"; check $? "$deb lacks $file"
  done
  for tool in $(cat tests/package/tools.txt); do
    echo "$contents" | grep -qx "./usr/bin/$tool"; check $? "$deb lacks /usr/bin/$tool"
    echo "$contents" | grep -qx "./usr/share/man/man1/$tool.1.gz"
    check $? "$deb lacks the manual page of $tool"
  done
  findings=$(lintian --fail-on error,warning "$deb" 2>/dev/null)
  check $? "lintian on $deb:
$findings"
  echo "$contents" | grep -q "$top\|/build/"; [ $? != 0 ]; check $? "$deb lists build paths"
  root=$scratch/$arch
  dpkg-deb -x "$deb" "$root"
  grep -rlq "$top" "$root"; [ $? != 0 ]; check $? "$deb: files contain the build path $top"
  for plugin in $(plugin_files | grep '\.so$'); do
    readelf -h "$root/usr/lib/$plugin" | grep -q "Machine: *$machine\$"
    check $? "$deb: $plugin is not built for $machine"
  done
done

# The unpacked amd64 bundles: an LV2 host finds the plug-ins and their Turtle validates.
found=$(LV2_PATH="$scratch/amd64/usr/lib/lv2" lv2ls 2>&1 | sort | tr '\n' ' ')
expected=$(echo "$shipped" | awk '/ lv2( |$)/ { print $2 }' | sort | tr '\n' ' ')
[ "$found" = "$expected" ]
check $? "the unpacked LV2 bundles list as: $found (not $expected)"
for bundle in $(echo "$shipped" | awk '/ lv2( |$)/ { print $1 }'); do
  report=$(sh tests/lv2/validate.sh "$scratch/amd64/usr/lib/lv2/$bundle.lv2" 2>&1)
  check $? "lv2_validate on the packaged $bundle.lv2: $report"
done

# The installed tool loads the installed plug-in from the unpacked amd64 package, with a
# private /dev/shm so the plug-in it loads never maps the real link file.
isolated="sh tests/support/isolated.sh"
# It sees as many parameters as the built one.
info=$($isolated "$scratch/amd64/usr/bin/cobaltmouth-info" 2>&1)
built=$($isolated build/native/cobaltmouth-info build/native/cobaltmouth.so 2>&1 | grep "^parameters ")
echo "$info" | grep -q "^name *Cobaltmouth$" && [ -n "$built" ] && echo "$info" | grep -qx "$built"
check $? "the unpacked amd64 plug-in does not load: $info"
info=$($isolated "$scratch/amd64/usr/bin/cobaltmouth-info" \
  "$scratch/amd64/usr/lib/vst/cobaltmouth-carrier.so" 2>&1)
echo "$info" | grep -q "^name *Cobaltmouth Carrier$" && echo "$info" | grep -q "^channels *2 in, 2 out$"
check $? "the unpacked amd64 carrier instrument does not load: $info"

# cmake --install into a prefix gives the same files as the package.
prefix=$scratch/prefix
cmake --install build/native --prefix "$prefix/usr" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort)
packaged=$(cd "$scratch/amd64" && find . -type f | sort)
[ "$installed" = "$packaged" ]; check $? "cmake --install differs from the package:
$installed
--- package:
$packaged"

echo "packages: $passed passed, $failed failed"
[ "$failed" = 0 ]
