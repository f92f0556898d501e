# tov_add_vst_plugin(<target> SOURCES ... LIBS ...)
# Builds a VST 2.x plug-in library `<target>.so` that exports only VSTPluginMain, resolves
# every symbol at link time, and carries libstdc++ and libgcc inside.
function(tov_add_vst_plugin target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/host/eh_globals.cpp
              ${PROJECT_SOURCE_DIR}/host/runtime_release.cpp)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|arm")
    set_source_files_properties(${PROJECT_SOURCE_DIR}/host/eh_globals.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_OPTIONS -mtls-dialect=gnu2)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/vst_plugin.map
    -Wl,-z,defs -Wl,--as-needed -static-libstdc++ -static-libgcc)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${PROJECT_SOURCE_DIR}/cmake/vst_plugin.map)
endfunction()
