# cmake --install: the library, its headers, the CMake package (tovancore::tovancore,
# tovancore::plugin, tovancore_add_plugin and the plug-in folder) and a pkg-config file. Both
# packages find their folders relative to where they lie, so an installed tree works under any
# prefix (cmake --install --prefix) and after it is moved.
include(CMakePackageConfigHelpers)

install(TARGETS tovancore tovancore_plugin
  EXPORT tovancoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/tovancore include/tovanplugin include/tovandevkit
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${TOVAN_PUBLIC_PLATFORM_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bravok)

set(TOVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tovancore)
install(EXPORT tovancoreTargets NAMESPACE tovancore:: DESTINATION ${TOVAN_CMAKE_DIR})
configure_package_config_file(cmake/tovancoreConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tovancoreConfig.cmake
  INSTALL_DESTINATION ${TOVAN_CMAKE_DIR}
  PATH_VARS TOVAN_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tovancoreConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/tovancoreConfig.cmake
  ${PROJECT_BINARY_DIR}/tovancoreConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/TovanAddPlugin.cmake
  DESTINATION ${TOVAN_CMAKE_DIR})

# tovancore.pc: the prefix is the folder that holds the .pc file's folder (${pcfiledir}); a folder
# given as an absolute path stays as given.
set(TOVAN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${TOVAN_PC_DIR}")
  set(TOVAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${TOVAN_PC_DIR} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(TOVAN_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
function(tovan_pc_folder variable path)
  if(IS_ABSOLUTE "${path}")
    set(${variable} "${path}" PARENT_SCOPE)
  else()
    set(${variable} "\${prefix}/${path}" PARENT_SCOPE)
  endif()
endfunction()
tovan_pc_folder(TOVAN_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
tovan_pc_folder(TOVAN_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
tovan_pc_folder(TOVAN_PC_PLUGINDIR ${TOVAN_PLUGIN_INSTALL_DIR})
configure_file(cmake/tovancore.pc.in ${PROJECT_BINARY_DIR}/tovancore.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tovancore.pc DESTINATION ${TOVAN_PC_DIR})
