"""tovancore for Python: stream samples to and from device plug-ins.

On the sample frames converter (the default) samples are (frames, channels) numpy arrays in the
device's own dtype, read as chunks with their times, and properties are typed; on the sample
numeric converter samples are one-dimensional float64 arrays and properties texts, as before.
See docs/python.md.
"""

from . import _tovancore
from ._channel import (Channel, Converter, Event, FramesInputStream, FramesOutputStream,
                       InputStream, OutputStream)
from ._discovery import (Device, converter_path, describe, device_path, devices, plugin_dir,
                         search_folders)
from ._errors import Error
from ._frames import Chunk, Gap

#: The version of the library the package was built with, four numbers ("1.0.0.0").
__version__: str = _tovancore.version

__all__ = [
    "__version__",
    "Channel",
    "Chunk",
    "Converter",
    "Device",
    "Error",
    "Event",
    "FramesInputStream",
    "FramesOutputStream",
    "Gap",
    "InputStream",
    "OutputStream",
    "converter_path",
    "describe",
    "device_path",
    "devices",
    "plugin_dir",
    "search_folders",
]
