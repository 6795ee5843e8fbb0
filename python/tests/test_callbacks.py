"""on_data: each chunk handed to a callback on a thread of the package, as an audio callback
gets its blocks, none lost; an error of the callback stops the input and reaches the next call."""

import threading
import time

import numpy as np
import pytest

import tovancore

# Bounds the waits of a test that must not hang; never a measure of speed.
BOUND = 120.0


class Collector:
    def __init__(self, fail_at=None):
        self.chunks = []
        self.threads = set()
        self.fail_at = fail_at
        self.done = threading.Event()

    def __call__(self, chunk):
        self.threads.add(threading.get_ident())
        self.chunks.append(chunk)
        if self.fail_at is not None and len(self.chunks) == self.fail_at:
            self.done.set()
            raise KeyError("the callback's own error")
        if chunk.end:
            self.done.set()


def test_a_48_khz_callback_in_10_ms_blocks_gets_every_block(signal_path):
    # Ten seconds of a counter at 48 kHz in blocks of 480 frames, as a sound card hands them out;
    # the test counts blocks and checks every sample, never the time they took.
    rate, block, seconds = 48000, 480, 10
    collector = Collector()
    with tovancore.Channel(signal_path, on_data=collector) as channel:
        channel.init({"SampleRate": rate, "BufferSize": block, "Waveform": "counter",
                      "TotalSamples": rate * seconds, "SampleFormat": "float32"})
        channel.open()
        assert collector.done.wait(BOUND), f"{len(collector.chunks)} blocks arrived"
    chunks = collector.chunks
    assert len(chunks) == rate * seconds // block
    assert all(chunk.samples.shape == (block, 1) for chunk in chunks)
    assert not any(chunk.gaps or chunk.overflow for chunk in chunks)
    samples = np.concatenate([chunk.samples[:, 0] for chunk in chunks])
    np.testing.assert_array_equal(samples, np.arange(rate * seconds, dtype=np.float32))
    times = np.concatenate([chunk.times() for chunk in chunks])
    assert np.all(np.diff(times) > 0)
    assert threading.get_ident() not in collector.threads and len(collector.threads) == 1


def test_an_error_of_the_callback_stops_the_input_and_reaches_the_next_call(signal_path):
    collector = Collector(fail_at=3)
    channel = tovancore.Channel(signal_path, on_data=collector)
    channel.init({"SampleRate": 100000, "BufferSize": 100})
    channel.open()
    assert collector.done.wait(BOUND)
    deadline = time.monotonic() + BOUND
    while channel._callback_error is None and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.2)
    assert len(collector.chunks) == 3  # no chunk after the error
    with pytest.raises(KeyError, match="own error"):
        channel.events()
    channel.events()  # raised once
    channel.close()
    channel.term()


def test_the_error_is_raised_by_close_after_its_work(signal_path):
    collector = Collector(fail_at=1)
    channel = tovancore.Channel(signal_path, on_data=collector)
    channel.open({"SampleRate": 100000, "BufferSize": 100})
    assert collector.done.wait(BOUND)
    time.sleep(0.2)
    with pytest.raises(KeyError):
        channel.close()
    assert not channel.is_open
    channel.term()


def test_a_channel_with_on_data_cannot_be_read_and_needs_the_frames_converter(signal_path,
                                                                               numeric):
    with tovancore.Channel(signal_path, on_data=lambda chunk: None) as channel:
        with pytest.raises(tovancore.Error, match="callbackReads"):
            channel.input.read(10, timeout=0)
    with pytest.raises(ValueError):
        tovancore.Channel(signal_path, numeric, on_data=lambda chunk: None)
    with pytest.raises(TypeError):
        tovancore.Channel(signal_path, on_data=42)


def test_on_data_may_close_its_own_channel(signal_path):
    closed = threading.Event()

    def close_at_once(chunk):
        channel.close()
        closed.set()

    channel = tovancore.Channel(signal_path, on_data=close_at_once)
    channel.open({"SampleRate": 100000, "BufferSize": 100})
    assert closed.wait(BOUND)
    assert not channel.is_open
    channel.term()


def test_the_interpreter_ends_cleanly_with_a_callback_running(signal_path):
    # No close, no term: the exit stops the callback's thread, then ends the channel.
    import subprocess
    import sys
    code = "\n".join([
        "import sys, time, tovancore",
        "seen = []",
        f"channel = tovancore.Channel({signal_path!r}, on_data=seen.append)",
        "channel.open({'SampleRate': 100000, 'BufferSize': 100})",
        "deadline = time.monotonic() + 60",
        "while len(seen) < 5 and time.monotonic() < deadline:",
        "    time.sleep(0.01)",
        "print(len(seen) >= 5)",
    ])
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=BOUND)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "True"
