"""Channel, Converter and the two streams."""

import collections
import os
import weakref

from . import _tovancore

# Counts (samples) each stream queues when no limit is given.
DEFAULT_LIMIT = 1 << 16


class Event(collections.namedtuple("Event", "kind type identifier text name")):
    """An event of the device, copied out of its record on the thread that sent it.

    kind: "message" (type, identifier, text), "property" (name, and its value as text), or
    "custom" (type, and its data as the converter's text).
    """

    __slots__ = ()


class Converter:
    """A converter plug-in, loaded from path (the sample numeric converter). Channels built on it
    keep it alive."""

    def __init__(self, path):
        self.path = os.fspath(path)
        self._native = _tovancore.Converter(self.path)


def _texts(options):
    return {str(name): str(value) for name, value in (options or {}).items()}


class Channel:
    """One device plug-in, driven through init, open, close and term.

    device: the device plug-in's path; converter: a Converter, or the path of one. input_limit
    and output_limit: the queues' sizes in samples (0: synchronous). on_event: called with each
    Event, on the thread that called the package, from within the package's calls; without it
    the events wait for events(). Used as a context manager, the channel is closed and termed
    when the block ends, also when an exception passes. Dropped in any state, it is closed and
    termed by its destructor. One Python thread at a time may call it, except for the waits,
    which any number of threads may be in at once.
    """

    def __init__(self, device, converter, input_limit=DEFAULT_LIMIT, output_limit=DEFAULT_LIMIT,
                 on_event=None):
        if not isinstance(converter, Converter):
            converter = Converter(converter)
        self.converter = converter
        self.on_event = on_event
        self._pending = collections.deque()
        self._native = _tovancore.Channel(os.fspath(device), converter._native, input_limit,
                                          output_limit)
        native_input = self._native.input_stream()
        native_output = self._native.output_stream()
        self.input = InputStream(self, native_input) if native_input is not None else None
        self.output = OutputStream(self, native_output) if native_output is not None else None

    def init(self, options=None):
        """Passes options (name to value, each made a text) to the device's init; returns the
        device's custom properties, name to text."""
        return self._call(self._native.init, _texts(options))

    def open(self, options=None):
        self._call(self._native.open, _texts(options))

    def close(self):
        self._call(self._native.close)

    def term(self):
        self._call(self._native.term)

    @property
    def is_open(self):
        return self._native.is_open

    def events(self):
        """The events that arrived since the last call, oldest first, when no on_event takes
        them."""
        self._collect()
        taken = list(self._pending)
        self._pending.clear()
        return taken

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        try:
            self.close()
        finally:
            self.term()
        return False

    def _collect(self):
        self._pending.extend(Event(*fields) for fields in self._native.drain_events())

    def _dispatch(self):
        if self.on_event is None:
            return
        self._collect()
        while self._pending:
            self.on_event(self._pending.popleft())

    def _call(self, function, *arguments):
        try:
            return function(*arguments)
        finally:
            self._dispatch()


class _Stream:
    # Refers to its channel weakly, only to hand it the events: the native stream keeps the
    # native channel alive, and the Python channel ends as soon as Python drops it.
    def __init__(self, channel, native):
        self._channel = weakref.ref(channel)
        self._native = native

    def _call(self, function, *arguments):
        try:
            return function(*arguments)
        finally:
            channel = self._channel()
            if channel is not None:
                channel._dispatch()

    @property
    def data_available(self):
        """Samples queued."""
        return self._native.data_available

    @property
    def limit(self):
        return self._native.limit

    def device_done(self):
        """The device's answer: will it move no more samples this way?"""
        return self._call(self._native.device_done)

    def flush(self):
        """Releases every queued sample."""
        self._call(self._native.flush)


class InputStream(_Stream):
    """Samples from the device."""

    def wait_for_data(self, count, timeout=None):
        """True as soon as count samples are queued, no more will come (the device is done), or
        the pump has stopped on an error that the next read raises; False when timeout seconds
        (None: no end) pass first or close or term ends the wait. Ctrl-C raises KeyboardInterrupt
        in it. A count above the limit is the limit."""
        return self._call(self._native.wait_for_data, count, timeout)

    def read(self, count, timeout=None):
        """Waits as wait_for_data does, then returns at most count samples as a float64 array
        (fewer when the wait ended otherwise: at the device's end, on timeout or at close). The
        samples of a read that one device buffer meets exactly are that buffer's, not a copy;
        otherwise the buffers' samples are copied into one array, and what a read leaves of a
        buffer is kept for the next."""
        return self._call(self._native.read, count, timeout)


class OutputStream(_Stream):
    """Samples to the device."""

    @property
    def space_available(self):
        """Samples that may still be queued."""
        return self._native.space_available

    def wait_for_space(self, count, timeout=None):
        """True as soon as count samples may be queued, the device takes no more, or the pump
        has stopped on an error that the next write raises; False on timeout (None: no end) or
        when close or term ends the wait. A count above the limit is the limit."""
        return self._call(self._native.wait_for_space, count, timeout)

    def write(self, samples, chunk=None):
        """Queues samples (anything numpy makes a one-dimensional float64 array of), in device
        buffers of chunk samples (None: one buffer). Returns the samples accepted: the queue takes
        buffer after buffer while it has space. The samples are copied."""
        return self._call(self._native.write, samples, chunk)
