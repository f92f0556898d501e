# SPDX-License-Identifier: MIT
# tov_add_plugin(<name> CLASS <plug-in class> HEADER <its header> LIBS <library>...
#                FORMATS <format>... [LV2_URI <uri>] [LV2_CLASS <lv2core class>]
#                [COMMENT <one line>] [VST2_TARGET <target>]
#                [EDITOR <editor function> EDITOR_HEADER <its header>] [TESTS_ONLY])
# Adds a plug-in in every format it names from this one record, and registers it: install
# rules, packages, the package check, the tests and the demo find it through the registry
# (tov_plugins, tov_plugin_target and build/<target>/plugins.txt). <name> names the binaries
# (<name>.so, the bundle <name>.lv2); the VST 2.x target is <name> unless VST2_TARGET names
# another, the LV2 target <name>-lv2. A TESTS_ONLY plug-in is built and tested, never
# installed or packaged. Each format is a function tov_add_<format>_plugin taking the same
# record (cmake/Vst2Plugin.cmake, cmake/Lv2Plugin.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/Vst2Plugin.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Lv2Plugin.cmake)

set(tov_plugin_keywords CLASS HEADER LV2_URI LV2_CLASS COMMENT VST2_TARGET EDITOR EDITOR_HEADER)

function(tov_add_plugin name)
  cmake_parse_arguments(ARG "TESTS_ONLY" "${tov_plugin_keywords}" "LIBS;FORMATS" ${ARGN})
  if(NOT ARG_CLASS OR NOT ARG_HEADER OR NOT ARG_FORMATS)
    message(FATAL_ERROR "tov_add_plugin(${name}): CLASS, HEADER and FORMATS are required")
  endif()
  set_property(GLOBAL APPEND PROPERTY TOV_PLUGINS ${name})
  if(ARG_TESTS_ONLY)
    set_property(GLOBAL PROPERTY TOV_PLUGIN_${name}_SHIPPED FALSE)
  else()
    set_property(GLOBAL PROPERTY TOV_PLUGIN_${name}_SHIPPED TRUE)
  endif()
  set_property(GLOBAL PROPERTY TOV_PLUGIN_${name}_URI "${ARG_LV2_URI}")
  set(record CLASS ${ARG_CLASS} HEADER ${ARG_HEADER} LIBS ${ARG_LIBS})
  foreach(key LV2_URI LV2_CLASS COMMENT VST2_TARGET EDITOR EDITOR_HEADER)
    if(DEFINED ARG_${key})
      list(APPEND record ${key} "${ARG_${key}}")
    endif()
  endforeach()
  foreach(format ${ARG_FORMATS})
    if(NOT COMMAND tov_add_${format}_plugin)
      message(FATAL_ERROR "tov_add_plugin(${name}): no plug-in format ${format}")
    endif()
    cmake_language(CALL tov_add_${format}_plugin ${name} ${record})
    set_property(GLOBAL APPEND PROPERTY TOV_PLUGIN_${name}_FORMATS ${format})
    if(NOT ARG_TESTS_ONLY)
      tov_plugin_target(target ${name} ${format})
      add_dependencies(plugins ${target})
    endif()
  endforeach()
endfunction()

# Every plug-in built by `cmake --build ... --target plugins` (what the demo builds).
add_custom_target(plugins)

# tov_plugins(<out> [SHIPPED]): the names of the registered plug-ins, in the order they were
# added; with SHIPPED those that are installed only.
function(tov_plugins out)
  cmake_parse_arguments(ARG "SHIPPED" "" "" ${ARGN})
  get_property(names GLOBAL PROPERTY TOV_PLUGINS)
  set(result)
  foreach(name ${names})
    get_property(shipped GLOBAL PROPERTY TOV_PLUGIN_${name}_SHIPPED)
    if(shipped OR NOT ARG_SHIPPED)
      list(APPEND result ${name})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tov_plugin_target(<out> <name> <format>): the target of plug-in <name> in <format>, empty
# when it is not built in that format.
function(tov_plugin_target out name format)
  get_property(target GLOBAL PROPERTY TOV_PLUGIN_${name}_${format}_TARGET)
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# tov_plugin_targets(<out> [SHIPPED]): the targets of every registered plug-in in every format.
function(tov_plugin_targets out)
  tov_plugins(names ${ARGN})
  set(result)
  foreach(name ${names})
    get_property(formats GLOBAL PROPERTY TOV_PLUGIN_${name}_FORMATS)
    foreach(format ${formats})
      tov_plugin_target(target ${name} ${format})
      list(APPEND result ${target})
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Writes build/<target>/plugins.txt for the scripts: one line per plug-in, "<name> <LV2 URI>
# <shipped|tests> <format>...". Called once every plug-in is added.
function(tov_write_plugin_list)
  tov_plugins(names)
  set(text "")
  foreach(name ${names})
    get_property(uri GLOBAL PROPERTY TOV_PLUGIN_${name}_URI)
    get_property(shipped GLOBAL PROPERTY TOV_PLUGIN_${name}_SHIPPED)
    get_property(formats GLOBAL PROPERTY TOV_PLUGIN_${name}_FORMATS)
    if(NOT uri)
      set(uri -)
    endif()
    if(shipped)
      set(kind shipped)
    else()
      set(kind tests)
    endif()
    list(JOIN formats " " formats)
    string(APPEND text "${name} ${uri} ${kind} ${formats}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/plugins.txt "${text}")
endfunction()
