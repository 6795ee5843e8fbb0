# The suites under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, built with
# clang. The first report of any of them ends its program with an error, so it fails its test.
tovan_job asan "${TOVAN_BASE_PACKAGES[@]}" clang libclang-rt-14-dev socat libnss-wrapper python3 libzmq3-dev cppzmq-dev iproute2 python3-dev python3-numpy python3-pytest pybind11-dev libsoapysdr-dev soapysdr-tools python3-soapysdr sox flac portaudio19-dev jackd2 python3-venv python3-pip python3-setuptools python3-wheel

job_asan() {
    local dir="$TOVAN_ROOT/build/asan"
    local -x ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1"
    ASAN_OPTIONS+=":check_initialization_order=1:strict_init_order=1"
    local -x UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    local -x LSAN_OPTIONS="report_objects=1:suppressions=$TOVAN_ROOT/tests/lsan-glibc.supp"
    CC=clang CXX=clang++ tovan_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPython3_EXECUTABLE="$(tovan_python)" \
        -DTOVAN_SANITIZE=address,undefined &&
        tovan_build "$dir" &&
        tovan_ctest "$dir"
}
