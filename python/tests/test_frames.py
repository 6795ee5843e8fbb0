"""The typed API on the frames converter: (frames, channels) arrays in the device's own dtype or
the one asked for, chunks with their times, gaps, overflow and end, zero-copy reads, typed writes
that copy only what the queue takes, and the arrays' hold on the device's buffers."""

import copy
import gc
import os
import pickle
import shutil
import threading
import time

import numpy as np
import pytest

import tovancore
from test_samples import peak_resident_bytes

# Bounds the waits of a test that must not hang; never a measure of speed.
BOUND = 30.0

DTYPES = [np.float32, np.float64, np.int16, np.int32, np.complex64, np.complex128]


@pytest.fixture
def frames():
    return tovancore.Converter(tovancore.converter_path("frames"))


@pytest.fixture
def scripted():
    return os.environ["TOVAN_SCRIPTED_FRAMES_DEVICE"]


def loopback(frames, limit=1 << 16, **options):
    channel = tovancore.Channel(tovancore.device_path("loopback"), frames, input_limit=limit,
                                output_limit=limit)
    channel.open(options)
    return channel


def example(dtype, frame_count=100, channels=2):
    values = np.arange(frame_count * channels).reshape(frame_count, channels) - 50
    if np.dtype(dtype).kind == "c":
        return (values + 1j * (values + 0.5)).astype(dtype)
    return values.astype(dtype)


@pytest.mark.parametrize("kind, name", [("frames", "my_frames"),
                                        ("numeric", "tovan_frames_converter")])
def test_a_converter_is_known_by_what_it_exports_not_by_its_name(tmp_path, kind, name):
    original = tovancore.converter_path(kind)
    copy_path = tmp_path / (name + os.path.splitext(original)[1])
    shutil.copyfile(original, copy_path)
    converter = tovancore.Converter(copy_path)
    assert converter.contract == kind
    with tovancore.Channel(tovancore.device_path("loopback"), converter,
                           input_limit=1 << 12, output_limit=1 << 12) as channel:
        channel.open()
        channel.output.write(np.arange(8, dtype=np.float64))
        deadline = time.monotonic() + 30
        taken = []
        while sum(len(each) for each in taken) < 8 and time.monotonic() < deadline:
            taken.append(np.asarray(channel.input.read(8 - sum(len(e) for e in taken),
                                                       timeout=1)).ravel())
        assert np.concatenate(taken).tolist() == list(range(8))


def test_the_frames_converter_is_chosen_by_name_or_by_default(frames):
    assert frames.contract == "frames"
    assert tovancore.Converter(tovancore.converter_path("numeric")).contract == "numeric"
    with tovancore.Channel(tovancore.device_path("loopback")) as channel:
        assert channel.converter.contract == "frames"
        assert isinstance(channel.input, tovancore.FramesInputStream)
        assert isinstance(channel.output, tovancore.FramesOutputStream)
    with pytest.raises(ValueError):
        tovancore.Converter(tovancore.converter_path("numeric"), contract="vectors")


# A contract the module does not follow would have its data read as the other kind (a vector as a
# frame block, or the reverse): garbage shapes, then a crash.
@pytest.mark.parametrize("kind, asked", [("numeric", "frames"), ("frames", "numeric")])
def test_a_contract_the_module_does_not_follow_is_refused(kind, asked):
    with pytest.raises(ValueError) as raised:
        tovancore.Converter(tovancore.converter_path(kind), contract=asked)
    assert "frameBlockLayout" in str(raised.value) and asked in str(raised.value)
    assert tovancore.Converter(tovancore.converter_path(kind), contract=kind).contract == kind


@pytest.mark.parametrize("dtype", DTYPES)
def test_every_dtype_comes_back_as_written_without_a_copy(frames, dtype):
    written = example(dtype)
    with loopback(frames) as channel:
        assert channel.output.write(written) == written.size * (2 if written.dtype.kind == "c"
                                                                else 1)
        chunk = channel.input.read_chunk(timeout=BOUND)
        assert chunk.samples.dtype == np.dtype(dtype)
        np.testing.assert_array_equal(chunk.samples, written)
        # One device buffer in its own dtype: the device's samples, held by the array.
        assert not chunk.samples.flags.writeable
        assert not chunk.samples.flags.owndata
        assert chunk.gaps == [] and not chunk.overflow and not chunk.end


def test_a_one_dimensional_write_is_one_channel(frames):
    with loopback(frames) as channel:
        channel.output.write(np.arange(5, dtype=np.int16))
        samples = channel.input.read(5, timeout=BOUND)
        assert samples.shape == (5, 1)
        np.testing.assert_array_equal(samples[:, 0], np.arange(5))


