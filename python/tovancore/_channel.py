"""Channel, Converter and the two streams."""

from __future__ import annotations

import collections
import collections.abc
import math
import operator
import os
import weakref
from typing import Any, Callable, Deque, Dict, List, Mapping, Optional, Union

import numpy as np

from . import _tovancore

# Counts (samples) each stream queues when no limit is given.
DEFAULT_LIMIT = 1 << 16
# The largest count or limit the library takes.
_MAX_COUNT = (1 << 32) - 1

PathLike = Union[str, "os.PathLike[str]"]


class Event(collections.namedtuple("Event", "kind type identifier text name")):
    """An event of the device, copied out of its record on the thread that sent it.

    kind: "message" (type, identifier, text), "property" (name, and its value as text), or
    "custom" (type, and its data as the converter's text).
    """

    __slots__ = ()


def _count(value: Any, what: str) -> int:
    """value as a count of samples, 0 to 4294967295; ValueError or TypeError naming what."""
    if isinstance(value, bool):
        raise TypeError(f"{what} must be a whole number of samples, not {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be a whole number of samples, not {value!r}") from None
    if not 0 <= number <= _MAX_COUNT:
        raise ValueError(f"{what} must be 0 to {_MAX_COUNT} samples, not {number}")
    return number


def _timeout(value: Any) -> Optional[float]:
    """value as a timeout in seconds (None: no end); NaN and negative ones refused."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"timeout must be None or a number of seconds, not {value!r}")
    seconds = float(value)
    if math.isnan(seconds) or seconds < 0.0:
        raise ValueError(f"timeout must be None or a number of seconds, 0 or more, not {value!r}")
    return seconds


def _texts(options: Optional[Mapping[str, Any]], what: str) -> Dict[str, str]:
    """options as the texts the device takes: names are texts; a value of None is refused."""
    if options is None:
        return {}
    if not isinstance(options, collections.abc.Mapping):
        raise TypeError(f"{what} must be a mapping of names to values, not "
                        f"{type(options).__name__}")
    texts = {}
    for name, value in options.items():
        if not isinstance(name, str):
            raise TypeError(f"{what}: an option's name must be a text, not {name!r}")
        if value is None:
            raise ValueError(f"{what}: option {name!r} has no value (None)")
        option = f"{what}: option {name!r}"
        texts[_text(name, option)] = _text(str(value), option)
    return texts


def _text(text: str, what: str) -> str:
    """text as the library reads it: up to a NUL, in UTF-8; so neither is let through."""
    if "\0" in text:
        raise ValueError(f"{what} has a NUL character, where the library would cut it short")
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        raise ValueError(f"{what} is not a text of UTF-8 ({error.reason})") from None
    return text


def _path(path: Any, what: str) -> bytes:
    """path as the file system's own bytes (os.fsencode, so that a name read from the file
    system as surrogates names that very file); a NUL is refused, as Python's own calls do."""
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError(f"{what} must be a path, not {path!r}")
    if "\0" in path:
        raise ValueError(f"{what} has a NUL character: {path!r}")
    return os.fsencode(path)


def _samples(samples: Any) -> np.ndarray:
    """samples as a one-dimensional numpy array (numbers only); an array is taken as it is."""
    if isinstance(samples, np.ndarray):
        array = samples
    elif isinstance(samples, (str, bytes, bytearray)) or not isinstance(
            samples, collections.abc.Iterable):
        raise TypeError(f"write takes a one-dimensional array of samples, not "
                        f"{type(samples).__name__}")
    else:
        try:
            array = np.asarray(samples, dtype=np.float64)
        except (TypeError, ValueError) as error:
            raise TypeError(f"write takes a one-dimensional array of numbers: {error}") from None
    if array.ndim != 1:
        raise ValueError(f"write takes a one-dimensional array of samples, not {array.ndim} "
                         "dimensions")
    if array.dtype.kind not in "biuf":
        raise TypeError(f"write takes an array of numbers, not of {array.dtype}")
    return array


class Converter:
    """A converter plug-in, loaded from path (the sample numeric converter). Channels built on it
    keep it alive."""

    def __init__(self, path: PathLike) -> None:
        native_path = _path(path, "path")
        self.path = os.fsdecode(native_path)
        self._native = _tovancore.Converter(native_path)

    def __repr__(self) -> str:
        return f"tovancore.Converter({self.path!r})"


