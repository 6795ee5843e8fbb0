# Installs the built project into a fresh prefix, builds this consumer project against it and
# runs its client. Arguments: -DPROJECT_BUILD=... -DCONSUMER_SOURCE=... -DWORK=...
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TovanRunChecked.cmake)
tovan_run_checked(${CMAKE_COMMAND} --install ${PROJECT_BUILD} --prefix ${WORK}/prefix)
tovan_run_checked(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK}/build -DCMAKE_PREFIX_PATH=${WORK}/prefix
    -DCMAKE_BUILD_TYPE=Release)
tovan_run_checked(${CMAKE_COMMAND} --build ${WORK}/build)
tovan_run_checked(${WORK}/build/consumer_client ${WORK}/build/consumer_converter${SUFFIX}
    ${WORK}/build/consumer_device${SUFFIX})
