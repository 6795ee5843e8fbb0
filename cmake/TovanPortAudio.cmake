# PortAudio for the audio device (tovan_audio_device; Debian: portaudio19-dev, with its ALSA and
# JACK host APIs). Its package answers for the build machine, so it is used only when it links
# for this target: the 32-bit and Windows builds find none and build no audio device. Defines the
# target tovan_portaudio when found.
set(TOVAN_HAS_PORTAUDIO OFF)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND NOT WIN32)
  pkg_check_modules(TOVAN_PORTAUDIO_PC QUIET IMPORTED_TARGET portaudio-2.0)
endif()
if(TOVAN_PORTAUDIO_PC_FOUND)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES PkgConfig::TOVAN_PORTAUDIO_PC)
  check_cxx_source_compiles(
    "#include <portaudio.h>\nint main() { return Pa_GetVersion() > 0 ? 0 : 1; }"
    TOVAN_PORTAUDIO_LINKS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(TOVAN_PORTAUDIO_LINKS)
    set(TOVAN_HAS_PORTAUDIO ON)
    add_library(tovan_portaudio INTERFACE)
    target_link_libraries(tovan_portaudio INTERFACE PkgConfig::TOVAN_PORTAUDIO_PC Boost::headers)
  endif()
endif()
message(STATUS "PortAudio audio device (tovan_audio_device): ${TOVAN_HAS_PORTAUDIO}")
