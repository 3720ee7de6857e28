"""setup.py: builds the extension korvo._korvo for pip (see pyproject.toml).

The extension is the kit's Python bindings (python/src) with the coupling
client library (libraries/libkvc) compiled into it, as the CMake build
links it.  Two things are read from the kit's CMake files, so that they
are written once: the library's source list (KVC_SOURCES in
libraries/libkvc/CMakeLists.txt) and the kit's version (project() of the
top CMakeLists.txt), which becomes korvo.__version__ and the package's.
"""

import os
import re
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
KIT = os.path.dirname(HERE)
LIBKVC = os.path.join("..", "libraries", "libkvc")


def cmake_text(*path):
    with open(os.path.join(KIT, *path), encoding="utf-8") as f:
        return f.read()


def kit_version():
    m = re.search(r"project\(\s*korvokit\s+VERSION\s+([0-9][0-9.]*)", cmake_text("CMakeLists.txt"))
    if not m:
        sys.exit("setup.py: no project(korvokit VERSION ...) in the kit's CMakeLists.txt")
    return m.group(1)


def library_sources():
    """The library's .cpp files: those set into or appended to KVC_SOURCES,
    the socket layer's emulation (wsa*) only where it is used, not on
    Windows."""
    text = cmake_text("libraries", "libkvc", "CMakeLists.txt")
    names = []
    for m in re.finditer(r"(?:set|list\s*\(\s*APPEND)\s*\(?\s*KVC_SOURCES\b([^)]*)\)", text):
        names += re.findall(r"[\w./-]+\.cpp", m.group(1))
    if not names:
        sys.exit("setup.py: no KVC_SOURCES in libraries/libkvc/CMakeLists.txt")
    if sys.platform == "win32":
        names = [n for n in names if not os.path.basename(n).startswith("wsa")]
    return [os.path.join(LIBKVC, n).replace(os.sep, "/") for n in dict.fromkeys(names)]


# Four compilers at a time (pybind11's helper; the library has a dozen
# files, the bindings seven, the record scanner among them).
ParallelCompile(default=4).install()

version = kit_version()
# The extension korvo._korvo; korvo._mpi (src/mpi_*) comes with the kit's
# CMake build only, which finds MPI and builds the partitioned layer.
bindings = sorted("src/" + n for n in os.listdir(os.path.join(HERE, "src"))
                  if n.endswith(".cpp") and not n.startswith("mpi_"))

ext = Pybind11Extension(
    "korvo._korvo",
    sources=bindings + library_sources(),
    include_dirs=[LIBKVC],
    # The kit's own sources speak the Windows Sockets dialect of its private
    # socket layer, as in the CMake build (libraries/libkvc/CMakeLists.txt).
    define_macros=[("KORVO_VERSION", '"%s"' % version), ("KVC_WINSOCK_DIALECT", None)],
    cxx_std=17,
)

setup(
    version=version,
    packages=["korvo"],
    package_data={"korvo": ["py.typed", "*.pyi"]},
    ext_modules=[ext],
    cmdclass={"build_ext": build_ext},
    zip_safe=False,
)
