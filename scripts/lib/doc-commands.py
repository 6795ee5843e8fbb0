#!/usr/bin/env python3
"""Runs the commands that a Markdown page shows, as they are written there.

Every fenced block of shell (```sh, ```bash, ```shell) and of Python (```python) on the page is
run, in the order of the page, in one scratch folder of the page's own (so that a block may use
what an earlier one made), with the build's programs first on the PATH, each block bounded in
time. A block runs with `bash -e -o pipefail`: its first failing command fails it. The line right
before a block's opening fence may say otherwise, as an HTML comment that a reader sees beside
the block in the page's source:

  <!-- not run: REASON -->        never run here (it needs hardware, root, a second machine...)
  <!-- needs: PART[, PART] -->    run only where the build has every PART (sndfile, zeromq,
                                  soapysdr, python); elsewhere left out, with a note
  <!-- excerpt of: FILE -->       a block of any language that shows part of FILE (a path from
                                  the project's root): not run, but each of its lines must be a
                                  line of FILE, in the same order, leading blanks aside

Python blocks need the part python, and run with the interpreter the package is built for and
the build's package on its path. Any process that a block leaves behind is ended with the block.

  doc-commands.py --bin DIR [--has PART]... [--provide NAME=FILE]... [--python PYTHON
                  --python-path DIR [--python-env NAME=VALUE]...] [--timeout SECONDS] PAGE.md...

--provide copies FILE into the scratch folder as NAME before the first block (a module that the
page names as if the reader had one of their own). Exits 1 when a block fails, takes longer
than its time or carries a marker that says nothing.
"""
import argparse
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile

SHELLS = {"sh", "bash", "shell"}
PARTS = {"sndfile", "zeromq", "soapysdr", "python"}
SHOWN_OUTPUT_BYTES = 16384  # the end of a failing block's output, enough for its error
MARKER = re.compile(r"\s*<!--\s*(not run|needs|excerpt of)\s*:?\s*(.*?)\s*-->\s*")
ROOT = pathlib.Path(__file__).resolve().parents[2]


class Block:
    def __init__(self, page, line, language, text, marker):
        self.page, self.line, self.language, self.text = page, line, language, text
        self.marker = marker  # (kind, argument) or None

    def where(self):
        return f"{self.page}:{self.line}"


def blocks_of(page):
    """The page's shell and Python blocks, each with the marker on the line before it."""
    lines = pathlib.Path(page).read_text(encoding="utf-8").splitlines()
    found, at = [], 0
    while at < len(lines):
        opening = re.fullmatch(r"(\s*)```\s*([\w+-]*)\s*", lines[at])
        if not opening:
            at += 1
            continue
        indent, language = opening.group(1), opening.group(2).lower()
        end = at + 1
        while end < len(lines) and lines[end].strip() != "```":
            end += 1
        marker = MARKER.fullmatch(lines[at - 1]) if at > 0 else None
        marker = (marker.group(1), marker.group(2)) if marker else None
        if language in SHELLS or language == "python" or (marker and marker[0] == "excerpt of"):
            body = [line[len(indent):] if line.startswith(indent) else line
                    for line in lines[at + 1:end]]
            found.append(Block(page, at + 1, language, "\n".join(body) + "\n", marker))
        at = end + 1
    return found


def why_not_run(block, parts):
    """None to run the block, else the reason it is left out; raises on a marker that says
    nothing."""
    needed = {"python"} if block.language == "python" else set()
    if block.marker:
        kind, argument = block.marker
        if not argument:
            raise ValueError(f"{block.where()}: the marker '{kind}' gives no reason or part")
        if kind == "not run":
            return f"not run: {argument}"
        asked = {part.strip() for part in argument.split(",")}
        unknown = asked - PARTS
        if unknown:
            raise ValueError(f"{block.where()}: unknown part {', '.join(sorted(unknown))} "
                             f"(known: {', '.join(sorted(PARTS))})")
        needed |= asked
    missing = needed - parts
    if missing:
        return f"left out: this build has no {', '.join(sorted(missing))}"
    return None


def excerpt_failure(block):
    """None when every line of the block is a line of the file it names, in order."""
    source = (ROOT / block.marker[1]).resolve()
    if ROOT not in source.parents or not source.is_file():
        return f"{block.marker[1]} is no file of the project"
    remaining = iter(line.strip() for line in source.read_text(encoding="utf-8").splitlines())
    for line in block.text.splitlines():
        if line.strip() and not any(line.strip() == candidate for candidate in remaining):
            return f"'{line.strip()}' is not a line of {block.marker[1]} (or not in its order)"
    return None


