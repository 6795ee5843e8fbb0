# GoogleTest for the test suites: the installed package, or, with TOVAN_GTEST_FROM_SOURCE, built
# from its sources with the project. The cross and 32-bit builds need the latter, since a
# distribution's GoogleTest is built for the host. Either way the targets are GTest::gtest,
# GTest::gtest_main, GTest::gmock and GTest::gmock_main.
option(TOVAN_GTEST_FROM_SOURCE "Build GoogleTest from its sources with the project" OFF)
set(TOVAN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest's sources, for TOVAN_GTEST_FROM_SOURCE")

if(NOT TOVAN_GTEST_FROM_SOURCE)
  find_package(GTest REQUIRED)
  return()
endif()

if(NOT EXISTS ${TOVAN_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${TOVAN_GTEST_SOURCE_DIR}: set TOVAN_GTEST_SOURCE_DIR")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# Static, whatever the rest of the build does: each test program carries its own copy.
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${TOVAN_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
