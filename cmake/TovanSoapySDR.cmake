# SoapySDR for its bridges (tovan_soapy_device over any SoapySDR device, and the SoapySDR module
# that shows tovancore devices to SoapySDR applications; Debian: libsoapysdr-dev). Its package
# answers for the build machine, so it is used only when it links for this target: the 32-bit
# and Windows builds find none and build no bridge. Defines the target tovan_soapysdr when found.
find_package(SoapySDR CONFIG QUIET)
set(TOVAN_HAS_SOAPYSDR OFF)
if(SoapySDR_FOUND AND TARGET SoapySDR)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES SoapySDR)
  check_cxx_source_compiles(
    "#include <SoapySDR/Version.hpp>\nint main() { return SoapySDR::getAPIVersion().empty(); }"
    TOVAN_SOAPYSDR_LINKS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(TOVAN_SOAPYSDR_LINKS)
    set(TOVAN_HAS_SOAPYSDR ON)
    add_library(tovan_soapysdr INTERFACE)
    target_link_libraries(tovan_soapysdr INTERFACE SoapySDR)
    if(NOT SOAPY_SDR_ABI_VERSION)
      set(SOAPY_SDR_ABI_VERSION 0.8)
    endif()
  endif()
endif()
message(STATUS "SoapySDR bridges (tovan_soapy_device, the SoapySDR module): ${TOVAN_HAS_SOAPYSDR}")