# (written, dtype asked, expected): libsndfile's rules, as the frames converter converts.
CONVERSIONS = [
    (np.array([16384, -32768, 32767], np.int16), np.float32, [0.5, -1.0, 32767 / 32768]),
    (np.array([0.5, 1.5, -2.0, np.nan], np.float32), np.int16, [16384, 32767, -32768, 0]),
    (np.array([0.5, -1.0], np.float64), np.int32, [1073741824, -2147483647]),
    (np.array([1, -1], np.int16), np.int32, [65536, -65536]),
    (np.array([65537, -1], np.int32), np.int16, [1, -1]),
    (np.array([1e300, 0.25], np.float64), np.float32, [np.inf, 0.25]),
]


@pytest.mark.parametrize("written, dtype, expected", CONVERSIONS)
def test_a_read_converts_to_the_dtype_asked_for(frames, written, dtype, expected):
    with loopback(frames) as channel:
        channel.output.write(written)
        samples = channel.input.read(len(written), timeout=BOUND, dtype=dtype)
        assert samples.dtype == np.dtype(dtype)
        np.testing.assert_array_equal(samples[:, 0], np.array(expected, dtype=dtype))


def test_complex_samples_read_as_pairs_or_as_complex64(frames):
    pairs = np.array([[[16384, -16384]], [[0, 32767]]], np.int16)  # 2 frames, 1 channel, I/Q
    with loopback(frames) as channel:
        channel.output.write(np.array([[0.5 - 0.25j], [1j]], np.complex64))
        channel.output.write(np.array([[0.5 - 0.25j]], np.complex64))
        as_pairs = channel.input.read(1, timeout=BOUND, dtype=np.int16)
        assert as_pairs.shape == (1, 1, 2)
        np.testing.assert_array_equal(as_pairs, [[[16384, -8192]]])
        rest = channel.input.read(2, timeout=BOUND, dtype=np.complex128)
        np.testing.assert_array_equal(rest, [[1j], [0.5 - 0.25j]])
    with loopback(frames) as channel:
        channel.output.write(np.array([1.0, 2.0]))
        with pytest.raises(ValueError, match="not complex"):
            channel.input.read(2, timeout=BOUND, dtype=np.complex64)
        with pytest.raises(TypeError):
            channel.input.read(2, timeout=BOUND, dtype=np.uint8)
    del pairs


def test_a_read_across_buffers_copies_them_in_order_and_keeps_the_rest(frames):
    written = example(np.float32, 300)
    with loopback(frames) as channel:
        assert channel.output.write(written, chunk=100) == 600
        assert channel.input.wait_for_data(600, timeout=BOUND)
        first = channel.input.read(250, timeout=BOUND)
        assert first.flags.writeable  # a copy of three buffers
        assert channel.input.data_available == 100
        rest = channel.input.read(250, timeout=0.2)
        assert not rest.flags.writeable  # what was left of one buffer: a view of it
        np.testing.assert_array_equal(np.concatenate([first, rest]), written)


def test_a_read_stops_where_the_shape_changes(frames):
    with loopback(frames) as channel:
        channel.output.write(example(np.float32, 10, 2))
        channel.output.write(example(np.float32, 10, 1))
        assert channel.input.read(20, timeout=BOUND).shape == (10, 2)
        assert channel.input.read(20, timeout=0.5).shape == (10, 1)


def test_gaps_overflow_clocks_and_the_end_reach_the_chunks(frames, scripted):
    with tovancore.Channel(scripted, frames, input_limit=1000) as channel:
        channel.open()
        first = channel.input.read_chunk(6, timeout=BOUND)
        assert first.samples.shape == (6, 2)
        assert (first.time, first.clock, first.rate) == (1.0, "host_monotonic", 1000.0)
        np.testing.assert_allclose(first.times(), 1.0 + np.array([0, 1, 2, 3, 10, 11]) / 1000)
        assert first.gaps == [tovancore.Gap(4, 6, "device")]
        assert first.overflow and not first.end
        np.testing.assert_array_equal(first.samples[:, 0], [0, 2, 4, 6, 0, 2])
        # The rest of that buffer: it does not begin it, so says no gap, no overflow.
        second = channel.input.read_chunk(10, timeout=BOUND)
        assert second.samples.shape == (2, 2)
        assert second.time == pytest.approx(1.012)
        assert second.gaps == [] and not second.overflow and not second.end
        # Another shape and clock, and the end of the stream.
        third = channel.input.read_chunk(10, timeout=BOUND)
        assert third.samples.shape == (3, 1, 2) and third.samples.dtype == np.int16
        assert (third.time, third.clock) == (2.0, "device")
        assert third.end
        assert channel.input.read_chunk(10, timeout=0.2).frames == 0