def end_group(process):
    """Ends the block's shell and everything it started (they share its process group)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            continue
    try:
        os.killpg(process.pid, signal.SIGKILL)  # a background child outliving the shell
    except ProcessLookupError:
        pass


RUNNING = []  # the block's shell while one runs, for a runner that is itself stopped


def stop_running_block(signal_number, _frame):
    """The runner is stopped (CTest's time, Ctrl-C): the block's processes, which live in a
    session of their own, end with it."""
    for process in RUNNING:
        end_group(process)
    sys.exit(128 + signal_number)


def run_block(block, options, scratch, log_path):
    environment = dict(os.environ)
    environment["PATH"] = options.bin + os.pathsep + environment.get("PATH", "")
    environment.pop("TOVAN_PLUGIN_PATH", None)  # the build's own modules, as its tools find them
    if block.language == "python":
        command = [options.python, "-c", block.text]
        environment["PYTHONPATH"] = options.python_path
        environment["PYTHONDONTWRITEBYTECODE"] = "1"
        for setting in options.python_env:
            name, _, value = setting.partition("=")
            environment[name] = value
    else:
        command = ["bash", "--noprofile", "--norc", "-e", "-o", "pipefail", "-c", block.text]
    with open(log_path, "wb") as log:
        process = subprocess.Popen(command, cwd=scratch, env=environment, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        RUNNING.append(process)
        try:
            code = process.wait(timeout=options.timeout)
            failure = None if code == 0 else f"ended with exit status {code}"
        except subprocess.TimeoutExpired:
            failure = f"did not end within {options.timeout} s"
        end_group(process)
        RUNNING.remove(process)
    return failure


def shown_output(log_path):
    with open(log_path, "rb") as log:
        log.seek(0, os.SEEK_END)
        size = log.tell()
        log.seek(max(0, size - SHOWN_OUTPUT_BYTES))
        text = log.read().decode(errors="replace")
    return ("...\n" if size > SHOWN_OUTPUT_BYTES else "") + text


def run_page(page, options, parts):
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tovan-docs-") as work:
        scratch = pathlib.Path(work) / "scratch"
        scratch.mkdir()
        for provided in options.provide:
            name, _, source = provided.partition("=")
            shutil.copy(source, scratch / name)
        log_path = pathlib.Path(work) / "block.log"
        for block in blocks_of(page):
            if block.marker and block.marker[0] == "excerpt of":
                failure = excerpt_failure(block)
                if failure:
                    failures += 1
                    print(f"FAILED {block.where()}: {failure}")
                else:
                    print(f"{block.where()}: an excerpt of {block.marker[1]}, as it is there")
                continue
            try:
                reason = why_not_run(block, parts)
            except ValueError as error:
                print(f"FAILED {error}")
                failures += 1
                continue
            if reason:
                print(f"{block.where()}: {reason}")
                continue
            print(f"{block.where()}: running\n{block.text}", end="", flush=True)
            failure = run_block(block, options, scratch, log_path)
            if failure:
                failures += 1
                print(f"FAILED {block.where()}: {failure}; its output:\n{shown_output(log_path)}")
            else:
                print(f"{block.where()}: passed")
    return failures


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("pages", nargs="+")
    arguments.add_argument("--bin", required=True, help="the build's programs")
    arguments.add_argument("--has", action="append", default=[],
                           help="a part the build has (empty values are ignored)")
    arguments.add_argument("--provide", action="append", default=[], metavar="NAME=FILE")
    arguments.add_argument("--python", default=sys.executable)
    arguments.add_argument("--python-path", default="")
    arguments.add_argument("--python-env", action="append", default=[], metavar="NAME=VALUE")
    arguments.add_argument("--timeout", type=float, default=120.0, help="seconds a block may take")
    options = arguments.parse_args()
    for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signal_number, stop_running_block)
    options.bin = os.path.abspath(options.bin)
    options.python_path = os.path.abspath(options.python_path) if options.python_path else ""
    parts = {part for part in options.has if part}
    unknown = parts - PARTS
    if unknown:
        arguments.error(f"unknown part {', '.join(sorted(unknown))}")
    failures = sum(run_page(page, options, parts) for page in options.pages)
    print(f"{failures} block(s) failed" if failures else "every block that runs here passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
