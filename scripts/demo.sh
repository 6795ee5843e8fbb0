#!/usr/bin/env bash
# The main job: installs what is missing, builds everything in build/demo (Release), installs it
# into build/demo/prefix, and runs the installed tovan-stream on the sample plug-ins: a short
# loop through the loopback device, then a few seconds both ways with the signal device, ending
# with the summary (arguments are passed on to that run, for example --json); then lists the
# installed plug-ins, records a second of the signal device to a WAV file with a picture of the
# run, and replays that recording through the file device.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
tovan_require_packages "${TOVAN_BASE_PACKAGES[@]}"

dir="$TOVAN_ROOT/build/demo"
mkdir -p "$dir"
tovan_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DTOVAN_BUILD_SAMPLES=ON
tovan_build "$dir"
cmake --install "$dir" --prefix "$dir/prefix" >"$dir.install.log"
tool="$dir/prefix/bin/tovan-stream"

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
echo "The picture of the first run: $dir/signal.svg"
