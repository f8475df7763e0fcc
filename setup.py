"""Builds the extension initpro._initpro for the package with the project's
CMake, and puts libinitpro.so.1, which it loads, beside it: the extension is
built with the rpath $ORIGIN (INITPRO_PYTHON_WHEEL), so the installed
package finds the library wherever it lies, without LD_LIBRARY_PATH.

CMake builds in build/wheel under the source; CMAKE_BUILD_PARALLEL_LEVEL
sets its jobs (default: the cores), CMAKE the cmake command.
"""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
LIBRARY = "libinitpro.so.1"


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.join(ROOT, "build", "wheel")
        cmake = os.environ.get("CMAKE", "cmake")
        configure = [cmake, "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DINITPRO_TESTS=OFF", "-DINITPRO_LIBRARY=ON",
                     "-DINITPRO_PYTHON_WHEEL=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
        # The pybind11 of this build's environment (pip's, in an isolated
        # build), where CMake would otherwise look for the system's.
        try:
            import pybind11
            cmake_dir = pybind11.get_cmake_dir()
        except (ImportError, AttributeError, RuntimeError):
            cmake_dir = None
        if cmake_dir and os.path.isdir(cmake_dir):
            configure.append(f"-Dpybind11_DIR={cmake_dir}")
        subprocess.check_call(configure)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.check_call([cmake, "--build", build, "-j", jobs, "--target",
                               "initpro_python"])
        built = os.path.join(build, "python", "initpro")
        module = [n for n in os.listdir(built)
                  if n.startswith("_initpro.") and n.endswith(".so")]
        if len(module) != 1:
            raise RuntimeError(f"{built}: expected one extension _initpro.*.so, "
                               f"found {module}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, module[0]), target)
        shutil.copyfile(os.path.join(build, LIBRARY),
                        os.path.join(os.path.dirname(target), LIBRARY))


setup(ext_modules=[CMakeExtension("initpro._initpro")], cmdclass={"build_ext": CMakeBuild})
