"""Events arrive in the order the device sent them, and only on the Python thread."""

import threading

import tovancore
from conftest import signal_options

BOUND = 30.0


def test_events_reach_on_event_in_order_on_the_calling_thread(numeric, signal_path):
    seen = []
    callers = set()

    def on_event(event):
        seen.append(event)
        callers.add(threading.get_ident())

    with tovancore.Channel(signal_path, numeric, on_event=on_event) as channel:
        # A report each second of samples (two here), and one at close.
        channel.init(signal_options(TotalSamples=210000, SampleRate=100000, BufferSize=1000))
        channel.open()
        while len(channel.input.read(1000, timeout=BOUND)) > 0:
            pass
    assert callers == {threading.get_ident()}
    assert seen[0].kind == "message" and seen[0].identifier == "tovan:signal:opened"
    produced = [int(e.text) for e in seen if e.kind == "property" and e.name == "SamplesProduced"]
    assert produced[:2] == [100000, 200000] and produced[-1] == 210000, produced


def test_events_wait_for_events_without_a_handler(numeric, loopback_path):
    channel = tovancore.Channel(loopback_path, numeric)
    channel.open()
    channel.output.write([1.0, 2.0, 3.0])
    channel.input.read(3, timeout=BOUND)
    channel.close()
    events = channel.events()
    assert [(e.kind, e.name or e.identifier) for e in events] == [
        ("message", "tovan:loopback:opened"), ("property", "SamplesLooped"),
        ("message", "tovan:loopback:closed")]
    assert events[1].text == "3"
    assert channel.events() == []
    channel.term()
