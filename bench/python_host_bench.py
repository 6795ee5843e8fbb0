"""The Python host's read-to-numpy throughput on the loopback device, beside the C++ host's.

Both hosts run the same loop for the same time, with two blocks written ahead: write one block of
samples, wait for a block to come back, read it (Python: into a numpy array). The runs alternate and the medians are compared.
usage: python3 python_host_bench.py CPP_HOST [--summary_out=FILE]
(PYTHONPATH names the build's package; CPP_HOST is tovan_bench_loopback_host.)
"""

import statistics
import subprocess
import sys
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


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--summary_out=")]
    summary = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--summary_out=")]
    if len(arguments) != 1:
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
    row = (f"| Python host, loopback write and read to numpy, {BUFFER_SAMPLES}-sample buffers "
           f"(baseline: the C++ host) | {python_rate / 1e6:.2f} Msamples/s | "
           f"{cpp_rate / 1e6:.2f} Msamples/s | {ratio:.2f}x | ratio >= {TARGET_RATIO:.2f} | "
           f"{'yes' if met else 'no'} |")
    print(row)
    for path in summary:
        with open(path, "a") as rows:
            rows.write(row + "\n")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
