# The native build: every suite, warnings on, as a user builds the project.
tovan_job native "${TOVAN_BASE_PACKAGES[@]}" libxml2-utils librsvg2-bin socat python3 libzmq3-dev cppzmq-dev iproute2

job_native() {
    local dir="$TOVAN_ROOT/build/native"
    tovan_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
        tovan_build "$dir" &&
        tovan_ctest "$dir"
}
