"""Where the plug-ins lie, what the device modules say about themselves, and the properties of
init typed by what they say."""

from __future__ import annotations

import collections
import functools
import json
import os
from typing import Any, Dict, List, Optional, Sequence

from . import _layout, _tovancore
from ._errors import Error

_MODULE_SUFFIX = ".dll" if os.name == "nt" else ".so"
# The description contract this package reads (tovandevkit/DeviceDescription.hpp).
_DESCRIPTION_CONTRACT = 1


def plugin_dir() -> str:
    """The folder of the plug-ins installed with the package (the sample plug-ins among them)."""
    if _layout.PLUGIN_DIR_IS_RELATIVE:
        here = os.path.dirname(os.path.abspath(__file__))
        return os.path.normpath(os.path.join(here, _layout.PLUGIN_DIR))
    return _layout.PLUGIN_DIR


def device_path(name: str) -> str:
    """The path of the installed device plug-in ``tovan_NAME_device`` ("signal", "loopback")."""
    return os.path.join(plugin_dir(), f"tovan_{name}_device{_MODULE_SUFFIX}")


def converter_path(name: str = "numeric") -> str:
    """The path of the installed converter plug-in ``tovan_NAME_converter``."""
    return os.path.join(plugin_dir(), f"tovan_{name}_converter{_MODULE_SUFFIX}")


class Device(collections.namedtuple("Device", "name path description")):
    """A device module: its name ("signal" for tovan_signal_device), its path, and the one line
    of its description (None when it does not describe itself)."""

    __slots__ = ()


def search_folders() -> List[str]:
    """Where devices() looks, as tovan-stream does: the package's plug-in folder, then the
    folders of TOVAN_PLUGIN_PATH."""
    folders = [plugin_dir()]
    extra = os.environ.get("TOVAN_PLUGIN_PATH", "")
    folders += [folder for folder in extra.split(os.pathsep) if folder]
    return folders


def _name_of(path: str) -> str:
    stem = os.path.basename(path)[:-len(_MODULE_SUFFIX)]
    if stem.startswith("tovan_") and stem.endswith("_device"):
        return stem[len("tovan_"):-len("_device")]
    return stem


def _parse(path: str, text: str) -> Dict[str, Any]:
    try:
        description = json.loads(text)
    except ValueError as error:
        raise Error("tovan:python:badDescription",
                    f"The description of {path} is not JSON: {error}.") from None
    if not isinstance(description, dict) or description.get("contract") != _DESCRIPTION_CONTRACT:
        raise Error("tovan:python:badDescription",
                    f"The description of {path} is not one of contract "
                    f"{_DESCRIPTION_CONTRACT}.")
    wrong = _what_is_wrong(description)
    if wrong:
        raise Error("tovan:python:badDescription", f"The description of {path} {wrong}.")
    return description


_DIRECTIONS = ("polled", "pushing", "none")
_OPTION_TYPES = ("real", "whole", "word", "text", "flag")


def _what_is_wrong(description: Dict[str, Any]) -> str:
    """What a description of the contract lacks, as tovan-stream checks it; empty when nothing."""
    if not isinstance(description.get("description"), str):
        return "has no text \"description\""
    for direction in ("input", "output"):
        if description.get(direction) not in _DIRECTIONS:
            return f"gives no \"{direction}\" of {', '.join(_DIRECTIONS)}"
    options = description.get("options")
    if not isinstance(options, list):
        return "has no list of \"options\""
    for index, option in enumerate(options):
        if not isinstance(option, dict) or not isinstance(option.get("name"), str) or \
                option.get("type") not in _OPTION_TYPES:
            return f"has an option (number {index + 1}) without a name or a known type"
    return ""


def devices(folders: Optional[Sequence[str]] = None) -> List[Device]:
    """The device modules in folders (None: search_folders()), folder by folder, each folder's
    modules by name, as tovan-stream --list shows them; modules that cannot be loaded or are no
    device are left out."""
    found = []
    for folder in (search_folders() if folders is None else list(folders)):
        try:
            names = sorted(os.listdir(folder))
        except OSError:
            continue
        for name in names:
            path = os.path.join(folder, name)
            if not name.endswith(_MODULE_SUFFIX) or not os.path.isfile(path):
                continue
            try:
                is_device, _, text = _tovancore.survey_module(path)
            except Error:
                continue
            if not is_device:
                continue
            line = None
            if text is not None:
                try:
                    line = str(_parse(path, text).get("description", ""))
                except Error:
                    line = None
            found.append(Device(_name_of(path), path, line))
    return found


def _find(name_or_path: str) -> str:
    if os.sep in name_or_path or (os.altsep and os.altsep in name_or_path):
        return name_or_path
    for folder in search_folders():
        for candidate in (f"tovan_{name_or_path}_device{_MODULE_SUFFIX}",
                          f"{name_or_path}{_MODULE_SUFFIX}"):
            path = os.path.join(folder, candidate)
            if os.path.isfile(path):
                return path
    raise Error("tovan:python:moduleNotFound",
                f"No device module {name_or_path!r} is in {os.pathsep.join(search_folders())}.")


def describe(name_or_path: str) -> Dict[str, Any]:
    """The description of a device module (a name, as devices() gives it, or a path) as a dict:
    "description", "input", "output" and "options" (each with "name", "type", "default",
    "help", and "min", "max", "choices" where they apply). Raises tovancore.Error
    tovan:python:moduleNotFound, tovan:python:couldNotLoad, tovan:python:notDescribed (the
    module has no describeDevice) or tovan:python:badDescription."""
    if not isinstance(name_or_path, str):
        name_or_path = os.fspath(name_or_path)
    path = _find(name_or_path)
    return _described(path)


def _described(path: str) -> Dict[str, Any]:
    is_device, _, text = _tovancore.survey_module(path)
    if not is_device or text is None:
        raise Error("tovan:python:notDescribed", f"The module {path} does not describe a device.")
    return _parse(path, text)


@functools.lru_cache(maxsize=64)
def _option_types(path: str) -> Dict[str, str]:
    try:
        description = _described(path)
    except Error:
        return {}
    return {option["name"]: option["type"] for option in description.get("options", [])
            if isinstance(option, dict) and isinstance(option.get("name"), str)}


def _typed(kind: Optional[str], text: str) -> Any:
    try:
        if kind == "whole":
            return int(text)
        if kind == "real":
            return float(text)
    except ValueError:
        return text
    if kind == "flag":
        lowered = text.strip().lower()
        if lowered in ("true", "yes", "1"):
            return True
        if lowered in ("false", "no", "0"):
            return False
    return text


def typed_properties(device: str, properties: Dict[str, str]) -> Dict[str, Any]:
    """properties (name to text) typed by the device's description: whole as int, real as float,
    flag as bool; a text that does not read as its type, or a property the description does not
    name, stays a text."""
    types = _option_types(os.path.abspath(device))
    return {name: _typed(types.get(name), text) for name, text in properties.items()}
