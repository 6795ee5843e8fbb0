"""A channel is destroyed cleanly whenever Python drops it: in every state, with an exception
passing, at interpreter exit, and with its converter dropped first."""

import gc
import os
import subprocess
import sys
import textwrap
import threading
import time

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


def gated_steps(folder):
    steps = folder / "steps"
    return steps.read_text().split() if steps.exists() else []


@pytest.mark.parametrize("opened", [True, False], ids=["open", "closed"])
def test_a_dropped_channel_is_closed_if_open_and_then_termed(numeric, tmp_path, monkeypatch,
                                                              opened):
    monkeypatch.setenv("TOVAN_GATED_DIR", str(tmp_path))
    (tmp_path / "release").write_text("1")  # nothing waits
    channel = tovancore.Channel(os.environ["TOVAN_GATED_CLOSE_DEVICE"], numeric)
    if opened:
        channel.open()
    del channel
    gc.collect()
    assert gated_steps(tmp_path) == (["closing", "terming"] if opened else ["terming"])


def test_dropping_a_channel_gives_the_interpreters_lock_back_while_the_device_closes(
        numeric, tmp_path, monkeypatch):
    # The device's close (and term) waits until another Python thread releases it, which that
    # thread can do only while the drop has given the interpreter's lock back.
    monkeypatch.setenv("TOVAN_GATED_DIR", str(tmp_path))
    holder = [tovancore.Channel(os.environ["TOVAN_GATED_CLOSE_DEVICE"], numeric)]
    holder[0].open()

    def release():
        deadline = time.monotonic() + 90.0
        while time.monotonic() < deadline:
            if gated_steps(tmp_path):
                (tmp_path / "release").write_text("1")
                return
            time.sleep(0.005)

    releaser = threading.Thread(target=release)
    releaser.start()
    holder.clear()  # the channel's last reference
    gc.collect()
    releaser.join(120.0)
    assert gated_steps(tmp_path) == ["closing", "terming"]
    assert not (tmp_path / "timedOut").exists()  # released while the drop went on


def test_after_term_open_and_init_are_refused_and_waits_answer_at_once(numeric, loopback_path):
    channel = tovancore.Channel(loopback_path, numeric, input_limit=10, output_limit=10)
    channel.open()
    channel.output.write([1.0, 2.0])
    assert channel.input.wait_for_data(2, timeout=30.0)
    channel.term()
    for call in (channel.open, channel.init):
        with pytest.raises(tovancore.Error) as raised:
            call()
        assert raised.value.identifier == "tovan:python:termed"
    with pytest.raises(tovancore.Error):
        channel.output.write([3.0])
    assert channel.is_open is False
    assert channel.input.wait_for_data(5) is False  # no end, yet at once
    assert channel.output.wait_for_space(5) is True
    assert len(channel.input.read(5)) == 0
    assert channel.input.device_done() and channel.output.device_done()
    channel.close()
    channel.term()
    assert repr(channel).endswith("termed>")


def test_a_forked_child_cannot_use_the_parents_channel_and_exits_cleanly():
    # The loopback's pumps sleep while nothing moves: the fork finds no thread of the parent inside
    # the allocator (the sanitizers' allocators are not all safe to fork in the midst of).
    status, output = run_python("""
        import os, sys, tovancore
        channel = tovancore.Channel(tovancore.device_path("loopback"), tovancore.converter_path())
        channel.open()
        stream = channel.input
        channel.output.write([1.0, 2.0, 3.0])
        assert list(stream.read(3, timeout=30.0)) == [1.0, 2.0, 3.0]
        pid = os.fork()
        if pid == 0:
            refused = []
            calls = [lambda: channel.input.read(10), channel.close, channel.term, channel.events,
                     lambda: stream.wait_for_data(1), lambda: stream.data_available]
            for call in calls:
                try:
                    call()
                except tovancore.Error as error:
                    refused.append(error.identifier == "tovan:python:forked")
            assert refused == [True] * len(calls), refused
            assert channel.is_open is False
            print("child done", flush=True)
            sys.exit(0)  # the parent's channel is dropped at the child's exit
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, status
        channel.output.write([4.0])
        assert list(stream.read(1, timeout=30.0)) == [4.0]
        print("parent done")
    """)
    assert status == 0, output
    assert "child done" in output and "parent done" in output
