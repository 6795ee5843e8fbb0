"""Channel, Converter and the two streams."""

from __future__ import annotations

import atexit
import collections
import collections.abc
import ctypes
import math
import operator
import os
import threading
import weakref
from typing import Any, Callable, Deque, Dict, Iterator, List, Mapping, Optional, Union

import numpy as np

from . import _discovery, _errors, _frames, _tovancore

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
    if isinstance(value, (bool, np.bool_)):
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
    try:
        seconds = float(value)
    except OverflowError:  # a whole number beyond every float: past any end, or before 0
        seconds = math.inf if value > 0 else -math.inf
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
        # A flag takes "true" or "false", which str() of a bool is not.
        text = ("true" if value else "false") if isinstance(value, (bool, np.bool_)) \
            else str(value)
        texts[_text(name, option)] = _text(text, option)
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


# The contracts a converter's client data may follow: the package reads and writes nothing else.
CONTRACTS = ("numeric", "frames")


# What a module of frame blocks exports (tovandevkit::FRAME_BLOCK_LAYOUT_EXPORT), and the layout
# of block this package reads (tovandevkit::FRAME_BLOCK_LAYOUT).
_FRAME_BLOCK_LAYOUT_EXPORT = "frameBlockLayout"
_FRAME_BLOCK_LAYOUT = 1


def _contract_of(native_path) -> str:
    """The contract a converter module says it follows: it is asked, never judged by its name.
    Called once the native Converter has loaded the module: the look takes a second hold on it,
    given back here, so that the module still ends with its last channel."""
    try:
        module = ctypes.CDLL(os.fsdecode(native_path))
    except OSError:
        return "numeric"
    try:
        layout = getattr(module, _FRAME_BLOCK_LAYOUT_EXPORT, None)
        if layout is None:
            return "numeric"
        layout.restype = ctypes.c_int
        layout.argtypes = []
        given = layout()
    finally:
        _unload(module)
    if given != _FRAME_BLOCK_LAYOUT:
        raise _errors.Error("tovan:python:unknownFrameBlockLayout",
                            f"converter {os.fsdecode(native_path)} gives frame blocks of layout "
                            f"{given}; this package reads layout {_FRAME_BLOCK_LAYOUT}")
    return "frames"


def _unload(module: ctypes.CDLL) -> None:
    """Gives back the hold that ctypes took on a module (ctypes itself never does)."""
    import _ctypes
    release = getattr(_ctypes, "dlclose", None) or getattr(_ctypes, "FreeLibrary", None)
    if release is not None:
        release(module._handle)


