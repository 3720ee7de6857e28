"""setup.py: builds the package korvo for pip (see pyproject.toml) with the
kit's own CMake build.

The kit (the top CMakeLists.txt, one folder up) is configured for the
interpreter that runs pip with KORVO_PYTHON_ONLY: the client libraries and
the Python package, nothing else.  build_ext builds the extension targets
that configuration has, korvo._korvo and, where CMake found MPI, korvo._mpi
(korvo.mpi), and copies the modules CMake made into the wheel.  So the
sources, the compile definitions and the kit's version (korvo.__version__
and the package's) are written once, in the CMake files: the configuration
tells setup.py the version and the modules (korvo-pip.txt in its build
folder).  The pure-Python modules and the stubs are copied from korvo/ as
usual.  The configuration lives in build/cmake-<interpreter> beside this
file and is reused by every step of one pip run.
"""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
KIT = os.path.dirname(HERE)
BUILD = os.path.join(HERE, "build", "cmake-" + sys.implementation.cache_tag)


def cmake(*args):
    try:
        subprocess.run(["cmake", *args], check=True)
    except FileNotFoundError:
        sys.exit("setup.py: the package korvo is built with CMake (3.16 or later), which is not installed")
    except subprocess.CalledProcessError as e:
        sys.exit("setup.py: cmake %s failed (status %d)" % (args[0], e.returncode))


def configure():
    """Configures the kit for this interpreter; returns (version, [(module, target)])."""
    options = ["-DKORVO_PYTHON_ONLY=ON", "-DKORVO_BUILD_TESTS=OFF", "-DKORVO_BUILD_BENCH=OFF",
               "-DCMAKE_BUILD_TYPE=Release", "-DPython3_EXECUTABLE=" + sys.executable]
    try:
        import pybind11
        options.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
    except (ImportError, AttributeError):
        pass    # CMake looks for pybind11's own configuration where it is installed
    cmake("-S", KIT, "-B", BUILD, *options)
    version, modules = None, []
    with open(os.path.join(BUILD, "korvo-pip.txt"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words[0] == "version":
                version = words[1]
            elif words[0] == "module":
                modules.append((words[1], words[2]))
    return version, modules


class CMakeExtension(Extension):
    """A module that a CMake target makes."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    """Builds each module's target, four compilers at a time, and copies it
    where the wheel takes it."""

    def build_extension(self, ext):
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        cmake("--build", BUILD, "-j", jobs, "--target", ext.target)
        made = os.path.join(BUILD, "python", "korvo", os.path.basename(self.get_ext_filename(ext.name)))
        if not os.path.exists(made):
            sys.exit("setup.py: CMake's target %s made no %s" % (ext.target, made))
        dest = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(made, dest)


version, modules = configure()

setup(
    version=version,
    packages=["korvo"],
    package_data={"korvo": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("korvo." + name, target) for name, target in modules],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
