"""Builds the package with CMake: the whole project (the library, the sample plug-ins and the
extension), installed into a staging folder laid out as one package (tovancore/ with lib/ beside
the extension), which becomes the wheel's. Environment: TOVAN_CMAKE_ARGS, more arguments for
CMake's configuration (split as a shell splits them); TOVAN_JOBS_PARALLEL, the build's jobs."""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
# The staging prefix's folder of the package, and where the library goes inside the package.
SITE = "site"
LIBRARY_DIR = f"{SITE}/tovancore/lib"
# The library's run-time name (libtovancore.so.1): the one file of it the extension needs.
RUNTIME_LIBRARY = re.compile(r".*\.so\.\d+$")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(tovancore VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self):
        super().__init__("tovancore._tovancore", sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        temp = pathlib.Path(self.build_temp).resolve()
        build, stage = temp / "cmake", temp / "stage"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build),
                     "-DCMAKE_BUILD_TYPE=Release", "-DTOVAN_BUILD_TESTS=OFF",
                     "-DTOVAN_BUILD_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
                     f"-DTOVAN_PYTHON_INSTALL_DIR={SITE}", f"-DCMAKE_INSTALL_LIBDIR={LIBRARY_DIR}",
                     f"-DCMAKE_INSTALL_PREFIX={stage}"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("TOVAN_CMAKE_ARGS", ""))
        jobs = os.environ.get("TOVAN_JOBS_PARALLEL") or str(os.cpu_count() or 1)
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(build), "--parallel", jobs])
        if stage.exists():
            shutil.rmtree(stage)
        subprocess.check_call(["cmake", "--install", str(build), "--prefix", str(stage)])
        self.copy_package(stage / SITE / "tovancore",
                          pathlib.Path(self.build_lib).resolve() / "tovancore")

    @staticmethod
    def copy_package(staged, target):
        """The staged package without what only a C++ build uses (CMake's and pkg-config's
        files, the library's link name): the library under its run-time name, as a file."""
        if target.exists():
            shutil.rmtree(target)

        def ignored(folder, names):
            if pathlib.Path(folder) != staged / "lib":
                return []
            return [name for name in names
                    if name.startswith("lib") and not RUNTIME_LIBRARY.match(name)
                    or name in ("cmake", "pkgconfig", "SoapySDR")]

        shutil.copytree(staged, target, ignore=ignored)


setup(
    version=project_version(),
    packages=[],
    ext_modules=[CMakeExtension()],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