class Converter:
    """A converter plug-in, loaded from path. Channels built on it keep it alive.

    contract: what its client data are: "numeric" (a std::vector<double> per buffer, the sample
    numeric converter) or "frames" (a tovandevkit::FrameBlock, the sample frames converter).
    None: "frames" for a module that says it gives frame blocks (it exports frameBlockLayout),
    whatever its file is called, otherwise "numeric". A contract given that the module does not
    follow is refused with ValueError: its data would be read as the other kind.
    """

    def __init__(self, path: PathLike, contract: Optional[str] = None) -> None:
        native_path = _path(path, "path")
        self.path = os.fsdecode(native_path)
        if contract is not None and contract not in CONTRACTS:
            raise ValueError(f"contract must be one of {', '.join(CONTRACTS)} or None, not "
                             f"{contract!r}")
        self._native = _tovancore.Converter(native_path)
        followed = _contract_of(native_path)
        if contract is not None and contract != followed:
            exports = "exports" if followed == "frames" else "does not export"
            raise ValueError(f"converter {self.path} {exports} {_FRAME_BLOCK_LAYOUT_EXPORT}: its "
                             f"data follow the {followed} contract, not the {contract} contract")
        self.contract = followed

    def __repr__(self) -> str:
        return f"tovancore.Converter({self.path!r}, contract={self.contract!r})"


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

    def __init__(self, device: PathLike, converter: Union[Converter, PathLike, None] = None,
                 input_limit: int = DEFAULT_LIMIT, output_limit: int = DEFAULT_LIMIT,
                 on_event: Optional[Callable[[Event], Any]] = None,
                 on_data: Optional[Callable[[_frames.Chunk], Any]] = None) -> None:
        input_limit = _count(input_limit, "input_limit")
        output_limit = _count(output_limit, "output_limit")
        if on_event is not None and not callable(on_event):
            raise TypeError(f"on_event must be callable or None, not {on_event!r}")
        if on_data is not None and not callable(on_data):
            raise TypeError(f"on_data must be callable or None, not {on_data!r}")
        native_device = _path(device, "device")
        device = os.fsdecode(native_device)
        if converter is None:
            converter = Converter(_discovery.converter_path("frames"), "frames")
        elif not isinstance(converter, Converter):
            converter = Converter(converter)
        if on_data is not None and converter.contract != "frames":
            raise ValueError("on_data needs a channel on the frames converter")
        self.device = device
        self.converter = converter
        self.on_event = on_event
        self.on_data = on_data
        self._pending: Deque[Event] = collections.deque()
        self._dispatching = False
        self._callback_error: Optional[BaseException] = None
        self._runner: Optional[_CallbackRunner] = None
        self._native = _tovancore.Channel(native_device, converter._native, input_limit,
                                          output_limit)
        self.input: Any = None
        self.output: Any = None
        if converter.contract == "frames":
            native_input = _tovancore.frames_input(self._native)
            native_output = _tovancore.frames_output(self._native)
            if native_input is not None:
                self.input = FramesInputStream(self, native_input)
            if native_output is not None:
                self.output = FramesOutputStream(self, native_output)
        else:
            native_input = self._native.input_stream()
            native_output = self._native.output_stream()
            if native_input is not None:
                self.input = InputStream(self, native_input)
            if native_output is not None:
                self.output = OutputStream(self, native_output)

    def init(self, options: Optional[Mapping[str, Any]] = None) -> Dict[str, Any]:
        """Passes options (name to value, each made a text; True and False as "true" and
        "false"; None is refused) to the device's init; returns the device's custom properties,
        name to value: texts on the numeric converter; on the frames converter each typed as
        the device's description types the option of that name (int, float, bool; text for
        any other). Raises tovancore.Error after term."""
        texts = _texts(options, "init")
        properties = self._call(self._native.init, texts)
        if self.converter.contract == "frames":
            return _discovery.typed_properties(self.device, properties)
        return properties

    def open(self, options: Optional[Mapping[str, Any]] = None) -> None:
        """Opens the device with options (as init takes them) and starts the streams, and the
        thread of on_data. Raises tovancore.Error after term."""
        texts = _texts(options, "open")
        self._call(self._native.open, texts)
        if self.on_data is not None and self.input is not None and self._native.is_open:
            self._stop_runner()
            self._runner = _CallbackRunner(self)

    def close(self) -> None:
        """Stops the thread of on_data, then closes the streams (ending their waits) and then
        the device; nothing when not open."""
        self._stop_runner()
        self._call(self._native.close, ending=True)

    def term(self) -> None:
        """Stops the streams and terms the device. Afterwards init and open raise tovancore.Error,
        waits answer at once from what is queued, and close and term do nothing."""
        self._stop_runner()
        self._call(self._native.term, ending=True)

    def _stop_runner(self) -> None:
        runner, self._runner = self._runner, None
        if runner is not None:
            runner.stop()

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


class FramesInputStream(_tovancore.FramesReadBase, _Stream):
    """Frames from the device, on the frames converter: (frames, channels) arrays with their
    times. Counts (data_available, limit, wait_for_data) are samples, as the library counts:
    every channel's, a complex channel's two."""

    def __init__(self, channel: Channel, native: Any) -> None:
        _Stream.__init__(self, channel, native)
        # The native read, which makes the Chunk itself, called straight; the common read_chunk
        # goes to it from FramesReadBase without this package's checks.
        self._read_chunk = native.reader()
        self._bind(native, self._channel)

    def wait_for_data(self, count: int, timeout: Optional[float] = None) -> bool:
        """As InputStream.wait_for_data: count is in samples."""
        count = _count(count, "count")
        timeout = _timeout(timeout)
        return self._call(self._native.wait_for_data, count, timeout)

    def _read_chunk_checked(self, frames: Optional[int] = None, timeout: Optional[float] = None,
                            dtype: Any = None) -> _frames.Chunk:
        """read_chunk for any arguments: FramesReadBase.read_chunk, which is read_chunk, takes the
        common read straight to the native read and hands any other here."""
        channel = self._channel()
        if channel is not None and channel.on_data is not None:
            raise _errors.Error("tovan:python:callbackReads",
                                "This channel's input goes to its on_data callback: it cannot "
                                "also be read.")
        if frames is not None and (type(frames) is not int or not 0 <= frames <= _MAX_COUNT):
            frames = _count(frames, "frames")
        if timeout is not None and (type(timeout) is not float or not 0.0 <= timeout):
            timeout = _timeout(timeout)
        wanted = None if dtype is None else _frames._dtype(dtype)
        if channel is not None and (channel.on_event is not None or
                                    channel._callback_error is not None):
            chunk = channel._call(self._read_chunk, frames, timeout)
        else:
            chunk = self._read_chunk(frames, timeout)
        if wanted is not None:
            chunk.samples = _frames._convert(chunk.samples, wanted)
        return chunk

    def read(self, frames: int, timeout: Optional[float] = None, dtype: Any = None) -> np.ndarray:
        """read_chunk(frames, timeout, dtype).samples: a (frames, channels) array."""
        if frames is None:
            raise TypeError("frames must be a whole number of frames, not None")
        return self.read_chunk(frames, timeout, dtype).samples

    def chunks(self, frames: Optional[int] = None, timeout: Optional[float] = None,
               dtype: Any = None) -> Iterator[_frames.Chunk]:
        """Each chunk as it arrives (read_chunk(frames, timeout, dtype)), until one comes
        empty (timeout passed with nothing, close or term) or ends the stream."""
        while True:
            chunk = self.read_chunk(frames, timeout, dtype)
            if len(chunk) > 0 or chunk.gaps:
                yield chunk
            if len(chunk) == 0 or chunk.end:
                return

    def __repr__(self) -> str:
        return f"<tovancore.FramesInputStream limit={self._native.limit}>"


