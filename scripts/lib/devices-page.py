#!/usr/bin/env python3
"""Makes docs/devices.md from the shipped device modules' own descriptions, or checks it.

Each shipped device (a folder of plugins/devices/, module tovan_NAME_device) is asked for its
description with `tovan-stream --probe MODULE --json` (the JSON of its exported describeDevice:
directions and options with their types, ranges, choices, defaults and help), and the page gets
one section for each, in the order of their names. A device that this build does not make (the
remote device without ZeroMQ, say) keeps the section that the committed page has for it, so a
partial build neither drops nor checks what it cannot see.

  devices-page.py --tool TOOL --plugin-dir DIR --page docs/devices.md --write
      writes the page (the build target tovan_devices_page runs this);
  devices-page.py --tool TOOL --plugin-dir DIR --page docs/devices.md --check
      exits 1, with the difference, when the committed page is not what the modules describe.
"""
import argparse
import difflib
import json
import os
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROBE_SECONDS = 120  # a sanitized tool on a busy machine; the probe itself takes milliseconds
DESCRIPTION_BYTES = 1 << 20  # far beyond any device's; a module that prints more is broken
# A device may add to its one line what it finds on this machine (the audio device lists the
# sound cards it sees); the page is the same on every machine, so that clause is left out.
MACHINE_CLAUSE = re.compile(r";\s*this machine's .*$")

HEADER = """\
# The shipped devices

<!-- This page is generated: do not edit it by hand. It is made from each device module's own
description (its exported describeDevice JSON, as `tovan-stream --probe NAME --json` prints it)
by scripts/lib/devices-page.py. After changing a device's options, regenerate it with
`cmake --build BUILD --target tovan_devices_page` (BUILD: a build folder, e.g. build/native);
the test Docs.DevicesPageMatchesTheModules fails while the page and the modules differ. -->

One section for each device plug-in of `plugins/devices/`, made from the description the module
itself exports, so that it says what the module's `init` accepts. `tovan-stream --probe NAME`
prints the same for any installed module, and `tovan-stream --list` lists them. Options are
given as text (`--option NAME=VALUE` on the command line, a mapping in Python); a range is
inclusive, a word takes one of its choices, a flag `true` or `false`. Directions: *polled*, the
library's pump thread asks the device; *pushing*, the device moves the data from a thread of its
own; *none*, the device has no such stream.
"""


def shipped_devices():
    return sorted(path.name for path in (ROOT / "plugins" / "devices").iterdir() if path.is_dir())


def probe(tool, module):
    """The device's description, as the tool reads it from the module."""
    environment = dict(os.environ, JACK_NO_START_SERVER="1")  # a probe starts no audio server
    done = subprocess.run([tool, "--probe", str(module), "--json"], capture_output=True,
                          env=environment, timeout=PROBE_SECONDS)
    if done.returncode != 0:
        raise SystemExit(f"{tool} --probe {module} --json failed ({done.returncode}):\n"
                         + done.stderr.decode(errors="replace"))
    if len(done.stdout) > DESCRIPTION_BYTES:
        raise SystemExit(f"{module}: a description of more than {DESCRIPTION_BYTES} bytes")
    description = json.loads(done.stdout)
    if description.get("source") != "describeDevice":
        raise SystemExit(f"{module} exports no describeDevice: its page would be guessed")
    return description


def cell(text):
    """Text as one table cell: pipes escaped, lines joined."""
    return " ".join(str(text).split()).replace("|", "\\|")


def number(value):
    """A bound as a person writes it: 5 rather than 5.0, 0.0001 rather than 1e-04."""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    text = repr(value)
    return f"{value:.12f}".rstrip("0") if "e" in text else text


def accepted(option):
    if "choices" in option:
        return ", ".join(f"`{choice}`" for choice in option["choices"])
    if "min" in option or "max" in option:
        low = number(option["min"]) if "min" in option else ""
        high = number(option["max"]) if "max" in option else ""
        return f"{low} to {high}"
    if option["type"] == "flag":
        return "`true`, `false`"
    return "any text" if option["type"] == "text" else ""


def section(name, description):
    summary = MACHINE_CLAUSE.sub("", cell(description["description"])).rstrip(".")
    lines = [f"## {name}", "", f"Module `tovan_{name}_device`: {summary}.", "",
             f"Input: {description['input']}. Output: {description['output']}.", ""]
    options = description.get("options", [])
    if not options:
        return lines + ["It takes no options.", ""]
    lines += ["| option | type | accepts | default | what it is |", "|---|---|---|---|---|"]
    for option in options:
        default = f"`{cell(option['default'])}`" if option["default"] != "" else "(none)"
        lines.append(f"| `{cell(option['name'])}` | {option['type']} | {accepted(option)} "
                     f"| {default} | {cell(option['help'])} |")
    return lines + [""]


def committed_sections(page_text):
    """The committed page's sections, by device name, as their lines."""
    sections, current = {}, None
    for line in page_text.splitlines():
        heading = re.fullmatch(r"## (\S+)", line)
        if heading:
            current = heading.group(1)
            sections[current] = []
        if current is not None:
            sections[current].append(line)
    return sections


def page(tool, plugin_dir, suffix, committed):
    kept = committed_sections(committed)
    lines = HEADER.splitlines() + [""]
    for name in shipped_devices():
        module = pathlib.Path(plugin_dir) / f"tovan_{name}_device{suffix}"
        if module.is_file():
            lines += section(name, probe(tool, module))
        elif name in kept:
            print(f"devices-page: {module.name} is not built here; its committed section is kept")
            lines += kept[name]
        else:
            raise SystemExit(f"devices-page: {module.name} is not built here and the page has "
                             f"no section for it: regenerate the page in a build that makes it")
    while lines[-1] == "":
        lines.pop()
    return "\n".join(lines) + "\n"


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--tool", required=True, help="the tovan-stream program")
    arguments.add_argument("--plugin-dir", required=True, help="where the device modules lie")
    arguments.add_argument("--suffix", default=".so", help="a module file's ending")
    arguments.add_argument("--page", default=str(ROOT / "docs" / "devices.md"))
    mode = arguments.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    options = arguments.parse_args()

    page_path = pathlib.Path(options.page)
    committed = page_path.read_text(encoding="utf-8") if page_path.is_file() else ""
    made = page(options.tool, options.plugin_dir, options.suffix, committed)
    if options.write:
        if made != committed:
            page_path.write_text(made, encoding="utf-8")
        print(f"devices-page: {page_path} is what the modules describe")
        return 0
    if made == committed:
        print(f"devices-page: {page_path} is what the modules describe")
        return 0
    sys.stdout.writelines(difflib.unified_diff(
        committed.splitlines(keepends=True), made.splitlines(keepends=True),
        f"{page_path} (committed)", "what the modules describe"))
    print(f"\n{page_path} differs from what the device modules describe. Regenerate it with "
          "`cmake --build BUILD --target tovan_devices_page` and commit it.")
    return 1


if __name__ == "__main__":
    sys.exit(main())
