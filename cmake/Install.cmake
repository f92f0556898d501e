# SPDX-License-Identifier: MIT
# Install rules: plug-ins where hosts look for VST 2.x plug-ins (/usr/lib/vst for a system
# install, ~/.vst for a user's) and for LV2 bundles (/usr/lib/lv2, ~/.lv2), tools on the PATH
# with their manual pages, and
# the documents (README, the licence as Debian's copyright file, the changelog) under
# share/doc.
include(GNUInstallDirs)

# The plug-in folders are chosen when installing, since `cmake --install --prefix` may name
# another prefix than the configured one: the folders given here, else ~/.vst and ~/.lv2
# when the prefix is the home folder (where hosts look for a user's plug-ins), else lib/vst
# and lib/lv2 under the prefix.
set(COBALTMOUTH_VST_DIR "" CACHE STRING
    "VST plug-in folder, relative to the install prefix (empty: lib/vst, or .vst under $HOME)")
set(COBALTMOUTH_LV2_DIR "" CACHE STRING
    "LV2 folder, relative to the install prefix (empty: lib/lv2, or .lv2 under $HOME)")
install(CODE "
  get_filename_component(cobaltmouth_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(cobaltmouth_home \"\$ENV{HOME}\")
  if(cobaltmouth_home AND cobaltmouth_prefix STREQUAL cobaltmouth_home)
    set(cobaltmouth_vst_dir .vst)
    set(cobaltmouth_lv2_dir .lv2)
    set(cobaltmouth_user_unit_dir .config/systemd/user)
  else()
    set(cobaltmouth_vst_dir lib/vst)
    set(cobaltmouth_lv2_dir lib/lv2)
    set(cobaltmouth_user_unit_dir lib/systemd/user)
  endif()
  if(NOT \"${COBALTMOUTH_VST_DIR}\" STREQUAL \"\")
    set(cobaltmouth_vst_dir \"${COBALTMOUTH_VST_DIR}\")
  endif()
  if(NOT \"${COBALTMOUTH_LV2_DIR}\" STREQUAL \"\")
    set(cobaltmouth_lv2_dir \"${COBALTMOUTH_LV2_DIR}\")
  endif()")
# Every plug-in tov_add_plugin registered but those for the tests: the VST 2.x libraries in
# the VST folder, the LV2 bundles (the binary and its Turtle files in one folder per
# plug-in) in the LV2 folder.
tov_plugins(shipped_plugins SHIPPED)
foreach(name ${shipped_plugins})
  tov_plugin_target(vst2_target ${name} vst2)
  if(vst2_target)
    install(TARGETS ${vst2_target} LIBRARY DESTINATION "\${cobaltmouth_vst_dir}")
  endif()
  tov_plugin_target(lv2_target ${name} lv2)
  if(lv2_target)
    get_target_property(bundle ${lv2_target} BUNDLE_NAME)
    get_target_property(turtle ${lv2_target} TURTLE_FILES)
    install(TARGETS ${lv2_target} LIBRARY DESTINATION "\${cobaltmouth_lv2_dir}/${bundle}")
    install(FILES ${turtle} DESTINATION "\${cobaltmouth_lv2_dir}/${bundle}")
    # The editor, where the target has X11 and cairo to build it.
    get_target_property(editor ${lv2_target} EDITOR_TARGET)
    if(editor)
      install(TARGETS ${editor} LIBRARY DESTINATION "\${cobaltmouth_lv2_dir}/${bundle}")
    endif()
  endif()
endforeach()

# Each tool with the one-line summary its manual page gives.
set(cobaltmouth_tools
    "cobaltmouth-send|publish carrier audio on a bus of the Cobaltmouth audio link"
    "cobaltmouth-render|vocode an audio file through the Cobaltmouth plug-in"
    "cobaltmouth-info|describe a VST 2.x plug-in as a host sees it"
    "cobaltmouth-jack|run the Cobaltmouth vocoder on a JACK server, played from a web page")

find_program(COBALTMOUTH_HELP2MAN help2man)
find_program(COBALTMOUTH_GZIP gzip REQUIRED)
set(man_dir ${CMAKE_BINARY_DIR}/man)
set(man_pages)
foreach(entry IN LISTS cobaltmouth_tools)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 tool)
  list(GET entry 1 summary)
  if(NOT TARGET ${tool})
    continue()
  endif()
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT COBALTMOUTH_HELP2MAN)
    continue()
  endif()
  # help2man names the page after the program it runs: a script of the tool's name that
  # runs the tool, under the target's emulator in a cross tree.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  file(GENERATE OUTPUT ${man_dir}/run/${tool}
       CONTENT "#!/bin/sh\nexec ${emulator} $<TARGET_FILE:${tool}> \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set(page ${man_dir}/${tool}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${COBALTMOUTH_HELP2MAN} --no-info --no-discard-stderr
            --version-string=${PROJECT_VERSION} --name=${summary} --output=${page}
            ${man_dir}/run/${tool}
    COMMAND ${COBALTMOUTH_GZIP} -9nf ${page}
    DEPENDS ${tool}
    COMMENT "Manual page for ${tool}"
    VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()
if(man_pages)
  add_custom_target(manual_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
elseif(NOT COBALTMOUTH_HELP2MAN)
  message(STATUS "help2man not found: the tools get no manual pages")
endif()

# The JACK rig's systemd user unit, where systemd looks for one: lib/systemd/user under the
# prefix, ~/.config/systemd/user for an install into the home folder.
if(TARGET cobaltmouth-jack)
  install(FILES packaging/cobaltmouth-jack.service DESTINATION "\${cobaltmouth_user_unit_dir}")
endif()

set(changelog ${CMAKE_BINARY_DIR}/doc/changelog)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/doc)
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog}
  COMMAND ${COBALTMOUTH_GZIP} -9nf ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog}.gz)
install(FILES README.md packaging/copyright ${changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cobaltmouth)