class Channel:
    """One device plug-in, driven through init, open, close and term.

    device: the device plug-in's path; converter: a Converter, or the path of one. input_limit
    and output_limit: the queues' sizes in samples (0: synchronous). on_event: called with each
    Event, on the thread that called the package, from within the package's calls; without it
    the events wait for events(). An on_event that raises does not take the call's result: the
    call returns it, and the next call of the channel or its streams raises that error before it
    does anything (close and term first do their work). Used as a context manager, the channel
    is closed and termed when the block ends, also when an exception passes. Dropped in any
    state, it is closed and termed by its destructor. One Python thread at a time may call it,
    except for the waits, which any number of threads may be in at once.
    """

    def __init__(self, device: PathLike, converter: Union[Converter, PathLike],
                 input_limit: int = DEFAULT_LIMIT, output_limit: int = DEFAULT_LIMIT,
                 on_event: Optional[Callable[[Event], Any]] = None) -> None:
        input_limit = _count(input_limit, "input_limit")
        output_limit = _count(output_limit, "output_limit")
        if on_event is not None and not callable(on_event):
            raise TypeError(f"on_event must be callable or None, not {on_event!r}")
        native_device = _path(device, "device")
        device = os.fsdecode(native_device)
        if not isinstance(converter, Converter):
            converter = Converter(converter)
        self.device = device
        self.converter = converter
        self.on_event = on_event
        self._pending: Deque[Event] = collections.deque()
        self._dispatching = False
        self._callback_error: Optional[BaseException] = None
        self._native = _tovancore.Channel(native_device, converter._native, input_limit,
                                          output_limit)
        native_input = self._native.input_stream()
        native_output = self._native.output_stream()
        self.input = InputStream(self, native_input) if native_input is not None else None
        self.output = OutputStream(self, native_output) if native_output is not None else None

    def init(self, options: Optional[Mapping[str, Any]] = None) -> Dict[str, str]:
        """Passes options (name to value, each made a text; None is refused) to the device's init;
        returns the device's custom properties, name to text. Raises tovancore.Error after
        term."""
        texts = _texts(options, "init")
        return self._call(self._native.init, texts)

    def open(self, options: Optional[Mapping[str, Any]] = None) -> None:
        """Opens the device with options (as init takes them) and starts the streams. Raises
        tovancore.Error after term."""
        texts = _texts(options, "open")
        self._call(self._native.open, texts)

    def close(self) -> None:
        """Closes the streams (ending their waits) and then the device; nothing when not open."""
        self._call(self._native.close, ending=True)

    def term(self) -> None:
        """Stops the streams and terms the device. Afterwards init and open raise tovancore.Error,
        waits answer at once from what is queued, and close and term do nothing."""
        self._call(self._native.term, ending=True)

    @property
    def is_open(self) -> bool:
        """Whether open has been called and neither close nor term since."""
        return self._native.is_open

    def events(self) -> List[Event]:
        """The events that arrived since the last call, oldest first, when no on_event takes
        them."""
        self._raise_callback_error()
        self._collect()
        taken = list(self._pending)
        self._pending.clear()
        return taken

    def __enter__(self) -> "Channel":
        return self

    def __exit__(self, *exception: Any) -> bool:
        try:
            self.close()
        finally:
            self.term()
        return False

    def __repr__(self) -> str:
        if self._native.is_termed:
            state = "termed"
        else:
            state = "open" if self._native.is_open else "closed"
        return f"<tovancore.Channel {self.device!r} {state}>"

    def _collect(self) -> None:
        self._pending.extend(Event(*fields) for fields in self._native.drain_events())

    def _dispatch(self) -> None:
        # A call that on_event itself makes adds its events to the queue that the outer dispatch
        # still works through: on_event is never entered again from inside itself.
        if self.on_event is None or self._dispatching:
            return
        self._dispatching = True
        try:
            self._collect()
            while self._pending:
                self.on_event(self._pending.popleft())
                if not self._pending:
                    self._collect()
        except BaseException as error:  # noqa: B902 - kept for the next call, whatever it is
            if self._callback_error is None:
                self._callback_error = error
        finally:
            self._dispatching = False

    def _raise_callback_error(self) -> None:
        error = self._callback_error
        if error is not None:
            self._callback_error = None
            raise error

    def _call(self, function: Callable[..., Any], *arguments: Any, ending: bool = False) -> Any:
        """Runs a native call, then hands the events to on_event. An error of on_event is raised
        before the next call does anything, or after close and term have done theirs."""
        if not ending:
            self._raise_callback_error()
        try:
            return function(*arguments)
        finally:
            self._dispatch()
            if ending:
                self._raise_callback_error()


