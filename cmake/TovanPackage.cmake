# cmake --install: the library, its headers, the CMake package (tovancore::tovancore and
# tovancore::plugin) and a pkg-config file.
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
  INSTALL_DESTINATION ${TOVAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tovancoreConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/tovancoreConfig.cmake
  ${PROJECT_BINARY_DIR}/tovancoreConfigVersion.cmake
  DESTINATION ${TOVAN_CMAKE_DIR})

configure_file(cmake/tovancore.pc.in ${PROJECT_BINARY_DIR}/tovancore.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tovancore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
