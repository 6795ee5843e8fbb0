# The Windows build with mingw-w64 (see cmake/toolchains/mingw-w64-i686.cmake). Included before the
# project's targets are declared.

# The project's own sources take <windows.h> without its rarely used parts and without the min
# and max macros, which would break std::numeric_limits<...>::max().
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)

# Programs and DLLs share one folder: Windows looks for a program's DLLs (and for those of the
# modules it loads) beside the program, not beside the module that needs them.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()

# tovancore.dll, as Windows names libraries; the import library stays libtovancore.dll.a.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# The shared compiler runtime goes beside the programs and is installed with the library. A static
# libgcc would give every DLL its own unwinder, and an exception thrown in one DLL and caught in
# another would end the process; a missing runtime DLL stops a program before main with nothing
# printed.
set(TOVAN_MINGW_RUNTIME_DLLS)
foreach(name libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The compiler prints the bare name when it has no such file. Only one unwinder exists per
  # target: libgcc_s_dw2-1.dll for 32-bit, libgcc_s_seh-1.dll for 64-bit.
  if(IS_ABSOLUTE "${dll}" AND EXISTS "${dll}")
    get_filename_component(dll "${dll}" REALPATH)
    list(APPEND TOVAN_MINGW_RUNTIME_DLLS ${dll})
  elseif(name STREQUAL "libstdc++-6.dll" OR name STREQUAL "libwinpthread-1.dll")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${name}: use the mingw-w64 -posix compiler")
  endif()
endforeach()
file(COPY ${TOVAN_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
install(FILES ${TOVAN_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})

# Boost is header-only and the same for every target, but the host's include folder cannot be
# searched: its C library headers would shadow mingw's. The compiler gets a folder that holds only
# a link to the host's Boost headers.
if(NOT Boost_INCLUDE_DIR)
  find_path(TOVAN_MINGW_BOOST_DIR boost/version.hpp)
  if(TOVAN_MINGW_BOOST_DIR)
    set(Boost_INCLUDE_DIR ${TOVAN_MINGW_BOOST_DIR})
  else()
    find_path(TOVAN_HOST_BOOST_DIR boost/version.hpp NO_CMAKE_FIND_ROOT_PATH)
    if(TOVAN_HOST_BOOST_DIR)
      set(link_dir ${PROJECT_BINARY_DIR}/host-boost)
      file(MAKE_DIRECTORY ${link_dir})
      file(CREATE_LINK ${TOVAN_HOST_BOOST_DIR}/boost ${link_dir}/boost SYMBOLIC)
      set(Boost_INCLUDE_DIR ${link_dir})
    endif()
  endif()
endif()
# The host's Boost CMake package describes the host's build, not this target.
set(Boost_NO_BOOST_CMAKE ON)
