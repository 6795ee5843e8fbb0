"""tovan-stream recording 10 M float32 samples to WAV, beside sigrok-cli doing the same.

Both whole commands are timed from start to exit (process start, plug-in loading and the file
written included), in interleaved rounds, and the medians are compared. Each runs on the same two
processors (the first two this process may use), so that both get alike from a busy machine:

  tovan-stream  the signal device at Pace=fast (no clock), float32 at 1 MHz, its default buffers
                of 100 samples, into a 32-bit float WAV
  sigrok-cli    its demo device's analog channel A0 (float32) into its WAV output; at its default
                200 kHz the demo device is paced by the clock (50 s for 10 M samples), so it runs
                at 1 GHz, where the clock no longer holds it back, and with one channel, so that
                it writes the same 10 M float32 samples.

The target: tovan-stream takes at most the time sigrok-cli takes (ratio of times <= 1.0).
usage: python3 tool_record_bench.py TOVAN_STREAM [--summary_out=FILE]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SAMPLES = 10_000_000
ROUNDS = 5
TARGET_RATIO = 1.0
PROCESSORS = set(sorted(os.sched_getaffinity(0))[:2])


def tool_command(tool, path):
    return [tool, "-q", "--device", "signal", "--direction", "in", "--duration", "0",
            "--samples", str(SAMPLES), "--option", "Pace=fast", "--option", "SampleFormat=float32",
            "--option", "SampleRate=1000000", "--record", path]


def sigrok_command(path):
    return ["sigrok-cli", "-d", "demo", "--config", "samplerate=1G", "--channels", "A0",
            "--samples", str(SAMPLES), "-O", "wav", "-o", path]


def timed(command, path):
    """Seconds from start to exit of command, which must succeed and leave a file of the samples."""
    if os.path.exists(path):
        os.remove(path)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          preexec_fn=lambda: os.sched_setaffinity(0, PROCESSORS))
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr.strip()}")
    size = os.path.getsize(path)
    if size < SAMPLES * 4:
        raise RuntimeError(f"{command[0]} wrote {size} bytes, fewer than {SAMPLES} float32 samples")
    return seconds


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--summary_out=")]
    summary = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--summary_out=")]
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("sigrok-cli") is None:
        print("sigrok-cli is not installed (Debian sigrok-cli)", file=sys.stderr)
        return 1
    tool = arguments[0]
    ours, theirs = [], []
    with tempfile.TemporaryDirectory() as folder:
        tool_file = os.path.join(folder, "tool.wav")
        sigrok_file = os.path.join(folder, "sigrok.wav")
        for _ in range(ROUNDS):
            ours.append(timed(tool_command(tool, tool_file), tool_file))
            theirs.append(timed(sigrok_command(sigrok_file), sigrok_file))
    our_time = statistics.median(ours)
    their_time = statistics.median(theirs)
    ratio = our_time / their_time
    met = ratio <= TARGET_RATIO
    spread = f"{min(ours):.3f}-{max(ours):.3f} s"
    row = (f"| tovan-stream recording {SAMPLES // 1_000_000} M float32 samples of the signal "
           f"device (Pace=fast) to WAV, whole command (baseline: sigrok-cli, demo device A0 at "
           f"1 GHz to WAV) | {our_time:.3f} s | {their_time:.3f} s | {ratio:.2f}x | {spread} | "
           f"ratio <= {TARGET_RATIO:.2f} | {'yes' if met else 'no'} |")
    print(row)
    for path in summary:
        with open(path, "a") as table:
            table.write(row + "\n")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