class _Stream:
    # Refers to its channel weakly, only to hand it the events: the native stream keeps the
    # native channel alive, and the Python channel ends as soon as Python drops it.
    def __init__(self, channel: Channel, native: Any) -> None:
        self._channel = weakref.ref(channel)
        self._native = native

    def _call(self, function: Callable[..., Any], *arguments: Any) -> Any:
        channel = self._channel()
        if channel is None:
            return function(*arguments)
        return channel._call(function, *arguments)

    @property
    def data_available(self) -> int:
        """Samples queued (for the input, with those kept from the last buffer read)."""
        return self._native.data_available

    @property
    def limit(self) -> int:
        """The queue's limit in samples; 0 for a synchronous stream."""
        return self._native.limit

    def device_done(self) -> bool:
        """The device's answer: will it move no more samples this way? True after term."""
        return self._call(self._native.device_done)

    def flush(self) -> None:
        """Releases every queued sample."""
        self._call(self._native.flush)


class InputStream(_Stream):
    """Samples from the device."""

    def wait_for_data(self, count: int, timeout: Optional[float] = None) -> bool:
        """True as soon as count samples are queued, no more will come (the device is done), or
        the pump has stopped on an error that the next read raises; False when timeout seconds
        (None: no end; NaN and negative are refused) pass first or close or term ends the wait.
        Ctrl-C raises KeyboardInterrupt in it. A count above the limit is the limit. After term
        it answers at once from what is queued."""
        count = _count(count, "count")
        timeout = _timeout(timeout)
        return self._call(self._native.wait_for_data, count, timeout)

    def read(self, count: int, timeout: Optional[float] = None) -> np.ndarray:
        """Waits as wait_for_data does, then returns at most count samples as a float64 array
        (fewer when the wait ended otherwise: at the device's end, on timeout or at close). The
        samples of a read that one device buffer meets exactly are that buffer's, not a copy;
        otherwise the buffers' samples are copied into one array, and what a read leaves of a
        buffer is kept for the next."""
        count = _count(count, "count")
        timeout = _timeout(timeout)
        return self._call(self._native.read, count, timeout)

    def __repr__(self) -> str:
        return f"<tovancore.InputStream limit={self._native.limit}>"


class OutputStream(_Stream):
    """Samples to the device."""

    @property
    def space_available(self) -> int:
        """Samples that may still be queued."""
        return self._native.space_available

    def wait_for_space(self, count: int, timeout: Optional[float] = None) -> bool:
        """True as soon as count samples may be queued, the device takes no more, or the pump
        has stopped on an error that the next write raises; False on timeout (None: no end; NaN
        and negative are refused) or when close or term ends the wait. A count above the limit
        is the limit."""
        count = _count(count, "count")
        timeout = _timeout(timeout)
        return self._call(self._native.wait_for_space, count, timeout)

    def write(self, samples: Any, chunk: Optional[int] = None) -> int:
        """Queues samples (a one-dimensional array of numbers, or anything numpy makes one of) in
        device buffers of chunk samples (None: one buffer of at most the room left), as far as
        the queue has room: it takes buffer after buffer while it holds less than its limit.
        Returns the samples accepted; only those are copied. Raises tovancore.Error after
        term."""
        array = _samples(samples)
        if chunk is not None:
            chunk = _count(chunk, "chunk")
            if chunk == 0:
                raise ValueError("chunk must be None or a number of samples, 1 or more")
        return self._call(self._native.write, array, chunk)

    def __repr__(self) -> str:
        return f"<tovancore.OutputStream limit={self._native.limit}>"
