"""Events arrive in the order the device sent them, and only on the Python thread."""

import threading

import numpy as np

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


def test_an_on_event_that_raises_loses_no_samples(numeric, signal_path):
    raised = []

    def on_event(event):
        if event.kind == "property" and not raised:
            raised.append(event)
            raise LookupError("from on_event")

    total = 150000  # a report at 100000 samples, during the reads
    pieces = []
    errors = []
    with tovancore.Channel(signal_path, numeric, on_event=on_event) as channel:
        channel.init(signal_options(TotalSamples=total, SampleRate=100000, BufferSize=1000))
        channel.open()
        while True:
            try:
                piece = channel.input.read(700, timeout=BOUND)
            except LookupError as error:  # raised by the call after the one it came in
                errors.append(str(error))
                continue
            if len(piece) == 0:
                break
            pieces.append(piece)
    assert errors == ["from on_event"]
    np.testing.assert_array_equal(np.concatenate(pieces), np.arange(total))


def test_on_event_is_not_entered_again_by_a_call_it_makes(numeric, signal_path):
    depth = [0]
    deepest = [0]
    seen = []
    holder = []

    def on_event(event):
        depth[0] += 1
        deepest[0] = max(deepest[0], depth[0])
        try:
            seen.append(event.identifier or event.name)
            if event.kind == "property" and holder:
                holder.pop().close()  # its own events come after this one returns
        finally:
            depth[0] -= 1

    with tovancore.Channel(signal_path, numeric, on_event=on_event) as channel:
        channel.init(signal_options(TotalSamples=0, SampleRate=100000, BufferSize=1000))
        holder.append(channel)
        channel.open()
        while channel.is_open:
            channel.input.read(1000, timeout=BOUND)
    assert deepest == [1]
    assert seen.index("SamplesProduced") < seen.index("tovan:signal:closed")
