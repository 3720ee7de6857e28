#!/usr/bin/env bash
# pip_suite.sh PYTHON SOURCE_DIR BIN_DIR WORK_DIR: installs the package
# korvo with pip into a fresh virtual environment and runs the Python suite
# from that environment alone (no PYTHONPATH: the package it imports is the
# installed one), korvo.plot's command line included; then builds a wheel
# the same way and checks that it carries the extension and the stubs.
#
# The environment sees the system's site packages (numpy, matplotlib,
# pytest, and the build backend: setuptools, wheel, pybind11), so pip
# builds without isolation and without an index: nothing is fetched.  pip
# builds in the source folder it is given, so it gets a copy of what the
# package is built from (the kit's top CMakeLists.txt and cmake/, the
# libraries and python/), and the kit's own tree stays untouched.  Where
# the kit's build has korvo.mpi, pip's must have it too.
set -euo pipefail
python=$1
src=$2
bin=$3
work=$4

rm -rf "$work"
mkdir -p "$work/kit/python"
cp -r "$src/CMakeLists.txt" "$src/cmake" "$src/libraries" "$work/kit/"
cp -r "$src/python/pyproject.toml" "$src/python/setup.py" "$src/python/CMakeLists.txt" "$src/python/src" \
  "$src/python/korvo" "$work/kit/python/"
find "$work/kit" -name __pycache__ -prune -exec rm -rf {} +
mpi=0
if ls "$bin"/../python/korvo/_mpi.*.so >/dev/null 2>&1; then
  mpi=1
fi

"$python" -m venv --system-site-packages "$work/venv"
venv_python="$work/venv/bin/python"
"$venv_python" -m pip install --quiet --no-build-isolation --no-index "$work/kit/python"

unset PYTHONPATH
cd "$work"
where=$("$venv_python" -c 'import korvo; print(korvo.__file__)')
case "$where" in
  "$work/venv/"*) ;;
  *) echo "pip_suite: korvo comes from $where, not from the environment" >&2; exit 1 ;;
esac
"$venv_python" -m korvo.plot --help >/dev/null
if [ "$mpi" = 1 ]; then
  "$venv_python" -c 'import korvo.mpi; assert korvo.mpi.Nodal.__module__ == "korvo.mpi"'
fi
KORVO_BIN_DIR="$bin" KORVO_SOURCE_DIR="$src" PYTHONDONTWRITEBYTECODE=1 \
  "$venv_python" -m pytest -q -p no:cacheprovider "$src/tests/python"

"$venv_python" -m pip wheel --quiet --no-build-isolation --no-index --no-deps -w "$work/wheel" "$work/kit/python"
"$venv_python" - "$work/wheel" "$mpi" <<'PY'
import glob, sys, zipfile
wheels = glob.glob(sys.argv[1] + "/korvo-*.whl")
assert len(wheels) == 1, wheels
names = set(zipfile.ZipFile(wheels[0]).namelist())
want = {"korvo/__init__.py", "korvo/record.py", "korvo/plot.py", "korvo/mpi.py", "korvo/_korvo.pyi", "korvo/_mpi.pyi",
        "korvo/py.typed"}
missing = want - names
assert not missing, "the wheel lacks %s" % sorted(missing)
assert any(n.startswith("korvo/_korvo.") and n.endswith(".so") for n in names), "the wheel has no extension"
if sys.argv[2] == "1":
    assert any(n.startswith("korvo/_mpi.") and n.endswith(".so") for n in names), "the wheel has no korvo.mpi"
PY
