"""docs/python.md's examples, as written, against the package installed into a fresh prefix: the
extension finds the library it was installed with through its own run path, with no
LD_LIBRARY_PATH."""

import os
import re
import subprocess
import sys

import pytest


def example_blocks():
    with open(os.path.join(os.environ["TOVAN_SOURCE_DIR"], "docs", "python.md")) as guide:
        return re.findall(r"```python\n(.*?)```", guide.read(), re.S)


def example_code():
    """The numeric converter's recording."""
    blocks = [block for block in example_blocks() if 'converter_path("numeric")' in block]
    assert len(blocks) == 1
    return blocks[0]


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run([os.environ["TOVAN_CMAKE"], "--install", os.environ["TOVAN_BUILD_DIR"],
                    "--prefix", str(prefix)], check=True, capture_output=True, timeout=300)
    return prefix


def run_installed(prefix, code, cwd):
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    environment["PYTHONPATH"] = str(prefix / os.environ["TOVAN_PYTHON_INSTALL_DIR"])
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=environment,
                          capture_output=True, text=True, timeout=120)


def test_the_guides_example_runs_as_written(installed, tmp_path):
    done = run_installed(installed, example_code(), tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.startswith("48000 samples at 48000 Hz"), done.stdout


def test_the_guides_frames_example_runs_as_written(installed, tmp_path):
    blocks = [block for block in example_blocks() if "read_chunk" in block]
    assert len(blocks) == 1
    done = run_installed(installed, blocks[0], tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "(48000, 1) int16 at 48000 Hz" in done.stdout, done.stdout
    assert done.stdout.strip().endswith("10 blocks of 480 frames"), done.stdout


def test_the_installed_extension_loads_the_installed_library(installed, tmp_path):
    done = run_installed(installed, "\n".join([
        "import tovancore",
        "print(tovancore.__file__)",
        "print(tovancore.plugin_dir())",
        "print([l.split()[-1] for l in open('/proc/self/maps') if 'libtovancore.so' in l][0])",
    ]), tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    package, plugins, library = done.stdout.split()
    for path in (package, plugins, library):
        assert os.path.realpath(path).startswith(os.path.realpath(installed)), path
    assert os.path.isdir(plugins)
