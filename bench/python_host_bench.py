"""The Python host beside the C++ host, in two measures.

Loopback: the read-to-numpy throughput on the loopback device. Both hosts run the same loop for
the same time, with two blocks written ahead: write one block of samples, wait for a block to
come back, read it (Python: into a numpy array).

Frames: reading 4096-frame float32 chunks of 2 channels through the frames converter from the
frame source of the frames benchmark (a device that always has a chunk), synchronous (the device
makes each chunk inside the read) and pumped (a queue of 4 chunks). The Python host reads each
chunk with read_chunk as a (4096, 2) float32 array, the device's own samples, and looks at its
first sample and its time; the C++ host is tovan_bench_frames' host doing the same.

The runs alternate and the medians are compared.
usage: python3 python_host_bench.py LOOPBACK_HOST [FRAMES_BENCH FRAME_SOURCE] [--summary_out=FILE]
(PYTHONPATH names the build's package; LOOPBACK_HOST is tovan_bench_loopback_host,
FRAMES_BENCH tovan_bench_frames and FRAME_SOURCE its device module bench_frame_source.)
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import tovancore

BUFFER_SAMPLES = 4096
SECONDS = 1.0
REPETITIONS = 5
TARGET_RATIO = 0.5
# Blocks written before the loop, so that the device always has data to move and the loop
# measures the host rather than the device's wake-ups.
AHEAD = 2
# The loopback device's shortest idle wait, for both hosts.
POLL_SECONDS = "0.0001"


def python_host():
    with tovancore.Channel(tovancore.device_path("loopback"), tovancore.converter_path(),
                           input_limit=4 * BUFFER_SAMPLES,
                           output_limit=4 * BUFFER_SAMPLES) as channel:
        channel.open({"PollInterval": POLL_SECONDS})
        block = np.full(BUFFER_SAMPLES, 0.5)
        for _ in range(AHEAD):
            channel.output.write(block)
        samples = 0
        start = time.perf_counter()
        elapsed = 0.0
        while elapsed < SECONDS:
            channel.output.write(block)
            samples += len(channel.input.read(BUFFER_SAMPLES, timeout=1.0))
            elapsed = time.perf_counter() - start
    return samples / elapsed


def cpp_host(program):
    done = subprocess.run([program, tovancore.converter_path(), tovancore.device_path("loopback"),
                           str(SECONDS), str(BUFFER_SAMPLES)],
                          check=True, capture_output=True, text=True)
    return float(done.stdout)


FRAMES = 4096
CHANNELS = 2
# The C++ host's queue in the pumped mode, in chunks, as tovan_bench_frames gives it.
PUMPED_CHUNKS = 4
FRAMES_TARGET_RATIO = 0.9
# tovan_bench_frames' warm-up, and the reads between two looks at the clock.
FRAMES_WARM_UP_SECONDS = 0.1
FRAMES_BATCH = 64


def python_frames_host(frame_source, chunks_queued):
    """Frames per second read as (4096, 2) float32 chunks; chunks_queued 0: synchronous. As
    Google Benchmark does for the C++ host, the reads are warmed up first, and the clock is read
    between batches of reads, not at each."""
    limit = chunks_queued * FRAMES * CHANNELS
    with tovancore.Channel(frame_source, tovancore.converter_path("frames"), input_limit=limit,
                           output_limit=0) as channel:
        channel.open({"Channels": CHANNELS, "Frames": FRAMES})
        read_chunk = channel.input.read_chunk
        batch = range(FRAMES_BATCH)
        for seconds in (FRAMES_WARM_UP_SECONDS, SECONDS):
            frames = 0
            start = time.perf_counter()
            elapsed = 0.0
            while elapsed < seconds:
                for _ in batch:
                    chunk = read_chunk(FRAMES, 1.0)
                    first, stamp = chunk.samples[0, 0], chunk.time
                    frames += len(chunk.samples)
                    del chunk  # freed before the next read, as the C++ host frees it
                elapsed = time.perf_counter() - start
        del first, stamp
    return frames / elapsed


def cpp_frames_host(program, mode):
    """The median frames per second of tovan_bench_frames' host through the frames converter."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "frames.json")
        # Filtered to the one host, the program's own summary misses its peer and fails: only
        # the figures it wrote count here.
        subprocess.run([program, f"--benchmark_filter=^frames/{mode}/frames/",
                        f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       check=False, capture_output=True, text=True)
        with open(out) as results:
            runs = json.load(results)["benchmarks"]
    return [run["items_per_second"] for run in runs if run.get("aggregate_name") == "median"][0]


def frames_rows(program, frame_source):
    rows, met = [], True
    for mode, queued in (("synchronous", 0), ("pumped", PUMPED_CHUNKS)):
        python_rates, cpp_rates = [], []
        for _ in range(REPETITIONS):
            python_rates.append(python_frames_host(frame_source, queued))
            cpp_rates.append(cpp_frames_host(program, mode))
        python_rate = statistics.median(python_rates)
        cpp_rate = statistics.median(cpp_rates)
        ratio = python_rate / cpp_rate
        spread = f"{min(python_rates) / 1e6:.2f}-{max(python_rates) / 1e6:.2f}"
        row_met = ratio >= FRAMES_TARGET_RATIO
        met = met and row_met
        rows.append(f"| Python host reading {FRAMES}-frame float32 chunks of {CHANNELS} channels "
                    f"through the frames converter, {mode} (baseline: the C++ host) | "
                    f"{python_rate / 1e6:.3f} Mframes/s | {cpp_rate / 1e6:.3f} Mframes/s | "
                    f"{ratio:.2f}x | {spread} | ratio >= {FRAMES_TARGET_RATIO:.2f} | "
                    f"{'yes' if row_met else 'no'} |")
    return rows, met


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--summary_out=")]
    summary = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--summary_out=")]
    if len(arguments) not in (1, 3):
        print(__doc__, file=sys.stderr)
        return 2
    python_rates, cpp_rates = [], []
    for _ in range(REPETITIONS):
        python_rates.append(python_host())
        cpp_rates.append(cpp_host(arguments[0]))
    python_rate = statistics.median(python_rates)
    cpp_rate = statistics.median(cpp_rates)
    ratio = python_rate / cpp_rate
    met = ratio >= TARGET_RATIO
    rows = [f"| Python host, loopback write and read to numpy, {BUFFER_SAMPLES}-sample buffers "
            f"(baseline: the C++ host) | {python_rate / 1e6:.2f} Msamples/s | "
            f"{cpp_rate / 1e6:.2f} Msamples/s | {ratio:.2f}x | | ratio >= {TARGET_RATIO:.2f} | "
            f"{'yes' if met else 'no'} |"]
    if len(arguments) == 3:
        frames, frames_met = frames_rows(arguments[1], arguments[2])
        rows += frames
        met = met and frames_met
    for row in rows:
        print(row)
    for path in summary:
        with open(path, "a") as table:
            table.write("\n".join(rows) + "\n")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
