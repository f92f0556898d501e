# SPDX-License-Identifier: MIT
# tov_add_lv2_plugin(<name> LV2_URI <uri> CLASS <plug-in class> HEADER <its header>
#                    LV2_CLASS <lv2core class> COMMENT <one line>
#                    [EDITOR <editor function> EDITOR_HEADER <its header>] LIBS ...)
# The LV2 part of tov_add_plugin: the target <name>-lv2 builds the bundle
# build/<target>/lv2/<name>.lv2: the plug-in binary <name>.so, which exports only
# lv2_descriptor, and its Turtle files, generated at build time from the plug-in's tables by
# a program that constructs the class (with a null link segment when it takes one). With an
# EDITOR (and the editors built: X11 and cairo found), the bundle also holds the editor
# binary <name>_ui.so, declared in the manifest.
include(${CMAKE_CURRENT_LIST_DIR}/PluginModule.cmake)

function(tov_add_lv2_plugin name)
  cmake_parse_arguments(ARG "" "CLASS;HEADER;VST2_TARGET;LV2_URI;LV2_CLASS;COMMENT;EDITOR;EDITOR_HEADER"
                        "LIBS" ${ARGN})
  set(target ${name}-lv2)
  set(bundle ${CMAKE_BINARY_DIR}/lv2/${name}.lv2)
  tov_generate_entry(entry ${PROJECT_SOURCE_DIR}/cmake/lv2_entry.cpp.in ${target}_lv2_entry
                     CLASS ${ARG_CLASS} HEADER ${ARG_HEADER} URI ${ARG_LV2_URI})
  tov_add_plugin_module(${target} EXPORTS ${PROJECT_SOURCE_DIR}/cmake/lv2_plugin.map
                        SOURCES ${entry} LIBS ${ARG_LIBS} tov_lv2)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
                        LIBRARY_OUTPUT_DIRECTORY ${bundle} BUNDLE_DIR ${bundle})

  set(LV2_BINARY ${name}.so)
  set(LV2_STEM ${name})
  set(LV2_CLASS ${ARG_LV2_CLASS})
  set(LV2_COMMENT ${ARG_COMMENT})
  set(LV2_UI_BINARY "")
  if(ARG_EDITOR AND TARGET tov_ui)
    set(LV2_UI_BINARY ${name}_ui.so)
    set(EDITOR_NAME ${name})
    set(EDITOR_HEADER ${ARG_EDITOR_HEADER})
    set(EDITOR_FUNCTION ${ARG_EDITOR})
    set(UI_URI "${ARG_LV2_URI}#ui")
    set(ui_entry ${CMAKE_BINARY_DIR}/entries/${target}_ui_entry.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/ui/lv2_ui_entry.cpp.in ${ui_entry} @ONLY)
    tov_add_plugin_module(${target}-ui EXPORTS ${PROJECT_SOURCE_DIR}/ui/lv2_ui.map
                          SOURCES ${ui_entry} LIBS tov_ui)
    set_target_properties(${target}-ui PROPERTIES OUTPUT_NAME ${name}_ui
                          LIBRARY_OUTPUT_DIRECTORY ${bundle})
    add_dependencies(${target} ${target}-ui)
    set_target_properties(${target} PROPERTIES EDITOR_TARGET ${target}-ui)
  endif()
  tov_generate_entry(describe ${PROJECT_SOURCE_DIR}/cmake/lv2_turtle.cpp.in ${target}_turtle
                     CLASS ${ARG_CLASS} HEADER ${ARG_HEADER} URI ${ARG_LV2_URI})
  add_executable(${target}-turtle ${describe})
  target_link_libraries(${target}-turtle PRIVATE ${ARG_LIBS} tov_lv2_turtle)
  set(files ${bundle}/manifest.ttl ${bundle}/${name}.ttl ${bundle}/presets.ttl)
  add_custom_command(OUTPUT ${files}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}
                     COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}-turtle>
                             ${bundle}
                     DEPENDS ${target}-turtle
                     COMMENT "Describing ${name}.lv2")
  add_custom_target(${target}-ttl ALL DEPENDS ${files})
  add_dependencies(${target} ${target}-ttl)
  set_target_properties(${target} PROPERTIES BUNDLE_NAME ${name}.lv2 TURTLE_FILES "${files}")
  set_property(GLOBAL PROPERTY TOV_PLUGIN_${name}_lv2_TARGET ${target})
endfunction()
