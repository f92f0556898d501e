# SPDX-License-Identifier: MIT
# tov_add_plugin_module(<target> EXPORTS <version script> SOURCES ... LIBS ...)
# A plug-in binary `<target>.so`: exports only what the version script names, resolves every
# symbol at link time and carries libstdc++ and libgcc inside, so it needs only the C and
# maths libraries.
function(tov_add_plugin_module target)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;LIBS" ${ARGN})
  set(runtime ${PROJECT_SOURCE_DIR}/runtime)
  add_library(${target} MODULE ${ARG_SOURCES} ${runtime}/eh_globals.cpp
              ${runtime}/runtime_release.cpp)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|arm")
    set_source_files_properties(${runtime}/eh_globals.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_OPTIONS -mtls-dialect=gnu2)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_EXPORTS}
    -Wl,-z,defs -Wl,--as-needed -static-libstdc++ -static-libgcc)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS})
endfunction()

# tov_generate_entry(<out variable> <template> <name> CLASS <class> HEADER <header> ...)
# Writes the one source file that ties a plug-in class to a format's entry point, from that
# format's template; extra KEY VALUE pairs fill further @KEY@ fields.
function(tov_generate_entry out template name)
  cmake_parse_arguments(ENTRY "" "CLASS;HEADER;URI" "" ${ARGN})
  set(PLUGIN_CLASS ${ENTRY_CLASS})
  set(PLUGIN_HEADER ${ENTRY_HEADER})
  set(PLUGIN_URI ${ENTRY_URI})
  set(file ${CMAKE_BINARY_DIR}/entries/${name}.cpp)
  configure_file(${template} ${file} @ONLY)
  set(${out} ${file} PARENT_SCOPE)
endfunction()
