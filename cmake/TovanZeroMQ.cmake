# ZeroMQ for the remote devices (tovan-serve, tovan_remote_device and their tests): libzmq found
# with pkg-config as "libzmq" and the C++ binding's header zmq.hpp (Debian: libzmq3-dev,
# cppzmq-dev). pkg-config answers for the build machine, so the library is used only when it
# links for this target: the 32-bit and Windows builds find none and build no remote parts.
# Defines the target tovan_zeromq when it is found.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TOVAN_LIBZMQ QUIET IMPORTED_TARGET GLOBAL libzmq)
endif()
find_path(TOVAN_CPPZMQ_INCLUDE_DIR zmq.hpp)
set(TOVAN_HAS_ZEROMQ OFF)
if(TOVAN_LIBZMQ_FOUND AND TOVAN_CPPZMQ_INCLUDE_DIR)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES PkgConfig::TOVAN_LIBZMQ)
  set(CMAKE_REQUIRED_INCLUDES ${TOVAN_CPPZMQ_INCLUDE_DIR})
  check_cxx_source_compiles(
    "#include <zmq.hpp>\nint main() { zmq::context_t context; return zmq_has(\"curve\") ? 0 : 1; }"
    TOVAN_ZEROMQ_LINKS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  unset(CMAKE_REQUIRED_INCLUDES)
  if(TOVAN_ZEROMQ_LINKS)
    set(TOVAN_HAS_ZEROMQ ON)
    add_library(tovan_zeromq INTERFACE)
    target_link_libraries(tovan_zeromq INTERFACE PkgConfig::TOVAN_LIBZMQ)
    target_include_directories(tovan_zeromq SYSTEM INTERFACE ${TOVAN_CPPZMQ_INCLUDE_DIR})
  endif()
endif()
message(STATUS "Remote devices over ZeroMQ (tovan-serve, tovan_remote_device): ${TOVAN_HAS_ZEROMQ}")
