# tovancore_add_plugin(NAME SOURCES source... [INSTALL]): the plug-in module NAME (a device or a
# converter) built from the sources. A MODULE library, loaded at run time and never linked, named
# without the "lib" prefix, whose symbols stay hidden but for the factory that TOVANPLUGIN_EXPORT
# marks; it links tovancore::plugin, the header-only plug-in API, which asks for C++17. INSTALL
# installs it into the package's plug-in folder (TOVANCORE_PLUGIN_INSTALL_DIR, lib/tovancore/plugins
# relative to the install prefix): installed into tovancore's own prefix it lies beside the sample
# plug-ins, in TOVANCORE_PLUGIN_DIR.
#
# Included by the project's own build and by the installed tovancoreConfig.cmake, each of which
# sets TOVANCORE_PLUGIN_INSTALL_DIR first. The folder is kept as a global property, so the function
# works in every directory of the including project, whichever one found the package.
set_property(GLOBAL PROPERTY TOVANCORE_PLUGIN_INSTALL_DIR "${TOVANCORE_PLUGIN_INSTALL_DIR}")

function(tovancore_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "INSTALL" "" "SOURCES")
  if(NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tovancore_add_plugin(${name} ${ARGN}): "
      "expected tovancore_add_plugin(NAME SOURCES source... [INSTALL])")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tovancore::plugin)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_INSTALL)
    get_property(destination GLOBAL PROPERTY TOVANCORE_PLUGIN_INSTALL_DIR)
    install(TARGETS ${name} LIBRARY DESTINATION ${destination})
  endif()
endfunction()
