# The 32-bit Linux build (-m32): the same suites with 32-bit pointers beside 32-bit counts.
TOVAN_JOB_NAMES+=(m32)
TOVAN_PACKAGES+=(g++-multilib googletest libcli11-dev nlohmann-json3-dev)

job_m32() {
    local dir="$TOVAN_ROOT/build/m32"
    tovan_configure "$dir" --toolchain "$TOVAN_ROOT/cmake/toolchains/linux-m32.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        tovan_build "$dir" &&
        tovan_ctest "$dir"
}
