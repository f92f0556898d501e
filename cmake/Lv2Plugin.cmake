# SPDX-License-Identifier: MIT
# tov_add_lv2_plugin(<target> URI <uri> BUNDLE <folder> BINARY <name> CLASS <plug-in class>
#                    HEADER <its header> LV2_CLASS <lv2core class> COMMENT <one line>
#                    [EDITOR <editor function> EDITOR_HEADER <its header>] LIBS ...)
# Builds the LV2 bundle build/<target>/lv2/<folder>: the plug-in binary <name>.so, which
# exports only lv2_descriptor, and its Turtle files, generated at build time from the
# plug-in's tables by a program constructed with the class's describing constructor
# (one taking a null link segment). With an EDITOR (and the editors built: X11 and cairo
# found), the bundle also holds the editor binary <name>_ui.so, declared in the manifest.
include(${CMAKE_CURRENT_LIST_DIR}/PluginModule.cmake)

function(tov_add_lv2_plugin target)
  cmake_parse_arguments(ARG "" "URI;BUNDLE;BINARY;CLASS;HEADER;LV2_CLASS;COMMENT;EDITOR;EDITOR_HEADER"
                        "LIBS" ${ARGN})
  set(bundle ${CMAKE_BINARY_DIR}/lv2/${ARG_BUNDLE})
  tov_generate_entry(entry ${PROJECT_SOURCE_DIR}/cmake/lv2_entry.cpp.in ${target}_lv2_entry
                     CLASS ${ARG_CLASS} HEADER ${ARG_HEADER} URI ${ARG_URI})
  tov_add_plugin_module(${target} EXPORTS ${PROJECT_SOURCE_DIR}/cmake/lv2_plugin.map
                        SOURCES ${entry} LIBS ${ARG_LIBS} tov_lv2)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_BINARY}
                        LIBRARY_OUTPUT_DIRECTORY ${bundle} BUNDLE_DIR ${bundle})

  set(LV2_BINARY ${ARG_BINARY}.so)
  set(LV2_STEM ${ARG_BINARY})
  set(LV2_CLASS ${ARG_LV2_CLASS})
  set(LV2_COMMENT ${ARG_COMMENT})
  set(LV2_UI_BINARY "")
  if(ARG_EDITOR AND TARGET tov_ui)
    set(LV2_UI_BINARY ${ARG_BINARY}_ui.so)
    set(EDITOR_NAME ${ARG_BINARY})
    set(EDITOR_HEADER ${ARG_EDITOR_HEADER})
    set(EDITOR_FUNCTION ${ARG_EDITOR})
    set(UI_URI "${ARG_URI}#ui")
    set(ui_entry ${CMAKE_BINARY_DIR}/entries/${target}_ui_entry.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/ui/lv2_ui_entry.cpp.in ${ui_entry} @ONLY)
    tov_add_plugin_module(${target}-ui EXPORTS ${PROJECT_SOURCE_DIR}/ui/lv2_ui.map
                          SOURCES ${ui_entry} LIBS tov_ui)
    set_target_properties(${target}-ui PROPERTIES OUTPUT_NAME ${ARG_BINARY}_ui
                          LIBRARY_OUTPUT_DIRECTORY ${bundle})
    add_dependencies(${target} ${target}-ui)
    set_target_properties(${target} PROPERTIES EDITOR_TARGET ${target}-ui)
  endif()
  tov_generate_entry(describe ${PROJECT_SOURCE_DIR}/cmake/lv2_turtle.cpp.in ${target}_turtle
                     CLASS ${ARG_CLASS} HEADER ${ARG_HEADER} URI ${ARG_URI})
  add_executable(${target}-turtle ${describe})
  target_link_libraries(${target}-turtle PRIVATE ${ARG_LIBS} tov_lv2_turtle)
  set(files ${bundle}/manifest.ttl ${bundle}/${ARG_BINARY}.ttl ${bundle}/presets.ttl)
  add_custom_command(OUTPUT ${files}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}
                     COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}-turtle>
                             ${bundle}
                     DEPENDS ${target}-turtle
                     COMMENT "Describing ${ARG_BUNDLE}")
  add_custom_target(${target}-ttl ALL DEPENDS ${files})
  add_dependencies(${target} ${target}-ttl)
  set_target_properties(${target} PROPERTIES BUNDLE_NAME ${ARG_BUNDLE} TURTLE_FILES "${files}")
endfunction()
