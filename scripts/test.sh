#!/usr/bin/env bash
# Builds and runs every test suite, one job after another (see scripts/test-jobs/), and ends with
# the count of tests passed and failed over all jobs. Installs the Debian packages it needs when
# run as root. TOVAN_TEST_JOBS="native asan" runs only the jobs named.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

TOVAN_JOB_NAMES=()
TOVAN_PACKAGES=("${TOVAN_BASE_PACKAGES[@]}")
TOVAN_ARCHITECTURES=""
# Each job file adds its name to TOVAN_JOB_NAMES, its packages to TOVAN_PACKAGES, and defines
# job_NAME, which builds and runs its suite with tovan_ctest.
for job_file in "$TOVAN_ROOT"/scripts/test-jobs/*.sh; do
    source "$job_file"
done
selected=${TOVAN_TEST_JOBS:-${TOVAN_JOB_NAMES[*]}}

tovan_require_packages "${TOVAN_PACKAGES[@]}" || exit 1

passed=0
failed=0
failed_jobs=()
# tovan_ctest BUILD_DIR [ctest arguments...]: runs CTest and adds its figures to the totals.
tovan_ctest() {
    local dir=$1 log
    shift
    log="$dir.ctest.log"
    (cd "$dir" && ctest --output-on-failure --parallel "$TOVAN_JOBS_PARALLEL" "$@") 2>&1 | tee "$log"
    local total failures
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    failures=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
    if [ -z "$total" ]; then
        echo "CTest printed no summary in $dir"
        return 1
    fi
    passed=$((passed + total - failures))
    failed=$((failed + failures))
    [ "$failures" -eq 0 ]
}

for name in $selected; do
    echo "=== job: $name"
    start=$SECONDS
    if "job_$name"; then
        echo "=== job $name passed in $((SECONDS - start)) s"
    else
        echo "=== job $name FAILED in $((SECONDS - start)) s"
        failed_jobs+=("$name")
    fi
done

[ ${#failed_jobs[@]} -eq 0 ] || echo "failed jobs: ${failed_jobs[*]}"
if [ ${#failed_jobs[@]} -gt 0 ] && [ "$failed" -eq 0 ]; then
    failed=${#failed_jobs[@]}
fi
echo "tests: $passed passed, $failed failed"
[ ${#failed_jobs[@]} -eq 0 ]
