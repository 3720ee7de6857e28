"""The environment file scripts/install-openfoam.sh writes (env.sh), made in
a scratch folder for the tree the build uses: sourcing it leaves the
caller's shell options as they were, so a `set -e` script still stops at the
first failing command after it; and a finished folder whose env.sh is of an
older making gets the new one, its tree kept.
"""

import os
import pathlib
import subprocess

import pytest

from conftest import FOAM_SHELL, SOURCE

SCRIPT = SOURCE / "scripts" / "install-openfoam.sh"


def foam_tree():
    """The OpenFOAM tree of the build's environment (WM_PROJECT_DIR)."""
    out = subprocess.run(["bash", "-c", FOAM_SHELL + ' printf %s "$WM_PROJECT_DIR"'],
                         capture_output=True, check=True, timeout=60).stdout.decode()
    assert out, "no WM_PROJECT_DIR in the build's OpenFOAM environment"
    return pathlib.Path(out)


@pytest.fixture(scope="module")
def scratch(tmp_path_factory):
    """A folder like build-openfoam: the build's tree (linked) and a new env.sh."""
    d = tmp_path_factory.mktemp("foam")
    (d / "OpenFOAM").symlink_to(foam_tree())
    subprocess.run(["bash", str(SCRIPT), "--env-only", str(d)], check=True, timeout=60)
    return d


# The caller's options before sourcing: each case's `set` words.
OPTIONS = {
    "errexit": "-e",
    "errexit_nounset_pipefail": "-eu -o pipefail",
    "none": "+eu",
    "nounset": "-u",
    "errexit_posix": "-e -o posix",
    "errexit_errtrace_noclobber": "-eE -o noclobber",
}

# The shell's options, written by the shell itself (no command
# substitution, where bash clears -e): its flags, every `set -o` option
# and every `shopt` option.
SHOW = 'show() { printf "%s\\n" "$-" > "$1"; set +o >> "$1"; shopt -p >> "$1"; }'


@pytest.mark.parametrize("opts", OPTIONS.values(), ids=OPTIONS.keys())
def test_sourcing_keeps_the_callers_options(scratch, tmp_path, opts):
    script = (f"set {opts}\n"
              f"{SHOW}\n"
              f"show '{tmp_path}/before'\n"
              f". '{scratch}/env.sh'\n"
              f"show '{tmp_path}/after'\n"
              'command -v wmake > /dev/null || { echo "no wmake on PATH"; exit 4; }\n'
              '[ "$FOAM_LIBBIN" = /usr/lib ] || { echo "FOAM_LIBBIN $FOAM_LIBBIN"; exit 5; }\n')
    r = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr
    before = (tmp_path / "before").read_text()
    assert before.split("\n")[0] != "", "no flags written"
    assert (tmp_path / "after").read_text() == before


def test_set_e_script_stops_at_the_failing_command_after_sourcing(scratch, tmp_path):
    # A case's Allrun: decomposePar without a case fails, and the script
    # ends there with its status.
    allrun = tmp_path / "Allrun"
    allrun.write_text("#!/bin/bash\nset -e\n"
                      f". '{scratch}/env.sh'\n"
                      "decomposePar > log.decomposePar 2>&1\n"
                      "echo went on\n")
    r = subprocess.run(["bash", str(allrun)], cwd=tmp_path, capture_output=True, text=True,
                       timeout=120)
    assert r.returncode != 0 and "went on" not in r.stdout, r.stdout + r.stderr
    assert (tmp_path / "log.decomposePar").read_text().strip(), "decomposePar did not run"


def test_finished_folder_with_an_older_env_gets_the_new_one(tmp_path):
    d = tmp_path / "build-openfoam"
    d.mkdir()
    (d / "OpenFOAM").symlink_to(foam_tree())
    (d / ".done-1912-2").touch()
    (d / "env.sh").write_text("# an older env.sh\n")
    r = subprocess.run(["bash", str(SCRIPT), str(d)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    text = (d / "env.sh").read_text()
    assert "_korvo_flags" in text and f"export WM_PROJECT_DIR={d}/OpenFOAM" in text, text
    assert (d / "OpenFOAM").is_symlink() and not (d / "env.sh.new").exists()
    # Once made, the file stays as it is.
    before = os.stat(d / "env.sh").st_mtime_ns
    subprocess.run(["bash", str(SCRIPT), str(d)], check=True, capture_output=True, timeout=120)
    assert os.stat(d / "env.sh").st_mtime_ns == before


def test_env_only_needs_a_folder_with_the_tree(tmp_path):
    r = subprocess.run(["bash", str(SCRIPT), "--env-only", str(tmp_path)], capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 2
    assert "--env-only needs DIR, a folder with the tree in DIR/OpenFOAM" in r.stderr
    assert not (tmp_path / "env.sh").exists()
