#!/usr/bin/env bash
# The main job: installs every package the product needs (as root; otherwise prints the one
# apt-get line to run first), builds everything in build/demo (Release) with the Python package
# made for the system's interpreter, installs it into build/demo/prefix, says which optional
# parts were built and which not and why, and runs the installed programs: a short loop through
# the loopback device, then a few seconds both ways with the signal device, ending with the
# summary (arguments are passed on to that run, for example --json); then lists the installed
# plug-ins, records a second of the signal device to a WAV file with a picture of the run,
# replays that recording through the file device, serves the signal device with tovan-serve on
# 127.0.0.1 and records it through the remote device, and runs docs/python.md's examples on the
# installed Python package.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# What each optional part needs beside the base packages (Debian names), and its line in CMake's
# report. The tools are for the commands that the docs show (SoapySDRUtil, socat).
declare -A TOVAN_PART_PACKAGES=(
    [Recordings]="libsndfile1-dev"
    [Remote]="libzmq3-dev cppzmq-dev"
    [SoapySDR]="libsoapysdr-dev"
    [PortAudio]="portaudio19-dev"
    [Python]="python3 python3-dev python3-numpy pybind11-dev"
)
# shellcheck disable=SC2206
tovan_require_packages "${TOVAN_BASE_PACKAGES[@]}" ${TOVAN_PART_PACKAGES[*]} soapysdr-tools

dir="$TOVAN_ROOT/build/demo"
prefix="$dir/prefix"
mkdir -p "$dir"
tovan_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DTOVAN_BUILD_SAMPLES=ON \
    -DPython3_EXECUTABLE="$(tovan_python)"
tovan_build "$dir"
rm -rf "$prefix"
cmake --install "$dir" --prefix "$prefix" >"$dir.install.log"
bin="$prefix/bin"
tool="$bin/tovan-stream"

# The optional parts, as CMake found them: its "...: ON/OFF" lines and the Python package's.
echo "=== the optional parts of this build (CMake's report in $dir.configure.log)"
while IFS= read -r line; do
    line=${line#-- }
    echo "  $line"
    if [[ $line == *": OFF" ]]; then
        for part in "${!TOVAN_PART_PACKAGES[@]}"; do
            if [[ $line == "$part"* ]]; then
                echo "    not built: it needs ${TOVAN_PART_PACKAGES[$part]}"
            fi
        done
    fi
done < <(grep -E '^-- .*: (ON|OFF)$|^-- The Python package' "$dir.configure.log")
echo

echo "=== tovan-stream: what the client writes comes back through the loopback device (1 s)"
"$tool" --device loopback --duration 1
echo
echo "=== tovan-stream: the signal device, input and output, 3 s"
"$tool" --device signal --direction both --duration 3 \
    --option SampleRate=48000 --option BufferSize=480 --option Waveform=sine "$@"
echo
echo "=== tovan-stream --list: the installed plug-ins"
"$tool" --list
echo
echo "=== tovan-stream: 1 s of the signal device recorded to a WAV file, with a picture of the run"
"$tool" --device signal --direction in --duration 1 --option SampleRate=8000 \
    --record "$dir/signal.wav" --plot "$dir/signal.svg" --quiet
echo
echo "=== tovan-stream: the recording replayed through the file device, recorded again as CSV"
"$tool" --device file --option Path="$dir/signal.wav" --option Pace=fast --duration 0 \
    --record "$dir/replay.csv" --quiet
echo

# The server is ended on every way out of the script, and every wait for it is bounded.
server_pid=""
stop_server() {
    [ -n "$server_pid" ] || return 0
    kill -TERM "$server_pid" 2>/dev/null || true
    local waited=0
    while kill -0 "$server_pid" 2>/dev/null && [ $waited -lt 100 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}
trap stop_server EXIT
trap 'stop_server; exit 130' INT
trap 'stop_server; exit 143' TERM

# demo_remote_session: tovan-serve hosts the signal device on a free port of 127.0.0.1, and
# tovan-stream records 2 s of it through the remote device.
demo_remote_session() {
    local log="$dir/serve.log" endpoint="" waited=0
    "$bin/tovan-serve" --device signal --name gen1 --bind 'tcp://127.0.0.1:*' >"$log" 2>&1 &
    server_pid=$!
    while [ -z "$endpoint" ] && [ $waited -lt 300 ] && kill -0 "$server_pid" 2>/dev/null; do
        sleep 0.1
        waited=$((waited + 1))
        endpoint=$(sed -n 's/^tovan-serve: listening on //p' "$log")
    done
    if [ -z "$endpoint" ]; then
        cat "$log"
        echo "tovan-serve did not start listening within 30 s"
        return 1
    fi
    echo "tovan-serve: listening on $endpoint"
    timeout 60 "$tool" --device remote --option Url="$endpoint" --option Device=gen1 \
        --option SampleRate=8000 --direction in --duration 2 --record "$dir/remote.wav"
    stop_server
    echo "the server's log:"
    sed 's/^/  /' "$log"
}

echo "=== tovan-serve and the remote device: the signal device served on 127.0.0.1, 2 s recorded"
if [ -x "$bin/tovan-serve" ]; then
    demo_remote_session
else
    echo "not shown: this build has no tovan-serve (see the optional parts above)"
fi
echo

# demo_python: docs/python.md's examples, each run as written on the installed package.
demo_python() {
    local site=$1 example
    rm -rf "$dir/python-examples"
    mkdir -p "$dir/python-examples"
    awk -v folder="$dir/python-examples" '
        /^```python$/ { inside = 1; count++; next }
        /^```$/ { inside = 0 }
        inside { print > (folder "/example" count ".py") }' "$TOVAN_ROOT/docs/python.md"
    for example in "$dir"/python-examples/example*.py; do
        echo "--- $(basename "$example"), from docs/python.md"
        (cd "$dir/python-examples" &&
            PYTHONPATH="$prefix/$site" timeout 120 "$(tovan_python)" "$example")
    done
}

echo "=== Python: docs/python.md's examples on the installed package"
python_site=$(sed -n 's/^TOVAN_PYTHON_INSTALL_DIR:[A-Z]*=//p' "$dir/CMakeCache.txt")
if [ -n "$python_site" ] && [ -d "$prefix/$python_site/tovancore" ]; then
    demo_python "$python_site"
else
    echo "not shown: this build has no Python package (see the optional parts above)"
fi
echo
echo "The picture of the first recording: $dir/signal.svg"
