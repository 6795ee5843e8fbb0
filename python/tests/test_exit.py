"""The interpreter ends cleanly while other threads are inside the package's waits and reads:
daemon readers, and Ctrl-C while the main thread joins a reader. Each case runs in a child
interpreter whose exit status is checked (an abort is status -6)."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Bounds the child's run; never a measure of speed.
BOUND = 120
RUNS = 3

# Every child ends with an object whose finaliser takes a while during the interpreter's end (a
# module's, as a host's own clean-up may be): the package's threads come back for the
# interpreter's lock then.
SLOW_END = """
    import sys as _sys, time as _time
    class _SlowEnd:
        def __del__(self):
            _time.sleep(0.3)
    _sys.modules["_slow_end"] = _SlowEnd()
"""

DAEMON_WAITER = """
    import threading, tovancore
    channel = tovancore.Channel(tovancore.device_path("loopback"), tovancore.converter_path())
    channel.open()
    started = threading.Event()
    def wait():
        started.set()
        channel.input.wait_for_data(1)  # nothing ever comes
    threading.Thread(target=wait, daemon=True).start()
    started.wait()
    print("exiting", flush=True)
"""

DAEMON_READER = """
    import threading, tovancore
    channel = tovancore.Channel(tovancore.device_path("signal"), tovancore.converter_path(),
                                input_limit=1000)
    channel.init({"Waveform": "counter", "SampleRate": 1000000, "BufferSize": 100})
    channel.open()
    running = threading.Event()
    def read():
        total = 0
        while True:
            total += len(channel.input.read(37))
            if total > 10000:
                running.set()
    threading.Thread(target=read, daemon=True).start()
    running.wait()
    print("exiting", flush=True)
"""


def child_code(code):
    return textwrap.dedent(SLOW_END) + textwrap.dedent(code)


def run_child(code):
    return subprocess.run([sys.executable, "-c", child_code(code)], capture_output=True,
                          text=True, timeout=BOUND, env=dict(os.environ))


@pytest.mark.parametrize("code", [DAEMON_WAITER, DAEMON_READER], ids=["waiting", "reading"])
def test_the_interpreter_exits_cleanly_with_a_daemon_thread_in_the_package(code):
    for _ in range(RUNS):
        done = run_child(code)
        assert done.returncode == 0, done.stdout + done.stderr
        assert "exiting" in done.stdout


def test_ctrl_c_while_the_main_thread_joins_a_reader_ends_with_keyboard_interrupt():
    code = child_code("""
        import threading, tovancore
        channel = tovancore.Channel(tovancore.device_path("loopback"), tovancore.converter_path())
        channel.open()
        reader = threading.Thread(target=lambda: channel.input.read(10), daemon=True)
        reader.start()
        print("joining", flush=True)
        reader.join()
    """)
    for _ in range(RUNS):
        child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, env=dict(os.environ))
        try:
            assert child.stdout.readline().strip() == "joining"
            child.send_signal(signal.SIGINT)
            output, errors = child.communicate(timeout=BOUND)
        finally:
            if child.poll() is None:
                child.kill()
                child.communicate()
        # CPython ends on an uncaught KeyboardInterrupt by the signal itself.
        assert child.returncode == -signal.SIGINT, errors
        assert "KeyboardInterrupt" in errors


def test_a_daemon_recorders_channel_is_closed_at_exit(tmp_path):
    recording = tmp_path / "recording.raw"
    done = run_child(f"""
        import threading, time, numpy, tovancore
        channel = tovancore.Channel(tovancore.device_path("file"), tovancore.converter_path())
        channel.init({{"Path": {str(recording)!r}, "Direction": "out", "Pace": "fast",
                      "SampleFormat": "float64"}})
        channel.open()
        written = threading.Event()
        def record():
            total = 0
            while total < 20000:
                if channel.output.wait_for_space(1000):
                    total += channel.output.write(numpy.ones(1000))
            while channel.output.data_available > 0:
                time.sleep(0.01)
            written.set()  # the device has taken them all
            while True:  # and on, inside the package's waits and writes at exit
                if channel.output.wait_for_space(1000):
                    channel.output.write(numpy.ones(1000))
        threading.Thread(target=record, daemon=True).start()
        written.wait()
        print("exiting", flush=True)
    """)
    assert done.returncode == 0, done.stdout + done.stderr
    # The sidecar is written when close finishes the recording, with the samples it holds.
    with open(tmp_path / "recording.json") as sidecar:
        samples = json.load(sidecar)["samples"]
    assert samples == recording.stat().st_size // 8
    assert samples >= 20000


def test_a_daemon_thread_reads_no_more_once_the_exit_ends_the_channels(tmp_path):
    # The exit ends the channels one after the other, as the only thread in the library: the
    # first (a device whose close waits for the test) holds it there while a daemon thread goes
    # on reading another channel whose frames are queued, which a read takes without giving the
    # interpreter's lock away. That read may not run beside the exit's close and term.
    code = child_code(f"""
        import os, threading, tovancore
        folder = {str(tmp_path)!r}
        gated = tovancore.Channel(os.environ["TOVAN_GATED_CLOSE_DEVICE"],
                                  tovancore.converter_path("numeric"))
        gated.open()
        channel = tovancore.Channel(tovancore.device_path("signal"), input_limit=100000)
        channel.init({{"Waveform": "counter", "SampleRate": 10000000, "BufferSize": 100}})
        channel.open()
        reading = threading.Event()
        def read():
            while True:
                # The device's close has begun, so the exit had begun before this read did.
                after = os.path.exists(os.path.join(folder, "steps"))
                channel.input.read_chunk(10, 1.0)
                reading.set()
                if after:
                    open(os.path.join(folder, "returned"), "w").close()
                    return
        threading.Thread(target=read, daemon=True).start()
        reading.wait()
        print("exiting", flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, TOVAN_GATED_DIR=str(tmp_path)))
    try:
        deadline = time.monotonic() + BOUND
        while not (tmp_path / "steps").exists() and time.monotonic() < deadline:
            time.sleep(0.01)
        assert (tmp_path / "steps").exists()
        # A read that ran would be back within microseconds; one that the exit holds never is.
        time.sleep(1.0)
        read_during_exit = (tmp_path / "returned").exists()
        (tmp_path / "release").write_text("1")
        output, errors = child.communicate(timeout=BOUND)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert not read_during_exit
    assert child.returncode == 0, output + errors
    assert not (tmp_path / "timedOut").exists()
