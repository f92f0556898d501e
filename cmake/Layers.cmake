# SPDX-License-Identifier: MIT
# tov_layer_root(<target> <scope> <entry>...)
# Gives <target> an include root of its own that holds only the named folders or files of
# the source tree (as links), so that an include of any other layer fails to compile.
# Targets that link <target> see the same root when <scope> is PUBLIC or INTERFACE.
function(tov_layer_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(entry ${ARGN})
    set(link ${root}/${entry})
    get_filename_component(parent ${link} DIRECTORY)
    # A tree configured before a layer's entries changed may hold a link to a whole folder
    # where links to its files now go, or the other way round: a link made through a linked
    # folder would land in the source tree.
    if(IS_SYMLINK ${parent})
      file(REMOVE ${parent})
    endif()
    if(IS_DIRECTORY ${link} AND NOT IS_SYMLINK ${link})
      file(REMOVE_RECURSE ${link})
    endif()
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry} ${link} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
