# The model-based fuzzer of a channel and the fuzzers of the recording readers (libFuzzer, with
# AddressSanitizer and UndefinedBehaviorSanitizer), each run for a bounded time on its committed
# seed corpus as a CTest test, side by side. A model mismatch or a broken reader rule aborts, so it
# fails the test as a crash or a sanitizer report does; the failing input is kept in the build.
tovan_job fuzz "${TOVAN_BASE_PACKAGES[@]}" clang libclang-rt-14-dev

job_fuzz() {
    local dir="$TOVAN_ROOT/build/fuzz"
    local -x ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:quarantine_size_mb=64"
    local -x UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    CC=clang CXX=clang++ tovan_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTOVAN_SANITIZE=address,undefined -DTOVAN_BUILD_FUZZ=ON \
        -DTOVAN_FUZZ_SECONDS="${TOVAN_FUZZ_SECONDS:-60}" \
        -DTOVAN_FUZZ_READER_SECONDS="${TOVAN_FUZZ_READER_SECONDS:-20}" &&
        cmake --build "$dir" --parallel "$TOVAN_JOBS_PARALLEL" --target tovan_fuzzers ||
        return 1
    local status=0
    tovan_ctest "$dir" -L fuzz || status=1
    sed -n 's/^stat::number_of_executed_units: */fuzz executions: /p' \
        "$dir/Testing/Temporary/LastTest.log"
    return $status
}
