# 32-bit x86 Linux on a 64-bit machine with the host's multilib compiler (Debian: g++-multilib).
# Counts and pointers are then the same size, as in the 32-bit Windows DLL.
#
#   cmake -S . -B build/m32 -G Ninja --toolchain cmake/toolchains/linux-m32.cmake
#
# The programs run on the host itself; the separate package consumer project is not built, since
# it would be configured for the host's own 64-bit target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

find_program(CMAKE_C_COMPILER NAMES gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
foreach(kind C CXX EXE_LINKER SHARED_LINKER MODULE_LINKER)
  set(CMAKE_${kind}_FLAGS_INIT -m32)
endforeach()

# Libraries are looked for in the 32-bit folders (lib32, i386-linux-gnu).
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB32_PATHS TRUE)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB64_PATHS FALSE)

# Debian's GoogleTest libraries are built for the host; this build compiles it from its sources.
set(TOVAN_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from its sources with the project")
