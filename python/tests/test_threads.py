"""Waits on other threads while one thread reads: they look at what the reader keeps without
touching what it frees, and the reader's samples stay whole."""

import threading

import numpy as np

import tovancore
from conftest import signal_options

BOUND = 30.0
TOTAL = 200000
WAITERS = 3


def test_waits_on_other_threads_while_one_thread_reads(numeric, signal_path):
    with tovancore.Channel(signal_path, numeric, input_limit=1000) as channel:
        channel.init(signal_options(TotalSamples=TOTAL))
        channel.open()
        done = threading.Event()
        answers = []
        failures = []

        def wait():
            try:
                counts = 0
                while not done.is_set():
                    for count in (1, 37, 63, 99, 150):
                        channel.input.wait_for_data(count, timeout=0)
                        counts += channel.input.data_available >= 0
                answers.append(counts)
            except BaseException as error:  # noqa: B902 - reported by the main thread
                failures.append(error)

        waiters = [threading.Thread(target=wait) for _ in range(WAITERS)]
        for waiter in waiters:
            waiter.start()
        pieces = []
        try:
            # 37 never meets a buffer of 100: every read keeps a part for the next.
            while True:
                piece = channel.input.read(37, timeout=BOUND)
                if len(piece) == 0:
                    break
                pieces.append(piece)
        finally:
            done.set()
            for waiter in waiters:
                waiter.join(BOUND)
        assert not failures, failures
        assert len(answers) == WAITERS
        np.testing.assert_array_equal(np.concatenate(pieces), np.arange(TOTAL))
