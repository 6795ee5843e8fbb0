"""The package as users install it: pip builds it from a copy of the source tree with CMake,
offline, with the distribution's setuptools, into a virtual environment that sees the system's
numpy, where it imports and reads; pip wheel then makes a wheel of it."""

import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

import pytest

# Bounds each step of a test that must not hang (a whole build on a loaded machine); never a
# measure of speed.
BUILD_BOUND = 1200
RUN_BOUND = 120

READ = "\n".join([
    "import tovancore",
    "with tovancore.Channel(tovancore.device_path('signal')) as channel:",
    "    channel.init({'SampleRate': 48000, 'BufferSize': 480, 'SampleFormat': 'int16'})",
    "    channel.open()",
    "    chunk = channel.input.read_chunk(960, timeout=60)",
    "print(tovancore.__file__)",
    "print(chunk.samples.shape, chunk.samples.dtype, chunk.clock)",
])


def clean_environment():
    """The environment without what the test run adds for its own build (a sanitizer's
    preloaded runtime and options, the build tree's package on the path)."""
    dropped = ("LD_PRELOAD", "PYTHONPATH", "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS",
               "LSAN_OPTIONS", "LD_LIBRARY_PATH")
    environment = {name: value for name, value in os.environ.items() if name not in dropped}
    environment.setdefault("TOVAN_JOBS_PARALLEL", "2")
    environment["PIP_NO_INDEX"] = "1"
    environment["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return environment


def copy_of_sources(into):
    source = pathlib.Path(os.environ["TOVAN_SOURCE_DIR"])

    def ignored(folder, names):
        at_root = pathlib.Path(folder) == source
        return [name for name in names
                if name == ".git" or name.endswith(".egg-info")
                or (name.startswith("build") and (at_root or folder == str(source / "python")))]

    shutil.copytree(source, into, ignore=ignored)
    return into


def run(command, cwd, timeout):
    done = subprocess.run(command, cwd=cwd, env=clean_environment(), capture_output=True,
                          text=True, timeout=timeout)
    assert done.returncode == 0, f"{command}:\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}"
    return done.stdout


@pytest.fixture
def scratch(tmp_path):
    """tmp_path, emptied after the test: two whole builds of the project are gigabytes, and
    pytest keeps the folders of its last runs."""
    yield tmp_path
    shutil.rmtree(tmp_path, ignore_errors=True)


@pytest.mark.skipif(shutil.which("cmake") is None, reason="needs CMake")
def test_pip_installs_the_package_into_a_virtual_environment_and_makes_a_wheel(scratch):
    tmp_path = scratch
    sources = copy_of_sources(tmp_path / "sources")
    environment = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(environment)], tmp_path,
        RUN_BOUND)
    python = str(environment / "bin" / "python")
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
         str(sources / "python")], tmp_path, BUILD_BOUND)

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    package, shape = run([python, "-c", READ], elsewhere, RUN_BOUND).splitlines()
    assert package.startswith(str(environment)), package
    assert shape == "(960, 1) int16 host_monotonic"

    wheels = tmp_path / "wheels"
    run([python, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
         "-w", str(wheels), str(sources / "python")], tmp_path, BUILD_BOUND)
    made = list(wheels.glob("tovancore-*.whl"))
    assert len(made) == 1, made
    names = zipfile.ZipFile(made[0]).namelist()
    assert any(name.startswith("tovancore/_tovancore") for name in names)
    assert "tovancore/lib/tovancore/plugins/tovan_frames_converter.so" in names
    assert "tovancore/lib/libtovancore.so.1" in names
