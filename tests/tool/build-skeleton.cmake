# Installs the built project into a fresh prefix, copies the skeleton device out of the tree,
# builds it on its own against the prefix and runs the installed tovan-stream on it.
# Arguments: -DPROJECT_BUILD=... -DSKELETON_SOURCE=... -DWORK=... -DSUFFIX=...
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${out}")
  endif()
  message("${out}")
endfunction()
run(${CMAKE_COMMAND} --install ${PROJECT_BUILD} --prefix ${WORK}/prefix)
file(COPY ${SKELETON_SOURCE}/ DESTINATION ${WORK}/my-device)
run(${CMAKE_COMMAND} -S ${WORK}/my-device -B ${WORK}/build -DCMAKE_PREFIX_PATH=${WORK}/prefix
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/prefix/bin/tovan-stream --device ${WORK}/build/tovan_skeleton_device${SUFFIX}
    --samples 256 --option BufferSize=32 --option Interval=0.001)
