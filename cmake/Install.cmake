# Install rules: plug-ins where hosts look for VST 2.x plug-ins (lib/vst under the prefix,
# so /usr/lib/vst for a system install), tools on the PATH, documents under share/doc.
include(GNUInstallDirs)

set(COBALTMOUTH_VST_DIR lib/vst CACHE STRING "Plug-in folder, relative to the install prefix")
foreach(plugin cobaltmouth cobaltmouth-send-plugin cobaltmouth-carrier)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION ${COBALTMOUTH_VST_DIR})
  endif()
endforeach()
foreach(tool cobaltmouth-send cobaltmouth-render cobaltmouth-info)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cobaltmouth)
