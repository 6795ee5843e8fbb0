# Installs the built project into a fresh prefix and moves the installed tree elsewhere: the
# package must work wherever it lies, whatever prefix it was configured or installed for. Then
# builds the consumer project against it with an older default C++ standard, installs the
# consumer's plug-ins into the package's plug-in folder and runs both of its clients (CMake and
# pkg-config). Arguments: -DPROJECT_BUILD=... -DCONSUMER_SOURCE=... -DWORK=...
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TovanRunChecked.cmake)

# A setting of the built project, read from its cache.
function(project_setting variable name)
  file(STRINGS ${PROJECT_BUILD}/CMakeCache.txt line REGEX "^${name}:[A-Z]+=")
  string(REGEX REPLACE "^[^=]*=" "" value "${line}")
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()
project_setting(libdir CMAKE_INSTALL_LIBDIR)
project_setting(with_samples TOVAN_BUILD_SAMPLES)

tovan_run_checked(${CMAKE_COMMAND} --install ${PROJECT_BUILD} --prefix ${WORK}/installed)
set(prefix ${WORK}/moved/prefix)
file(MAKE_DIRECTORY ${WORK}/moved)
file(RENAME ${WORK}/installed ${prefix})

# pkg-config sees this prefix's tovancore.pc and no other of the machine.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${libdir}/pkgconfig)
tovan_run_checked(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK}/build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_FLAGS=-std=c++14 -DCONSUMER_OLD_DEFAULT_STANDARD=ON
    -DCONSUMER_WITH_SAMPLES=${with_samples})
tovan_run_checked(${CMAKE_COMMAND} --build ${WORK}/build)
tovan_run_checked(${CMAKE_COMMAND} --install ${WORK}/build)
tovan_run_checked(${WORK}/build/consumer_client)
tovan_run_checked(${WORK}/build/consumer_client_pc)
