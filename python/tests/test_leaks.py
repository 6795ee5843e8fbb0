"""No leak over 1000 open/read/close cycles, measured in the process's own memory."""

import gc
import os
import tracemalloc

import pytest

import tovancore
from conftest import signal_options

CYCLES = 1000
WARM_UP = 100
# Far above the noise of the allocator, far below what a buffer or thread kept per cycle adds up to.
PYTHON_GROWTH_LIMIT = 256 * 1024
RSS_GROWTH_LIMIT = 16 * 1024 * 1024
# Frames reads of 64 KB buffers: under a second of the signal device at 10 MHz.
FRAMES_READS = 500


@pytest.fixture
def frames_converter():
    return tovancore.Converter(tovancore.converter_path("frames"))


def resident_bytes():
    with open("/proc/self/statm") as statm:
        pages = int(statm.read().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE")


def cycle(signal_path, numeric):
    """A channel's whole life: built, opened, read from, closed, termed and dropped, with the
    events it sent taken."""
    with tovancore.Channel(signal_path, numeric, input_limit=1000, output_limit=1000) as channel:
        channel.init(signal_options())
        channel.open()
        samples = channel.input.read(200, timeout=30.0)
        assert len(samples) == 200
        channel.close()
        channel.events()


def test_open_read_close_cycles_keep_memory_bounded(signal_path, numeric):
    for _ in range(WARM_UP):
        cycle(signal_path, numeric)
    gc.collect()
    tracemalloc.start()
    python_before = tracemalloc.get_traced_memory()[0]
    rss_before = resident_bytes()
    for _ in range(CYCLES):
        cycle(signal_path, numeric)
    gc.collect()
    python_growth = tracemalloc.get_traced_memory()[0] - python_before
    rss_growth = resident_bytes() - rss_before
    tracemalloc.stop()
    assert python_growth < PYTHON_GROWTH_LIMIT, python_growth
    assert rss_growth < RSS_GROWTH_LIMIT, rss_growth


def test_frames_reads_release_every_buffer(frames_converter):
    # 64 KB a buffer: a read that kept its buffer would add up to far more than the bound, also
    # a read whose frames were queued already (pumped) and one that asks the device (synchronous).
    for limit in (0, 1 << 16):
        with tovancore.Channel(tovancore.device_path("signal"), frames_converter,
                               input_limit=limit, output_limit=0) as channel:
            channel.init({"SampleRate": 10000000, "BufferSize": 16384, "SampleFormat": "float32"})
            channel.open()
            for _ in range(WARM_UP):
                assert len(channel.input.read_chunk(16384, timeout=30.0)) == 16384
            gc.collect()
            rss_before = resident_bytes()
            for _ in range(FRAMES_READS):
                chunk = channel.input.read_chunk(16384, timeout=30.0)
                assert len(chunk) == 16384 and not chunk.samples.flags.writeable
            del chunk
            gc.collect()
            assert resident_bytes() - rss_before < RSS_GROWTH_LIMIT, limit