def test_the_signal_devices_times_hold_across_reads_of_any_size(frames):
    rate = 48000.0
    with tovancore.Channel(tovancore.device_path("signal"), frames) as channel:
        channel.init({"SampleRate": rate, "BufferSize": 480, "SampleFormat": "float32"})
        channel.open()
        chunks = [channel.input.read_chunk(size, timeout=BOUND)
                  for size in (1000, 1, 479, 480, 333, 2000, 7)]
        now = time.monotonic()
    times = np.concatenate([chunk.times() for chunk in chunks])
    assert len(times) == 1000 + 1 + 479 + 480 + 333 + 2000 + 7
    assert all(chunk.clock == "host_monotonic" and chunk.rate == rate for chunk in chunks)
    assert all(chunk.time == chunk.times()[0] for chunk in chunks)
    assert np.all(np.diff(times) > 0)
    # The device stamps each buffer on one grid: every frame's time lies on it.
    np.testing.assert_allclose(times, times[0] + np.arange(len(times)) / rate, rtol=0, atol=1e-6)
    assert now - BOUND < times[0] <= now  # on the clock of time.monotonic()


def test_chunks_iterates_each_buffer_to_the_end(frames):
    with tovancore.Channel(tovancore.device_path("signal"), frames) as channel:
        channel.init({"SampleRate": 100000, "BufferSize": 480, "TotalSamples": 4800,
                      "Waveform": "counter"})
        channel.open()
        got = list(channel.input.chunks(timeout=BOUND))
    assert [len(chunk) for chunk in got] == [480] * 10
    assert got[-1].end and not any(chunk.end for chunk in got[:-1])
    np.testing.assert_array_equal(np.concatenate([c.samples for c in got])[:, 0], np.arange(4800))


def test_host_queue_gaps_reach_the_chunks(frames):
    # Nothing reads while the loopback device moves 20 buffers into an input queue of 2: it
    # drops what does not fit and marks the gap on the next buffer it delivers.
    with loopback(frames, limit=200, WhenFull="drop", PollInterval=0.0001) as channel:
        sent = 0
        deadline = time.monotonic() + BOUND
        while sent < 20 * 100 and time.monotonic() < deadline:
            sent += channel.output.write(np.ones(100, np.float32), chunk=100)
            channel.output.wait_for_space(100, timeout=1.0)
        assert sent == 2000
        assert channel.output.wait_for_space(200, timeout=BOUND)
        received, gaps = 0, []
        # The buffer written once the queue has room again carries the gap.
        for more in (0, 100):
            sent += channel.output.write(np.ones(more, np.float32))
            while True:
                chunk = channel.input.read_chunk(timeout=0.5)
                if len(chunk) == 0:
                    break
                received += len(chunk)
                gaps += chunk.gaps
    assert gaps, "no gap was marked"
    assert all(gap.origin == "host_queue" and gap.frame == 0 for gap in gaps)
    assert received + sum(gap.lost for gap in gaps) == sent == 2100


def test_arrays_keep_the_device_buffer_past_the_channel(frames):
    channel = loopback(frames)
    channel.output.write(example(np.float32))
    samples = channel.input.read_chunk(timeout=BOUND).samples
    channel.close()
    channel.term()
    del channel
    gc.collect()
    np.testing.assert_array_equal(samples, example(np.float32))
    del samples
    gc.collect()


def test_a_chunk_holds_its_buffer_however_it_is_copied_or_dropped(frames):
    # A read makes the package's Chunk natively: each way of keeping or dropping it and its
    # samples leaves the device's samples whole while any of them is kept.
    written = example(np.float32)
    with loopback(frames) as channel:
        for _ in range(4):
            assert channel.output.write(written) == written.size
        assert channel.input.wait_for_data(4 * written.size, timeout=BOUND)
        chunks = [channel.input.read_chunk(len(written), timeout=BOUND) for _ in range(4)]
    kept_samples = chunks[0].samples
    in_a_cycle = chunks[1]
    in_a_cycle.gaps.append(in_a_cycle)
    copied = copy.copy(chunks[2])
    pickled = pickle.loads(pickle.dumps(chunks[3]))
    del chunks, in_a_cycle
    gc.collect()
    np.testing.assert_array_equal(kept_samples, written)
    assert not kept_samples.flags.writeable
    for chunk in (copied, pickled):
        assert isinstance(chunk, tovancore.Chunk)
        np.testing.assert_array_equal(chunk.samples, written)
        assert (chunk.clock, chunk.rate, chunk.gaps, chunk.overflow, chunk.end) == \
            (copied.clock, copied.rate, [], False, False)
        assert len(chunk.times()) == len(written)
    del kept_samples, copied, pickled
    gc.collect()


