"""The typed API of a channel on the frames converter: (frames, channels) arrays in the device's
own dtype, chunks with their times, gaps and overflow, and the callback thread."""

from __future__ import annotations

import collections
import collections.abc
import math
import threading
import weakref
from typing import Any, Callable, Iterator, List, Optional

import numpy as np

from . import _tovancore

#: The dtypes a read converts to and a write takes (besides complex128, a complex float64
#: device's own).
DTYPES = ("float32", "float64", "int16", "int32", "complex64")
_REAL_TYPES = {np.dtype(np.float64), np.dtype(np.float32), np.dtype(np.int32),
               np.dtype(np.int16)}
_COMPLEX_TYPES = {np.dtype(np.complex64): np.dtype(np.float32),
                  np.dtype(np.complex128): np.dtype(np.float64)}
# What an integer is divided by to become a float, and what a float is multiplied by to become
# one (+1.0 is full scale), as the frames converter converts (libsndfile's rules).
_FULL_SCALE = {np.dtype(np.int16): (32768.0, 32767.0),
               np.dtype(np.int32): (2147483648.0, 2147483647.0)}


class Gap(collections.namedtuple("Gap", "frame lost origin")):
    """Samples lost right before frame ``frame`` of a chunk: ``lost`` of them (every channel's
    samples, as the library counts; None when not known), lost by ``origin``: "device",
    "host_queue" (the input queue was full), "network" or "unknown"."""

    __slots__ = ()


class Chunk(_tovancore.ChunkBase):
    """Frames of one shape with what the device said about them.

    samples: (frames, channels) in the device's own dtype or the one asked for (complex integer
    samples, which numpy has no dtype for, as (frames, channels, 2) pairs). time: the first
    frame's time in seconds on ``clock`` ("host_monotonic": the host's monotonic clock, which on
    Linux is time.monotonic()'s; "system": seconds since 1970; "device"), None when the device
    gave none. rate: frames per second (0.0: not known). gaps: a Gap for each gap before a frame
    of the chunk. overflow: the device reported an overflow while it made these frames. end: the
    stream ends with this chunk.
    """

    # The fields (samples, time, clock, rate, gaps, overflow, end, _segments) are ChunkBase's: a
    # read makes a chunk natively, without this __init__. _segments lists (frame, time or NaN,
    # clock, rate) for each device buffer's run of frames; None for a chunk of one run, which
    # time, clock and rate say.
    __slots__ = ()

    def __init__(self, samples: np.ndarray, segments: List[Any], gaps: List[Gap],
                 overflow: bool, end: bool) -> None:
        self.samples = samples
        self._segments = segments
        first = segments[0] if segments else None
        self.time: Optional[float] = None if first is None or first[1] != first[1] else first[1]
        self.clock: str = first[2] if first is not None else "unknown"
        self.rate: float = first[3] if first is not None else 0.0
        self.gaps = gaps
        self.overflow = overflow
        self.end = end

    def __reduce__(self) -> Any:
        return (type(self), (self.samples, self._runs(), self.gaps, self.overflow, self.end))

    def _runs(self) -> List[Any]:
        if self._segments is not None:
            return self._segments
        return [(0, math.nan if self.time is None else self.time, self.clock, self.rate)]

    @property
    def frames(self) -> int:
        """The chunk's frames."""
        return len(self.samples)

    def times(self) -> np.ndarray:
        """The time of every frame, float64 seconds on ``clock`` (as pylsl's pull_chunk gives
        them): each device buffer's frames from its own time at its rate; NaN where the device
        gave no time."""
        times = np.full(len(self.samples), np.nan)
        segments = self._runs()
        bounds = [segment[0] for segment in segments[1:]] + [len(self.samples)]
        for (start, time, _, rate), stop in zip(segments, bounds):
            if rate > 0.0:
                times[start:stop] = time + np.arange(stop - start) / rate
            else:
                times[start] = time
        return times

    def __len__(self) -> int:
        return len(self.samples)

    def __repr__(self) -> str:
        return (f"<tovancore.Chunk {self.samples.shape} {self.samples.dtype} time={self.time} "
                f"clock={self.clock} rate={self.rate} gaps={len(self.gaps)} "
                f"overflow={self.overflow} end={self.end}>")


