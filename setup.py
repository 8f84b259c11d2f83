"""Builds the extension module markora._markora with the project's own CMake (the version is
the project's), so that `pip install .` gives the same module as the CMake build."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(markora VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Configures a Release build of the libraries and the module for this interpreter, builds
    the module's target alone and puts the built file where setuptools packs it."""

    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release", "-DMARKORA_SANITIZE=OFF", "-DMARKORA_BUILD_TESTS=OFF",
            "-DMARKORA_BUILD_BENCH=OFF", "-DMARKORA_BUILD_MAN=OFF", "-DMARKORA_BUILD_PYTHON=ON",
            "-DPython_EXECUTABLE=" + sys.executable,
        ]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "markora_python", "-j", jobs],
                       check=True)
        built = sorted((build_dir / "python" / "markora").glob("_markora*.so"))
        if not built:
            raise RuntimeError("the CMake build made no markora/_markora module")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[-1], target)


setup(
    version=project_version(),
    ext_modules=[Extension("markora._markora", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
