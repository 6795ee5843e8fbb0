# The native build: every suite, warnings on, as a user builds the project.
tovan_job native "${TOVAN_BASE_PACKAGES[@]}" libxml2-utils librsvg2-bin socat libnss-wrapper python3 libzmq3-dev cppzmq-dev iproute2 python3-dev python3-numpy python3-pytest pybind11-dev libsoapysdr-dev soapysdr-tools python3-soapysdr sox flac portaudio19-dev jackd2 python3-venv python3-pip python3-setuptools python3-wheel

job_native() {
    local dir="$TOVAN_ROOT/build/native"
    tovan_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPython3_EXECUTABLE="$(tovan_python)" &&
        tovan_build "$dir" &&
        tovan_ctest "$dir"
}
