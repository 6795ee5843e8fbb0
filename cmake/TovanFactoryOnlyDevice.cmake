# tovan_factory_only_device(NAME SAMPLE HEADER CLASS): a module of the sample device target
# SAMPLE's sources, less its own module file, with plugins/common/FactoryOnlyModule.cpp as its
# only export: the factory, making CLASS (declared in HEADER).
function(tovan_factory_only_device name sample header class)
  get_target_property(sources ${sample} SOURCES)
  get_target_property(folder ${sample} SOURCE_DIR)
  list(FILTER sources EXCLUDE REGEX "DeviceModule\\.cpp$")
  list(TRANSFORM sources PREPEND ${folder}/)
  list(GET sources 0 first)
  get_filename_component(sample_folder ${first} DIRECTORY)
  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/plugins/common/FactoryOnlyModule.cpp ${sources})
  target_include_directories(${name} PRIVATE ${sample_folder} ${PROJECT_SOURCE_DIR}/plugins/common)
  target_compile_definitions(${name} PRIVATE FACTORY_ONLY_HEADER="${header}"
    FACTORY_ONLY_DEVICE=${class})
  target_link_libraries(${name} PRIVATE tovancore::plugin Threads::Threads)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  tovan_warnings(${name})
endfunction()
