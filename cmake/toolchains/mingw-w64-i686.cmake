# Cross build for 32-bit x86 Windows with mingw-w64 (Debian: g++-mingw-w64-i686-posix). The -posix
# compiler is required: the win32-thread variant has no std::thread, std::mutex or
# std::condition_variable.
#
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/toolchains/mingw-w64-i686.cmake
#
# The test programs run under Wine when it is installed (CMAKE_CROSSCOMPILING_EMULATOR); Wine must
# have a prefix ready before ctest, since the tests are listed by running the programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TOVAN_MINGW_TRIPLET i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TOVAN_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TOVAN_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TOVAN_MINGW_TRIPLET}-windres)

# Headers and libraries come from the mingw-w64 sysroot only: the host's /usr/include would shadow
# mingw's C library headers. Boost, header-only, is brought in on its own (cmake/TovanWindows.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${TOVAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's GoogleTest is built for the host; the cross build compiles it from its sources.
set(TOVAN_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from its sources with the project")

# A crash must fail its test: without winedbg disabled Wine runs the crash through its debugger
# and the program ends with 0.
find_program(TOVAN_WINE NAMES wine)
if(TOVAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d ${TOVAN_WINE})
endif()
