# SPDX-License-Identifier: MIT
# The project's warning set, as one interface target that every target of ours links.
# Third-party code built in the tree (GoogleTest) keeps its own flags.
add_library(cobaltmouth_warnings INTERFACE)
target_compile_options(cobaltmouth_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wdouble-promotion
  $<$<BOOL:${COBALTMOUTH_WERROR}>:-Werror>)

# cobaltmouth_apply_warnings(<dir>)
# Links the warning set into every compiled target defined in <dir> and in the folders
# below it that belong to this source tree. Called once, after every folder was added, so
# a new folder or target gets the warnings without asking for them.
function(cobaltmouth_apply_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE cobaltmouth_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdir} NORMALIZE inside)
    if(inside)
      cobaltmouth_apply_warnings(${subdir})
    endif()
  endforeach()
endfunction()
