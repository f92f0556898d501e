# SPDX-License-Identifier: MIT
# tov_add_vst2_plugin(<name> CLASS <plug-in class> HEADER <its header> LIBS ...
#                     [VST2_TARGET <target>])
# The VST 2.x part of tov_add_plugin: the library `<name>.so`, which exports only
# VSTPluginMain, built by the target <name> (or VST2_TARGET). The entry source is generated;
# its path is the target's ENTRY_SOURCE.
include(${CMAKE_CURRENT_LIST_DIR}/PluginModule.cmake)

function(tov_add_vst2_plugin name)
  cmake_parse_arguments(ARG "" "CLASS;HEADER;VST2_TARGET;LV2_URI;LV2_CLASS;COMMENT;EDITOR;EDITOR_HEADER"
                        "LIBS" ${ARGN})
  set(target ${name})
  if(ARG_VST2_TARGET)
    set(target ${ARG_VST2_TARGET})
  endif()
  tov_generate_entry(entry ${PROJECT_SOURCE_DIR}/cmake/vst_entry.cpp.in ${target}_vst_entry
                     CLASS ${ARG_CLASS} HEADER ${ARG_HEADER})
  tov_add_plugin_module(${target} EXPORTS ${PROJECT_SOURCE_DIR}/cmake/vst_plugin.map
                        SOURCES ${entry} LIBS ${ARG_LIBS} tov_vst2)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} ENTRY_SOURCE ${entry})
  set_property(GLOBAL PROPERTY TOV_PLUGIN_${name}_vst2_TARGET ${target})
endfunction()
