"""Waits time out, end on close and term, and end on Ctrl-C."""

import _thread
import threading
import time

import numpy as np
import pytest

import tovancore
from conftest import signal_options

BOUND = 30.0


def test_waits_time_out_with_false(numeric, loopback_path):
    with tovancore.Channel(loopback_path, numeric, input_limit=10, output_limit=10) as channel:
        channel.open()
        assert channel.input.wait_for_data(1, timeout=0.05) is False
        assert channel.input.wait_for_data(1, timeout=0) is False
        assert len(channel.input.read(5, timeout=0.05)) == 0
        assert channel.output.wait_for_space(10, timeout=0) is True
        assert channel.output.write(np.ones(10)) == 10
        assert channel.input.wait_for_data(10, timeout=BOUND) is True


def test_a_wait_without_end_ends_when_another_thread_closes_or_terms(numeric, loopback_path):
    for ending in ("close", "term"):
        channel = tovancore.Channel(loopback_path, numeric, input_limit=10, output_limit=10)
        channel.open()
        answers = []
        waiters = [threading.Thread(target=lambda: answers.append(channel.input.wait_for_data(5)))
                   for _ in range(3)]
        for waiter in waiters:
            waiter.start()
        time.sleep(0.1)  # let them begin; the answer is False also for one that begins later
        getattr(channel, ending)()
        for waiter in waiters:
            waiter.join(BOUND)
            assert not waiter.is_alive()
        assert answers == [False, False, False]
        channel.term()


def test_ctrl_c_ends_a_wait_with_keyboard_interrupt(numeric, loopback_path):
    with tovancore.Channel(loopback_path, numeric) as channel:
        channel.open()
        timer = threading.Timer(0.2, _thread.interrupt_main)
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                channel.input.wait_for_data(1)
        finally:
            timer.cancel()
        # The channel is as it was.
        assert channel.output.write([1.0, 2.0]) == 2
        np.testing.assert_array_equal(channel.input.read(2, timeout=BOUND), [1.0, 2.0])


def test_a_wait_is_true_once_the_device_is_done(numeric, signal_path):
    with tovancore.Channel(signal_path, numeric, input_limit=1000) as channel:
        channel.init(signal_options(TotalSamples=50))
        channel.open()
        assert channel.input.wait_for_data(1000, timeout=BOUND)
        assert len(channel.input.read(1000)) == 50
        assert channel.input.wait_for_data(1, timeout=BOUND)  # done: nothing more to come
