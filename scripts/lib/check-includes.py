#!/usr/bin/env python3
"""Fails when an #include crosses a line that docs/architecture.md draws between the rooms.

Every C++ file of a checked room is read; each include of a project header is resolved to the
room that holds it (angle includes by their first folder, quoted ones by the file they name) and
checked against the rooms that room may include. Tests, benchmarks and fuzzers may include
anything and are not read. Prints each crossing as FILE:LINE and exits 1 when there is one.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Room of a path, first match wins: (room, folder prefix).
ROOMS = [
    ("core", "src/"),
    ("core", "include/tovancore/"),
    ("plugin API", "include/tovanplugin/"),
    ("devkit", "include/tovandevkit/"),
    ("platform", "platform/"),
    ("plugins/common", "plugins/common/"),
    ("plugin", "plugins/"),
    ("libs", "libs/"),
    ("samples", "samples/"),
    ("tools", "tools/"),
    ("python", "python/src/"),
    ("bridges", "bridges/"),
]

# Room of an angle include, by its first folder; any other angle include is outside the project.
ANGLE_ROOMS = {
    "tovancore": "core",
    "tovanplugin": "plugin API",
    "tovandevkit": "devkit",
    "bravok": "platform",
    "Vornic": "platform",
    "tovanrecording": "libs",
    "tovanremote": "libs",
}

# Folders that quoted includes are searched in after the including file's own folder, as the
# build's include directories give them.
QUOTED_SEARCH = ["src", "plugins/common", "plugins/converters", "tools/tovan-stream"]

RUNTIME = {"plugin API", "devkit", "platform"}
ALLOWED = {
    "core": {"core"} | RUNTIME,
    "plugin API": {"plugin API", "devkit"},
    "devkit": RUNTIME,
    "platform": {"platform"},
    # A plug-in folder includes its own files, never another plug-in's ("plugin" is checked by
    # folder below).
    "plugin": {"plugin", "plugins/common", "libs"} | RUNTIME,
    "plugins/common": {"plugins/common"} | RUNTIME,
    "libs": {"libs"} | RUNTIME,
    "samples": {"core"} | RUNTIME,
    # A program may include a converter's header for the client data it makes ("plugin").
    "tools": {"core", "libs", "tools", "plugin"} | RUNTIME,
    "python": {"python", "core", "devkit", "platform"},
    # A bridge is a host of the library inside another system's plug-in (SoapySDR's module).
    "bridges": {"bridges", "core"} | RUNTIME,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = {".cpp", ".hpp", ".h", ".cc"}


def room_of(relative):
    for room, prefix in ROOMS:
        if relative.startswith(prefix):
            return room
    return None


def plugin_folder(relative):
    """plugins/devices/tcp/X.cpp -> plugins/devices/tcp"""
    parts = relative.split("/")
    return "/".join(parts[:3]) if len(parts) > 3 else None


def resolve_quoted(source, name):
    for folder in [source.parent] + [ROOT / f for f in QUOTED_SEARCH]:
        candidate = (folder / name).resolve()
        if candidate.is_file():
            return candidate.relative_to(ROOT).as_posix()
    return None


def crossings(source):
    relative = source.relative_to(ROOT).as_posix()
    room = room_of(relative)
    for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        kind, name = match.groups()
        if kind == "<":
            target_room = ANGLE_ROOMS.get(name.split("/")[0])
            target = None
        else:
            target = resolve_quoted(source, name)
            target_room = room_of(target) if target else None
        if target_room is None:
            continue
        if target_room not in ALLOWED[room]:
            yield number, f"{room} may not include {target_room} ({name})"
        elif room == "plugin" and target_room == "plugin" and target is not None and \
                plugin_folder(target) != plugin_folder(relative):
            yield number, f"one plug-in may not include another's files ({name})"


def main():
    found = 0
    for room, prefix in ROOMS:
        for source in sorted((ROOT / prefix).rglob("*")):
            if source.suffix not in SOURCES or room_of(source.relative_to(ROOT).as_posix()) != room:
                continue
            for number, why in crossings(source):
                print(f"{source.relative_to(ROOT)}:{number}: {why}")
                found += 1
    if found:
        print(f"{found} includes cross a line that docs/architecture.md draws")
        return 1
    print("every include stays within the lines of docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
