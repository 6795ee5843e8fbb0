# The native build: every suite, warnings on, as a user builds the project.
TOVAN_JOB_NAMES+=(native)
TOVAN_PACKAGES+=(libsndfile1-dev nlohmann-json3-dev)

job_native() {
    local dir="$TOVAN_ROOT/build/native"
    tovan_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        tovan_build "$dir" &&
        tovan_ctest "$dir"
}
