"""Samples and counts arrive as the device made them; what is written reaches the device
unchanged."""

import resource

import numpy as np
import pytest

import tovancore
from conftest import read_to_end, signal_options

# Bounds the waits of a test that must not hang; never a measure of speed.
BOUND = 30.0


@pytest.mark.parametrize("chunk", [1, 37, 100, 250, 5000])
def test_every_sample_of_the_device_arrives_once_in_order(numeric, signal_path, chunk):
    with tovancore.Channel(signal_path, numeric, input_limit=1000) as channel:
        channel.init(signal_options(TotalSamples=2345))
        channel.open()
        samples = read_to_end(channel.input, chunk)
        assert samples.dtype == np.float64
        np.testing.assert_array_equal(samples, np.arange(2345, dtype=np.float64))
        assert channel.input.device_done()


def test_a_read_returns_at_most_what_was_asked_and_keeps_the_rest(numeric, signal_path):
    with tovancore.Channel(signal_path, numeric) as channel:
        channel.init(signal_options(TotalSamples=300))
        channel.open()
        assert channel.input.wait_for_data(300, timeout=BOUND)
        first = channel.input.read(150)
        assert len(first) == 150
        assert channel.input.data_available == 150
        np.testing.assert_array_equal(np.concatenate([first, channel.input.read(150)]),
                                      np.arange(300))


def test_a_write_arrives_at_the_loopback_device_unchanged(numeric, loopback_path):
    rng = np.random.default_rng(3)
    written = rng.standard_normal(10000)
    with tovancore.Channel(loopback_path, numeric, input_limit=20000, output_limit=20000) as channel:
        channel.open()
        assert channel.output.write(written, chunk=512) == len(written)
        assert channel.output.write([1.5, -2.5]) == 2
        back = channel.input.read(len(written) + 2, timeout=BOUND)
        np.testing.assert_array_equal(back, np.concatenate([written, [1.5, -2.5]]))


def test_write_takes_only_what_the_queue_has_room_for(numeric, loopback_path):
    with tovancore.Channel(loopback_path, numeric, input_limit=100, output_limit=100) as channel:
        # Closed: nothing moves, so the output queue fills.
        assert channel.output.write(np.ones(250), chunk=50) == 100
        assert channel.output.space_available == 0
        with pytest.raises(ValueError):
            channel.output.write(np.ones((2, 2)))


def peak_resident_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def test_write_copies_only_what_the_queue_takes(numeric, loopback_path):
    limit = 65536
    big = np.ones(20_000_000)  # 160 MB, far beyond the queue
    with tovancore.Channel(loopback_path, numeric, input_limit=limit, output_limit=limit) as channel:
        # Closed: nothing moves, so only the queue's limit decides.
        before = peak_resident_bytes()
        assert channel.output.write(big) == limit  # one buffer, as large as the queue has room for
        assert channel.output.data_available == limit
        assert channel.output.write(big, chunk=1000) == 0
        channel.output.flush()
        assert channel.output.write(big[::2], chunk=1000) == 66000  # the last buffer passes it
        channel.output.flush()
        assert channel.output.write(np.arange(100000, dtype=np.int32)) == limit
        grown = peak_resident_bytes() - before
    # A copy of the whole array (or its converted half) would be 80 MB at least.
    assert grown < 40 * 1024 * 1024, grown
