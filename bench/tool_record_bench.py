"""tovan-stream recording 10 M float32 samples to WAV, beside sigrok-cli doing the same.

Both whole commands are timed from start to exit (process start, plug-in loading and the file
written included), in interleaved rounds, and the medians are compared. Each runs on the same two
processors (the first two this process may use), so that both get alike from a busy machine:

  tovan-stream  the signal device at Pace=fast (no clock), float32 at 1 MHz, into a 32-bit float
                WAV: with the device's default buffers of 100 samples (the target's row), and,
                for reference, with buffers of 65536
  sigrok-cli    its demo device's analog channel A0 (float32) into its WAV output; at its default
                200 kHz the demo device is paced by the clock (50 s for 10 M samples), so it runs
                at 1 GHz, where the clock no longer holds it back, and with one channel, so that
                it writes the same 10 M float32 samples.

The target: tovan-stream with the default buffers takes at most the time sigrok-cli takes (ratio of
times <= 1.0).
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


BUFFER_SIZES = (None, 65536)  # None: the device's default


def tool_command(tool, path, buffer_size):
    command = [tool, "-q", "--device", "signal", "--direction", "in", "--duration", "0",
               "--samples", str(SAMPLES), "--option", "Pace=fast", "--option",
               "SampleFormat=float32", "--option", "SampleRate=1000000", "--record", path]
    if buffer_size is not None:
        command += ["--option", f"BufferSize={buffer_size}"]
    return command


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
    ours = {size: [] for size in BUFFER_SIZES}
    theirs = []
    with tempfile.TemporaryDirectory() as folder:
        tool_file = os.path.join(folder, "tool.wav")
        sigrok_file = os.path.join(folder, "sigrok.wav")
        for _ in range(ROUNDS):
            for size in BUFFER_SIZES:
                ours[size].append(timed(tool_command(tool, tool_file, size), tool_file))
            theirs.append(timed(sigrok_command(sigrok_file), sigrok_file))
    their_time = statistics.median(theirs)
    rows, met = [], True
    for size in BUFFER_SIZES:
        our_time = statistics.median(ours[size])
        ratio = our_time / their_time
        spread = f"{min(ours[size]):.3f}-{max(ours[size]):.3f} s"
        buffers = "its default 100-sample buffers" if size is None else f"{size}-sample buffers"
        if size is None:
            row_met = ratio <= TARGET_RATIO
            met = met and row_met
            target = f"ratio <= {TARGET_RATIO:.2f} | {'yes' if row_met else 'no'}"
        else:
            target = "- | "
        rows.append(f"| tovan-stream recording {SAMPLES // 1_000_000} M float32 samples of the "
                    f"signal device (Pace=fast, {buffers}) to WAV, whole command (baseline: "
                    f"sigrok-cli, demo device A0 at 1 GHz to WAV) | {our_time:.3f} s | "
                    f"{their_time:.3f} s | {ratio:.2f}x | {spread} | {target} |")
    for row in rows:
        print(row)
    for path in summary:
        with open(path, "a") as table:
            table.write("\n".join(rows) + "\n")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