# Reads make these.
_tovancore.set_chunk_types(Chunk, Gap)


def _dtype(value: Any) -> Optional[np.dtype]:
    if value is None:
        return None
    try:
        dtype = np.dtype(value)
    except TypeError:
        raise TypeError(f"dtype must be one of {', '.join(DTYPES)} or None, not {value!r}") \
            from None
    if dtype not in _REAL_TYPES and dtype not in _COMPLEX_TYPES:
        raise TypeError(f"dtype must be one of {', '.join(DTYPES)} or None, not {dtype}")
    return dtype


def _convert_values(values: np.ndarray, to: np.dtype) -> np.ndarray:
    """Real values of one element type as another, as the frames converter converts them."""
    source = values.dtype
    if source == to:
        return values
    with np.errstate(over="ignore", invalid="ignore"):
        if source.kind == "f" and to.kind == "f":
            return values.astype(to)
        if source.kind == "f":
            scale = _FULL_SCALE[to][1]
            info = np.iinfo(to)
            scaled = np.rint(values.astype(np.float64) * scale)
            scaled = np.nan_to_num(scaled, nan=0.0, posinf=info.max, neginf=info.min)
            return np.clip(scaled, info.min, info.max).astype(to)
        if to.kind == "f":
            return (values.astype(np.float64) / _FULL_SCALE[source][0]).astype(to)
        if to.itemsize > source.itemsize:
            return values.astype(to) << np.array(8 * (to.itemsize - source.itemsize), dtype=to)
        return (values >> (8 * (source.itemsize - to.itemsize))).astype(to)


def _convert(samples: np.ndarray, to: Optional[np.dtype]) -> np.ndarray:
    """A read's samples in dtype to (None: as they are)."""
    if to is None or samples.dtype == to:
        return samples
    if samples.dtype in _COMPLEX_TYPES:
        pairs = samples.view(_COMPLEX_TYPES[samples.dtype]).reshape(samples.shape + (2,))
    elif samples.ndim == 3:
        pairs = samples
    elif to in _COMPLEX_TYPES:
        raise ValueError(f"the device's samples are not complex: they cannot be read as {to}")
    else:
        return _convert_values(samples, to)
    if to in _COMPLEX_TYPES:
        values = np.ascontiguousarray(_convert_values(pairs, _COMPLEX_TYPES[to]))
        return values.view(to).reshape(pairs.shape[:2])
    return _convert_values(pairs, to)


def _frames(value: Any, what: str, maximum: int) -> int:
    import operator
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{what} must be a whole number of frames, not {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be a whole number of frames, not {value!r}") from None
    if not 0 <= number <= maximum:
        raise ValueError(f"{what} must be 0 to {maximum} frames, not {number}")
    return number


def _values(samples: Any):
    """samples as (2-D real array, channels, complex): 1-D is one channel; complex channels are
    pairs of their real type."""
    if isinstance(samples, np.ndarray):
        array = samples
    elif isinstance(samples, (str, bytes, bytearray)) or not isinstance(
            samples, collections.abc.Iterable):
        raise TypeError(f"write takes an array of samples, not {type(samples).__name__}")
    else:
        try:
            array = np.asarray(samples, dtype=np.float64)
        except (TypeError, ValueError) as error:
            raise TypeError(f"write takes an array of numbers: {error}") from None
    if array.ndim == 1:
        array = array[:, np.newaxis]
    if array.ndim != 2:
        raise ValueError(f"write takes a 1-D or a (frames, channels) array, not {array.ndim} "
                         "dimensions")
    if array.shape[1] == 0:
        raise ValueError("write takes at least one channel")
    if array.dtype in _COMPLEX_TYPES:
        channels = array.shape[1]
        real = _COMPLEX_TYPES[array.dtype]
        contiguous = np.ascontiguousarray(array) if not array.flags.c_contiguous else array
        return contiguous.view(real).reshape(array.shape[0], 2 * channels), channels, True
    if array.dtype not in _REAL_TYPES:
        raise TypeError(f"write takes samples of {', '.join(DTYPES)} or complex128, not "
                        f"{array.dtype}")
    return array, array.shape[1], False
