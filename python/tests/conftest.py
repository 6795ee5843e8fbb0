"""What every test of the package shares: the sample plug-ins of the build it tests, and a
channel that is always closed and termed."""

import os

import numpy as np
import pytest

import tovancore


@pytest.fixture
def numeric():
    return tovancore.Converter(tovancore.converter_path("numeric"))


@pytest.fixture
def signal_path():
    return tovancore.device_path("signal")


@pytest.fixture
def loopback_path():
    return tovancore.device_path("loopback")


@pytest.fixture
def failing_poll_path():
    """A device whose polled input and output fail at their first poll (the tool tests' fixture)."""
    return os.environ["TOVAN_FAILING_POLL_DEVICE"]


def signal_options(**options):
    """A fast counter: each sample is its index, so what arrives can be checked sample by
    sample."""
    chosen = {"Waveform": "counter", "SampleRate": 1000000, "BufferSize": 100}
    chosen.update(options)
    return chosen


def read_to_end(stream, chunk=1000, timeout=30.0):
    """Every sample the stream gives until a read (bounded by timeout) returns none."""
    pieces = []
    while True:
        piece = stream.read(chunk, timeout=timeout)
        if len(piece) == 0:
            return np.concatenate(pieces) if pieces else np.empty(0)
        pieces.append(piece)
