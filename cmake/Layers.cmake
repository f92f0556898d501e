# SPDX-License-Identifier: MIT
# tov_layer_root(<target> <scope> <entry>...)
# Gives <target> an include root of its own that holds only the named folders or files of
# the source tree (as links), so that an include of any other layer fails to compile.
# Targets that link <target> see the same root when <scope> is PUBLIC or INTERFACE.
function(tov_layer_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(entry ${ARGN})
    get_filename_component(parent ${root}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry} ${root}/${entry} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
