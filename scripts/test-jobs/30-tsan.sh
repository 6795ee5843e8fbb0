# The suites under ThreadSanitizer, built with g++ (its runtime comes with the compiler). A data
# race, a lock-order inversion or a misuse of a lock ends its program with an error.
tovan_job tsan "${TOVAN_BASE_PACKAGES[@]}" socat libnss-wrapper python3 libzmq3-dev cppzmq-dev iproute2 python3-dev python3-numpy python3-pytest pybind11-dev libsoapysdr-dev soapysdr-tools python3-soapysdr sox flac portaudio19-dev jackd2 python3-venv python3-pip python3-setuptools python3-wheel

job_tsan() {
    local dir="$TOVAN_ROOT/build/tsan"
    local -x TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=1"
    CC=gcc CXX=g++ tovan_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPython3_EXECUTABLE="$(tovan_python)" \
        -DTOVAN_SANITIZE=thread &&
        tovan_build "$dir" &&
        tovan_ctest "$dir"
}
