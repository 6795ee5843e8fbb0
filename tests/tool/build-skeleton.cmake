# Installs the built project into a fresh prefix, copies the skeleton device out of the tree,
# builds it on its own against the prefix and runs the installed tovan-stream on it.
# Arguments: -DPROJECT_BUILD=... -DSKELETON_SOURCE=... -DWORK=... -DSUFFIX=...
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TovanRunChecked.cmake)
tovan_run_checked(${CMAKE_COMMAND} --install ${PROJECT_BUILD} --prefix ${WORK}/prefix)
file(COPY ${SKELETON_SOURCE}/ DESTINATION ${WORK}/my-device)
tovan_run_checked(${CMAKE_COMMAND} -S ${WORK}/my-device -B ${WORK}/build -DCMAKE_PREFIX_PATH=${WORK}/prefix
    -DCMAKE_BUILD_TYPE=Release)
tovan_run_checked(${CMAKE_COMMAND} --build ${WORK}/build)
tovan_run_checked(${WORK}/prefix/bin/tovan-stream --device ${WORK}/build/tovan_skeleton_device${SUFFIX}
    --samples 256 --option BufferSize=32 --option Interval=0.001)