class FramesOutputStream(_Stream):
    """Frames to the device, on the frames converter."""

    @property
    def space_available(self) -> int:
        """Samples that may still be queued."""
        return self._native.space_available

    def wait_for_space(self, count: int, timeout: Optional[float] = None) -> bool:
        """As OutputStream.wait_for_space: count is in samples."""
        count = _count(count, "count")
        timeout = _timeout(timeout)
        return self._call(self._native.wait_for_space, count, timeout)

    def write(self, samples: Any, chunk: Optional[int] = None) -> int:
        """Queues samples: a 1-D array (one channel) or a (frames, channels) array of float32,
        float64, int16, int32 or complex64 (complex128) samples, or anything numpy makes a
        float64 one of. The device's buffers get the array's own element type (complex ones as
        I/Q pairs). Buffers of chunk frames (None: one buffer of at most the room left) are
        queued as far as the queue has room, as OutputStream.write does; only the frames taken
        are copied. Returns the samples accepted (every channel's; two for a complex one)."""
        values, channels, is_complex = _frames._values(samples)
        if chunk is not None:
            chunk = _count(chunk, "chunk")
            if chunk == 0:
                raise ValueError("chunk must be None or a number of frames, 1 or more")
        return self._call(self._native.write, values, channels, is_complex, chunk)

    def __repr__(self) -> str:
        return f"<tovancore.FramesOutputStream limit={self._native.limit}>"


class _CallbackRunner:
    """The thread that hands each chunk of a channel's input to on_data. It holds the channel
    weakly, so that a channel dropped while open still ends; it stops when close or term ends
    its wait, when the channel goes, or when on_data raises (the error is kept for the
    channel's next call)."""

    _live: "weakref.WeakSet[_CallbackRunner]" = weakref.WeakSet()

    def __init__(self, channel: "Channel") -> None:
        self._channel = weakref.ref(channel)
        self._native = channel.input._native
        self._read_chunk = channel.input._read_chunk
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="tovancore on_data", daemon=True)
        _CallbackRunner._live.add(self)
        self._thread.start()

    def _run(self) -> None:
        while not self._stop.is_set():
            try:
                chunk = self._read_chunk(None, _CALLBACK_SLICE_SECONDS)
            except BaseException as error:  # noqa: B902 - the channel's next call raises it
                self._fail(error)
                return
            channel = self._channel()
            if channel is None:
                return
            end = chunk.end
            if len(chunk) > 0 or chunk.gaps or end:
                try:
                    channel.on_data(chunk)
                except BaseException as error:  # noqa: B902 - the channel's next call raises it
                    self._fail(error)
                    return
            if end:
                return
            del channel, chunk
            if not self._native.data_available and not channel_is_open(self._channel):
                return

    def _fail(self, error: BaseException) -> None:
        channel = self._channel()
        if channel is not None and channel._callback_error is None:
            channel._callback_error = error

    def stop(self, timeout: Optional[float] = None) -> None:
        """Ends the thread and waits for it (not when called from it)."""
        self._stop.set()
        if threading.current_thread() is not self._thread:
            self._thread.join(timeout)


def channel_is_open(reference: "weakref.ref[Channel]") -> bool:
    channel = reference()
    return channel is not None and channel._native.is_open


# How long the callback thread waits for a chunk before it looks whether it is to stop.
_CALLBACK_SLICE_SECONDS = 0.1


@atexit.register
def _stop_callbacks() -> None:
    # Runs before the extension's own exit handler (registered earlier): every on_data thread
    # hands out what it has in hand and stops, before the channels are ended.
    for runner in list(_CallbackRunner._live):
        runner.stop(timeout=2.0)
