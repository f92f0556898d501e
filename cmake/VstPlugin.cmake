# SPDX-License-Identifier: MIT
# tov_add_vst_plugin(<target> CLASS <plug-in class> HEADER <its header> LIBS ...)
# Builds the VST 2.x plug-in library `<target>.so` for one plug-in class: it exports only
# VSTPluginMain. The entry source is generated; its path is the target's ENTRY_SOURCE.
include(${CMAKE_CURRENT_LIST_DIR}/PluginModule.cmake)

function(tov_add_vst_plugin target)
  cmake_parse_arguments(ARG "" "CLASS;HEADER" "LIBS" ${ARGN})
  tov_generate_entry(entry ${PROJECT_SOURCE_DIR}/cmake/vst_entry.cpp.in ${target}_vst_entry
                     CLASS ${ARG_CLASS} HEADER ${ARG_HEADER})
  tov_add_plugin_module(${target} EXPORTS ${PROJECT_SOURCE_DIR}/cmake/vst_plugin.map
                        SOURCES ${entry} LIBS ${ARG_LIBS} tov_vst2)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                        ENTRY_SOURCE ${entry})
endfunction()
