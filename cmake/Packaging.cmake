# SPDX-License-Identifier: MIT
# One Debian package per architecture, from the build tree of that architecture.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64")
  set(COBALTMOUTH_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "arm")
  set(COBALTMOUTH_DEB_ARCH armhf)
else()
  set(COBALTMOUTH_DEB_ARCH amd64)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cobaltmouth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Cobaltmouth")
set(CPACK_PACKAGE_CONTACT "Cobaltmouth developers <developers@cobaltmouth.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo vocoder VST 2.x and LV2 plug-in with its carrier tools")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Cobaltmouth splits a microphone into 8, 12 or 16 bands, follows each band's
level and imposes those levels on the same bands of a carrier that a sender
publishes on one of four shared-memory buses, or that an LV2 host routes to
its sidechain. The package holds the VST 2.x plug-ins for /usr/lib/vst, the
same plug-ins as LV2 bundles for /usr/lib/lv2, and the command-line tools to
publish a carrier and to render files through the plug-in.
Cobaltmouth Carrier, an eight-voice instrument, plays MIDI straight onto a bus.
cobaltmouth-jack runs both on a JACK server with no DAW, played from a web
page, and bridges the buses to JACK ports.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${COBALTMOUTH_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the binaries themselves: libc for the plug-ins, libsndfile and the C++
# runtime for the tools.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The plug-ins under /usr/lib make CPack add maintainer scripts that only run ldconfig;
# nothing links against a plug-in, so the package is rebuilt without them.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DropLdconfigScripts.cmake)
include(CPack)
