"""A channel is destroyed cleanly whenever Python drops it: in every state, with an exception
passing, at interpreter exit, and with its converter dropped first."""

import gc
import os
import subprocess
import sys
import textwrap

import pytest

import tovancore
from conftest import signal_options

STEPS = ["built", "inited", "open", "reading", "closed", "termed"]


@pytest.mark.parametrize("last_step", STEPS)
def test_dropped_in_every_state(signal_path, last_step):
    channel = tovancore.Channel(signal_path, tovancore.converter_path())  # converter held only here
    for step in STEPS[1:STEPS.index(last_step) + 1]:
        if step == "inited":
            channel.init(signal_options())
        elif step == "open":
            channel.open()
        elif step == "reading":
            channel.input.read(10, timeout=30.0)
        elif step == "closed":
            channel.close()
        elif step == "termed":
            channel.term()
    stream = channel.input
    del channel
    gc.collect()
    assert stream.data_available >= 0  # a stream kept keeps its channel
    del stream
    gc.collect()


def run_python(code):
    """Runs code in a fresh interpreter of the same package; returns its exit status and
    output."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=60, env=dict(os.environ))
    return done.returncode, done.stdout + done.stderr


def test_dropped_while_an_exception_passes_and_at_interpreter_exit():
    status, output = run_python("""
        import tovancore
        def fail():
            channel = tovancore.Channel(tovancore.device_path("signal"), tovancore.converter_path())
            channel.init({"SampleRate": 100000})
            channel.open()
            raise ValueError("passing")
        try:
            fail()
        except ValueError:
            print("caught")
        # Open at exit, with a module-level reference and a stream of it.
        kept = tovancore.Channel(tovancore.device_path("loopback"), tovancore.converter_path())
        kept.open()
        kept.output.write([1.0] * 100)
        stream = kept.input
        print("exiting")
    """)
    assert status == 0, output
    assert "caught" in output and "exiting" in output


def test_an_uncaught_exception_with_an_open_channel_exits_cleanly():
    status, output = run_python("""
        import tovancore
        channel = tovancore.Channel(tovancore.device_path("signal"), tovancore.converter_path())
        channel.open()
        raise SystemExit(3)
    """)
    assert status == 3, output
