"""tovancore for Python: stream samples to and from device plug-ins.

The package speaks the sample numeric converter's contract: samples are float64 numpy arrays,
option and property values are texts. See docs/python.md.
"""

import os as _os

from . import _layout, _tovancore
from ._channel import Channel, Converter, Event, InputStream, OutputStream
from ._errors import Error

#: The version of the library the package was built with, four numbers ("1.0.0.0").
__version__: str = _tovancore.version

__all__ = [
    "__version__",
    "Channel",
    "Converter",
    "Error",
    "Event",
    "InputStream",
    "OutputStream",
    "converter_path",
    "device_path",
    "plugin_dir",
]

_MODULE_SUFFIX = ".dll" if _os.name == "nt" else ".so"


def plugin_dir() -> str:
    """The folder of the plug-ins installed with the package (the sample plug-ins among them)."""
    if _layout.PLUGIN_DIR_IS_RELATIVE:
        here = _os.path.dirname(_os.path.abspath(__file__))
        return _os.path.normpath(_os.path.join(here, _layout.PLUGIN_DIR))
    return _layout.PLUGIN_DIR


def device_path(name: str) -> str:
    """The path of the installed device plug-in ``tovan_NAME_device`` ("signal", "loopback")."""
    return _os.path.join(plugin_dir(), f"tovan_{name}_device{_MODULE_SUFFIX}")


def converter_path(name: str = "numeric") -> str:
    """The path of the installed converter plug-in ``tovan_NAME_converter``."""
    return _os.path.join(plugin_dir(), f"tovan_{name}_converter{_MODULE_SUFFIX}")
