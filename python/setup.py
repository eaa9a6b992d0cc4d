# SPDX-License-Identifier: Apache-2.0
"""Builds the plume package: the extension module through the project's
CMake build (the same sources, options and checks as the C++ programs),
and the pure-Python files beside it.

    pip install --no-build-isolation ./python          (from the checkout)

PLUME_CMAKE_ARGS adds CMake options; PLUME_BUILD_DIR names a build folder
to use (and keep) instead of a temporary one.
"""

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


def version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(plume VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "engine" / "engine.h").exists():
            raise RuntimeError(f"the plume sources are not found above {HERE}: install from the checkout")
        build = pathlib.Path(os.environ.get("PLUME_BUILD_DIR") or pathlib.Path(self.build_temp).resolve() / "cmake")
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), *generator,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPLUME_BENCHMARKS=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            *shlex.split(os.environ.get("PLUME_CMAKE_ARGS", "")),
        ]
        subprocess.run(configure, check=True)
        jobs = ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(["cmake", "--build", str(build), "--target", "_plume", *jobs], check=True)
        built = sorted((build / "python" / "plume").glob("_plume*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the build left {len(built)} _plume modules in {build / 'python' / 'plume'}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="plume",
    version=version(),
    description="The VALTOR, PUFF and KTL air concentration screening models from Python",
    long_description=(HERE / "README.md").read_text(),
    long_description_content_type="text/markdown",
    license="Apache-2.0",
    classifiers=["License :: OSI Approved :: Apache Software License"],
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"pandas": ["pandas"], "examples": ["pandas", "matplotlib"]},
    packages=["plume"],
    package_data={"plume": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("plume._plume")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
