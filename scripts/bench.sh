#!/usr/bin/env bash
# Builds the benchmarks (Release, TOVAN_BUILD_BENCH=ON, in build/bench), runs every benchmark
# program and prints their summary tables as one, which it also writes to build/bench/summary.md.
# Each figure of the library is measured in the same run as its baseline. Arguments are passed
# to every program (Google Benchmark's flags, e.g. --benchmark_filter=latency). Fails when a
# target is missed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

dir="$TOVAN_ROOT/build/bench"
# The SoapyRemote comparison: SoapySDR, SoapyRemote's server and client module, the DNS-SD
# daemon (and its bus) that SoapySDRServer will not run without, nftables and ip for the
# namespace rows. sigrok-cli: the peer of tovan-stream's recording.
tovan_require_packages "${TOVAN_BASE_PACKAGES[@]}" libbenchmark-dev libreaderwriterqueue-dev libzmq3-dev cppzmq-dev \
    libsoapysdr-dev soapyremote-server soapysdr-module-remote avahi-daemon dbus nftables iproute2 portaudio19-dev jackd2 sigrok-cli || exit 1
tovan_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DTOVAN_BUILD_BENCH=ON \
    -DTOVAN_BUILD_TESTS=OFF -DTOVAN_BUILD_SAMPLES=ON &&
    tovan_build "$dir" || exit 1

rows="$dir/summary.rows"
: >"$rows"
status=0
for program in tovan_bench_pipe tovan_bench_channel tovan_bench_devices tovan_bench_paced \
    tovan_bench_loopback tovan_bench_remote tovan_bench_frames tovan_bench_saturated \
    tovan_bench_soapyremote tovan_bench_audio; do
    [ -x "$dir/bench/$program" ] || { echo "=== $program: not built here"; continue; }
    echo "=== $program"
    "$dir/bench/$program" --summary_out="$rows" "$@" || status=1
done

# tovan-stream recording to WAV beside sigrok-cli, both whole commands.
echo "=== tool_record_bench.py"
"$(tovan_python)" "$TOVAN_ROOT/bench/tool_record_bench.py" "$dir/bin/tovan-stream" \
    --summary_out="$rows" || status=1

# The Python host beside the C++ host: a build with the sample plug-ins and the Python package.
python_dir="$TOVAN_ROOT/build/bench-python"
echo "=== python_host_bench.py"
tovan_require_packages python3-dev python3-numpy pybind11-dev || exit 1
if tovan_configure "$python_dir" -DCMAKE_BUILD_TYPE=Release -DTOVAN_BUILD_BENCH=ON \
    -DTOVAN_BUILD_TESTS=OFF -DPython3_EXECUTABLE="$(tovan_python)" &&
    tovan_build "$python_dir"; then
    PYTHONPATH="$python_dir/python" "$(tovan_python)" "$TOVAN_ROOT/bench/python_host_bench.py" \
        "$python_dir/bench/tovan_bench_loopback_host" "$python_dir/bench/tovan_bench_frames" \
        "$python_dir/bench/bench_frame_source.so" --summary_out="$rows" || status=1
else
    status=1
fi

summary="$dir/summary.md"
{
    echo "| measure | tovancore | peer | ratio | spread | target | met |"
    echo "|---|---|---|---|---|---|---|"
    cat "$rows"
} >"$summary"
echo
cat "$summary"
if [ "$status" -eq 0 ]; then
    echo "every target met"
else
    echo "a target was missed (see the column met)"
fi
exit "$status"
