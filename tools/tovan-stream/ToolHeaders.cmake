# tovan_tool_headers: the header-only libraries of the tool (and of its tests): CLI11 for the
# command line and nlohmann-json for JSON output (Debian: libcli11-dev, nlohmann-json3-dev).
#
# They are the same for every target. A cross build searches the target's sysroot only, where
# Debian installs neither, and cannot search the host's include folder, whose C library headers
# would shadow the target's: there the compiler gets a folder that links to these two alone.
add_library(tovan_tool_headers INTERFACE)
if(CMAKE_CROSSCOMPILING AND MINGW)
  set(tovan_host_headers ${PROJECT_BINARY_DIR}/host-tool-headers)
  file(MAKE_DIRECTORY ${tovan_host_headers})
  foreach(probe CLI/CLI.hpp nlohmann/json.hpp)
    get_filename_component(folder ${probe} DIRECTORY)
    string(MAKE_C_IDENTIFIER ${folder} key)
    find_path(TOVAN_HOST_${key}_DIR ${probe} NO_CMAKE_FIND_ROOT_PATH)
    if(NOT TOVAN_HOST_${key}_DIR)
      message(FATAL_ERROR "tovan-stream needs ${probe} (Debian: libcli11-dev, nlohmann-json3-dev)")
    endif()
    if(NOT EXISTS ${tovan_host_headers}/${folder})
      file(CREATE_LINK ${TOVAN_HOST_${key}_DIR}/${folder} ${tovan_host_headers}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(tovan_tool_headers SYSTEM INTERFACE ${tovan_host_headers})
else()
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json 3 CONFIG REQUIRED)
  target_link_libraries(tovan_tool_headers INTERFACE CLI11::CLI11 nlohmann_json::nlohmann_json)
endif()