@pytest.mark.parametrize("arguments, error, fragment", [
    ({"frames": True}, TypeError, "whole number"),
    ({"frames": -1}, ValueError, "0 to 4294967295"),
    ({"frames": 1.5}, TypeError, "whole number"),
    ({"frames": 2**32}, ValueError, "0 to 4294967295"),
    ({"timeout": -1.0}, ValueError, "0 or more"),
    ({"timeout": float("nan")}, ValueError, "0 or more"),
    ({"timeout": "1"}, TypeError, "number of seconds"),
    ({"dtype": "int8"}, TypeError, "dtype must be"),
    ({"frame": 1}, TypeError, "unexpected keyword"),
])
def test_a_read_refuses_what_is_no_read_before_it_reads(frames, arguments, error, fragment):
    # The common read goes straight to the native read; every other is checked as before, and
    # takes nothing from the queue.
    refused_without_a_read(frames, lambda stream: stream.read_chunk(**arguments), error, fragment)


# What Python refuses of any function, and numpy's bool, which is no more a count than bool is.
@pytest.mark.parametrize("call, error, fragment", [
    (lambda stream: stream.read_chunk(None, frames=3), TypeError, "multiple values"),
    (lambda stream: stream.read_chunk(None, None, timeout=1.0), TypeError, "multiple values"),
    (lambda stream: stream.read_chunk(None, None, None, dtype="int16"), TypeError,
     "multiple values"),
    (lambda stream: stream.read_chunk(np.bool_(True)), TypeError, "whole number"),
    (lambda stream: stream.read(np.bool_(True)), TypeError, "whole number"),
    (lambda stream: stream.wait_for_data(np.bool_(True)), TypeError, "whole number"),
    (lambda stream: stream.read_chunk(timeout=-10**400), ValueError, "timeout"),
], ids=["frames twice", "timeout twice", "dtype twice", "numpy bool", "read numpy bool",
        "wait numpy bool", "timeout below every float"])
def test_a_read_refuses_what_python_refuses(frames, call, error, fragment):
    refused_without_a_read(frames, call, error, fragment)


def refused_without_a_read(frames, call, error, fragment):
    written = example(np.float32)
    with loopback(frames) as channel:
        assert channel.output.write(written) == written.size
        assert channel.input.wait_for_data(written.size, timeout=BOUND)
        with pytest.raises(error, match=fragment):
            call(channel.input)
        assert len(channel.input.read_chunk(timeout=BOUND, frames=len(written))) == len(written)


def test_a_timeout_beyond_every_float_is_no_end(frames):
    # 10**400 seconds is a number of seconds, 0 or more, as inf is; float() of it overflows.
    written = example(np.float32)
    with loopback(frames) as channel:
        assert channel.output.write(written) == written.size
        assert channel.input.wait_for_data(written.size, timeout=10**400)
        assert len(channel.input.read_chunk(len(written), timeout=10**400)) == len(written)


def test_a_read_that_waits_lets_other_threads_run(frames):
    # The read finds nothing queued and waits: only a thread that runs meanwhile can write what
    # it waits for. A read that kept the interpreter's lock would time out with nothing.
    written = example(np.float32)
    with loopback(frames) as channel:
        writer = threading.Timer(0.1, channel.output.write, [written])
        writer.start()
        try:
            chunk = channel.input.read_chunk(len(written), timeout=BOUND)
        finally:
            writer.join(BOUND)
        np.testing.assert_array_equal(chunk.samples, written)


def test_write_takes_only_what_the_queue_has_room_for_and_copies_only_that(frames):
    limit = 65536
    big = np.ones((10_000_000, 2), np.float32)  # 80 MB, far beyond the queue
    with tovancore.Channel(tovancore.device_path("loopback"), frames, input_limit=limit,
                           output_limit=limit) as channel:
        before = peak_resident_bytes()
        assert channel.output.write(big) == limit
        assert channel.output.write(big, chunk=1000) == 0
        channel.output.flush()
        assert channel.output.write(big[::2], chunk=1000) == 66000
        channel.output.flush()
        assert channel.output.write(big[:, :1]) == limit  # not contiguous: the rows taken
        grown = peak_resident_bytes() - before
    # A copy of the whole array (or of its half) would be 40 MB at least.
    assert grown < 30 * 1024 * 1024, grown


@pytest.mark.parametrize("bad, error", [
    (np.ones((2, 2, 2)), ValueError), (np.ones((3, 0)), ValueError),
    (np.ones(3, np.uint8), TypeError), ("text", TypeError), (5, TypeError)])
def test_write_refuses_what_is_no_frames(frames, bad, error):
    with tovancore.Channel(tovancore.device_path("loopback"), frames) as channel:
        with pytest.raises(error):
            channel.output.write(bad)
