"""The package drives a device on another machine through the remote device plug-in: tovan-serve,
started by each test on 127.0.0.1 with a port the system chooses, hosts the signal device, and
what arrives through the remote device is what the signal device gives when loaded here."""

import os
import queue
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

import tovancore
from conftest import read_to_end, signal_options

# Bounds the waits of a test that must not hang; never a measure of speed.
BOUND = 30.0
# The remote device's heartbeat in these tests: three silent ones end the link.
# A heartbeat a second: a killed server is noticed within three of them, and a loaded machine
# (a sanitizer build beside other work) does not miss three in a row while the server lives.
HEARTBEAT = 1.0
# Deadlines not under test, generous so that a slow start is not taken for a failure.
GENEROUS = 60

SERVE = os.environ.get("TOVAN_SERVE")
pytestmark = pytest.mark.skipif(
    not SERVE, reason="tovan-serve and the remote device are built only where ZeroMQ is found")


class Server:
    """tovan-serve as a child process: started with its devices, its endpoint read from its
    standard output; stopped (SIGTERM, then SIGKILL) by stop(), every wait bounded."""

    def __init__(self, log_path, *arguments):
        self._log_path = log_path
        self._log = open(log_path, "wb")
        # A sanitizer's runtime preloaded for the interpreter is not the server's: a server built
        # with a sanitizer carries its own.
        environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        self.process = subprocess.Popen(
            [SERVE, "--bind", "tcp://127.0.0.1:*", *arguments], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=self._log, env=environment)
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read_lines, daemon=True)
        self._reader.start()
        self.endpoint = self._line_after("listening on ")

    def _read_lines(self):
        for line in self.process.stdout:
            self._lines.put(line.decode(errors="replace").strip())
        self._lines.put(None)

    def _line_after(self, marker):
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline:
            try:
                line = self._lines.get(timeout=deadline - time.monotonic())
            except queue.Empty:
                break
            if line is None:
                break
            if marker in line:
                return line.split(marker, 1)[1]
        self.stop()
        pytest.fail(f"tovan-serve did not say '{marker}': {self.log()}")

    def log(self):
        """What the server has written to standard error."""
        with open(self._log_path, "rb") as text:
            return text.read().decode(errors="replace")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=BOUND)

    def stop(self):
        """The exit status after SIGTERM (0: a clean stop), or None if it had to be killed."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                self.kill()
                return None
        self._reader.join(timeout=BOUND)
        self.process.stdout.close()
        self._log.close()
        return self.process.returncode


@pytest.fixture
def server(tmp_path):
    started = Server(tmp_path / "tovan-serve.log", "--device", "signal", "--name", "gen1")
    yield started
    started.stop()


@pytest.fixture
def remote_path():
    return tovancore.device_path("remote")


def remote_options(server, **options):
    chosen = {"Url": server.endpoint, "Device": "gen1", "Heartbeat": HEARTBEAT,
              "ConnectTimeout": GENEROUS, "RequestTimeout": GENEROUS}
    chosen.update(options)
    return chosen


def test_the_remote_signal_device_gives_the_samples_and_properties_of_the_local_one(
        numeric, signal_path, remote_path, server):
    options = signal_options(TotalSamples=3000, SampleRate=200000, SampleFormat="int32")
    with tovancore.Channel(signal_path, numeric, input_limit=4096) as local:
        local_properties = local.init(options)
        local.open()
        expected = read_to_end(local.input)

    with tovancore.Channel(remote_path, numeric, input_limit=4096) as remote:
        remote_properties = remote.init(remote_options(server, **options))
        remote.open()
        got = read_to_end(remote.input)
        assert remote.input.device_done()
        remote.close()
        identifiers = [e.identifier for e in remote.events() if e.kind == "message"]

    assert len(expected) == 3000
    np.testing.assert_array_equal(got, expected)
    assert remote_properties == local_properties
    assert "tovan:signal:opened" in identifiers and "tovan:signal:closed" in identifiers
    assert server.stop() == 0, server.log()


def test_an_unknown_device_name_is_the_servers_refusal(numeric, remote_path, server):
    with tovancore.Channel(remote_path, numeric) as remote:
        with pytest.raises(tovancore.Error) as raised:
            remote.init(remote_options(server, Device="no-such-device"))
    assert raised.value.identifier == "tovan:remote:unknownDevice"
    assert "no-such-device" in raised.value.message


def test_a_server_killed_mid_stream_is_an_error_event_and_nothing_hangs(
        numeric, remote_path, server):
    # An endless signal: only the server's end can end it.
    options = signal_options(TotalSamples=0, SampleRate=100000)
    events = []
    with tovancore.Channel(remote_path, numeric, on_event=events.append) as remote:
        remote.init(remote_options(server, **options))
        remote.open()
        first = remote.input.read(500, timeout=BOUND)
        np.testing.assert_array_equal(first, np.arange(len(first)))
        assert len(first) > 0

        server.kill()
        killed = time.monotonic()
        # Reads return what came before the end, then nothing: the input is done once three
        # heartbeats have passed in silence. Ten seconds is far beyond that, and short of a hang.
        while not remote.input.device_done() and time.monotonic() < killed + BOUND:
            remote.input.read(10000, timeout=HEARTBEAT)
        assert remote.input.device_done()
        assert time.monotonic() - killed < 10.0
        read_to_end(remote.input)
        assert len(remote.input.read(1, timeout=BOUND)) == 0
        remote.close()
        remote.term()

    lost = [e for e in events if e.kind == "message" and e.identifier == "tovan:remote:connectionLost"]
    assert len(lost) == 1, events
    assert lost[0].type == "error" and server.endpoint in lost[0].text
