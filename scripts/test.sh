#!/usr/bin/env bash
# Builds and runs every test suite, one job after another (see scripts/test-jobs/), and ends with
# the totals over all jobs: tests passed, skipped and failed, the names of the failed tests and
# the jobs that failed. Installs the Debian packages of the jobs it runs when run as root.
# TOVAN_TEST_JOBS="native asan" runs only the jobs named.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

TOVAN_JOB_NAMES=()
declare -A TOVAN_JOB_PACKAGES=()
# tovan_job NAME PACKAGES...: each job file declares itself with the Debian packages it needs and
# defines job_NAME, which builds and runs its suite (with tovan_ctest when it has CTest tests).
tovan_job() {
    local name=$1
    shift
    TOVAN_JOB_NAMES+=("$name")
    TOVAN_JOB_PACKAGES[$name]="$*"
}
for job_file in "$TOVAN_ROOT"/scripts/test-jobs/*.sh; do
    source "$job_file"
done

selected=${TOVAN_TEST_JOBS:-${TOVAN_JOB_NAMES[*]}}
packages=()
for name in $selected; do
    if [ -z "${TOVAN_JOB_PACKAGES[$name]+known}" ]; then
        echo "Unknown job '$name' in TOVAN_TEST_JOBS. The jobs: ${TOVAN_JOB_NAMES[*]}" >&2
        exit 2
    fi
    # shellcheck disable=SC2206
    packages+=(${TOVAN_JOB_PACKAGES[$name]})
done
if [ ${#packages[@]} -gt 0 ]; then
    tovan_require_packages "${packages[@]}" || exit 1
fi

passed=0
skipped=0
failed=0
failed_tests=()
failed_jobs=()
current_job=""
# tovan_ctest BUILD_DIR [ctest arguments...]: runs CTest and adds its figures to the totals. A
# skipped test is listed by CTest among those that did not run, and counted in its "passed".
tovan_ctest() {
    local dir=$1 log
    shift
    log="$dir.ctest.log"
    (cd "$dir" && ctest --output-on-failure --parallel "$TOVAN_JOBS_PARALLEL" "$@") 2>&1 | tee "$log"
    local total failures skips line
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    failures=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
    if [ -z "$total" ]; then
        echo "CTest printed no summary in $dir"
        return 1
    fi
    skips=$(ctest_section "The following tests did not run:" "$log" | grep -c '(Skipped)')
    passed=$((passed + total - failures - skips))
    skipped=$((skipped + skips))
    failed=$((failed + failures))
    while IFS= read -r line; do
        failed_tests+=("$current_job: ${line#"${line%%[![:space:]]*}"}")
    done < <(ctest_section "The following tests FAILED:" "$log")
    [ "$failures" -eq 0 ]
}

# ctest_section HEADING LOG: the lines of the list that follows HEADING in CTest's summary.
ctest_section() {
    awk -v heading="$1" '$0 == heading { inside = 1; next }
                         inside && !/^[[:space:]]+[0-9]+ - / { inside = 0 }
                         inside { print }' "$2"
}

for name in $selected; do
    echo "=== job: $name"
    current_job=$name
    start=$SECONDS
    if "job_$name"; then
        echo "=== job $name passed in $((SECONDS - start)) s"
    else
        echo "=== job $name FAILED in $((SECONDS - start)) s"
        failed_jobs+=("$name")
    fi
done

echo "=== summary"
if [ ${#failed_tests[@]} -gt 0 ]; then
    echo "failed tests:"
    printf '  %s\n' "${failed_tests[@]}"
fi
[ ${#failed_jobs[@]} -eq 0 ] || echo "failed jobs: ${failed_jobs[*]}"
echo "tests: $passed passed, $skipped skipped, $failed failed"
[ ${#failed_jobs[@]} -eq 0 ]
