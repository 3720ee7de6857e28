"""The package as a Python user meets it: the command as korvo.Command, the
step and iteration against the solver's record, reprs, a docstring with
shape and units on every array, the version of the kit, a timeout with a
fraction of a second, and type stubs that name what the module has."""

import ast
import os
import re
import time

import numpy as np
import pytest

import korvo
from conftest import SOURCE_DIR, unused_port

KIT_SOURCE = os.environ.get("KORVO_SOURCE_DIR", SOURCE_DIR)


def test_command_is_an_enum_equal_to_the_protocol_codes(sim):
    assert [(c.name, int(c)) for c in korvo.Command] == [
        ("REGULAR_DATA", 2), ("GOTO_NEXT_STEP", 4), ("ABORT", 5), ("REGULAR_DATA_AND_GOTO_NEXT_STEP", 6),
        ("NEGOTIATION", 7), ("OK", 8)]
    assert korvo.ES_REGULAR_DATA is korvo.Command.REGULAR_DATA and korvo.ES_OK == 8
    s = sim("--nodes", 1, "--steps", 1)
    with korvo.Nodal("127.0.0.1", s.port, 1) as c:
        assert c.command is korvo.Command.OK  # the negotiation's answer
        assert c.get_motion() and c.command is korvo.Command.REGULAR_DATA
        c.put_forces(last=True)
        assert c.command is korvo.Command.REGULAR_DATA_AND_GOTO_NEXT_STEP
        assert not c.get_motion() and c.command is korvo.Command.ABORT
    assert s.finish()[0] == 0


def test_byte_that_is_no_command_stays_a_plain_int(sim):
    s = sim("--nodes", 2, "--bad-command", 3)
    with korvo.Nodal("127.0.0.1", s.port, 2) as c:
        with pytest.raises(korvo.CouplingError, match=r"^unknown cmd \(3\) from peer$"):
            c.get_motion()
        assert c.command == 3 and type(c.command) is int
    s.finish()


def test_step_and_iteration_name_the_motion_as_the_solver_counts_it(sim):
    iters = [1, 3, 2]  # iterations of each step
    s = sim("--modes", 2, "--steps", len(iters))
    seen = []
    with korvo.Modal("127.0.0.1", s.port, 2) as c:
        assert (c.step, c.iteration) == (0, 0)
        while c.get_motion():
            seen.append((c.step, c.iteration))
            c.put_forces(last=c.iteration + 1 == iters[c.step])
        assert (c.step, c.iteration) == (len(iters), 0)
    rc, rec = s.finish()
    assert rc == 0, s.stderr()
    assert seen == list(zip(rec.steps.tolist(), rec.iterations.tolist()))
    assert seen == [(0, 0), (1, 0), (1, 1), (1, 2), (2, 0), (2, 1)]


def test_reprs_show_the_layout_the_address_and_where_the_run_stands(sim):
    s = sim("--nodes", 3, "--refnode", "--labels", "--rot", "theta", "--ref-rot", "mat", "--steps", 1)
    c = korvo.Nodal("127.0.0.1", s.port, 3, refnode=True, labels=True, rot="theta", ref_rot="mat")
    where = "127.0.0.1:%d" % s.port
    assert repr(c) == "<korvo.Nodal %s step=0 iteration=0 nodes=3 rot=theta refnode(mat) labels>" % where
    assert repr(c.ref) == "<korvo.RefNode rot=mat labels>"
    assert c.get_motion()
    c.put_forces(last=True)
    assert repr(c).startswith("<korvo.Nodal %s step=1 iteration=0 " % where)
    assert not c.get_motion()
    assert repr(c).endswith(" ended nodes=3 rot=theta refnode(mat) labels>")
    c.close()
    assert " closed " in repr(c)
    assert s.finish()[0] == 0

    s = sim("--modes", 2, "--refnode", "--steps", 1)
    with korvo.Modal("127.0.0.1", s.port, 2, refnode=True) as m:
        assert repr(m) == "<korvo.Modal 127.0.0.1:%d step=0 iteration=0 modes=2 refnode(mat)>" % s.port
        assert repr(m.ref) == "<korvo.RefNode rot=mat>"
    s.finish()


# The arrays of each class; every one's docstring gives its shape, its
# element type and its units.
ARRAYS = {
    korvo.Nodal: ["x", "theta", "r", "euler_123", "xp", "omega", "xpp", "omegap", "k_labels", "f", "m", "d_labels"],
    korvo.Modal: ["q", "qp", "p"],
    korvo.RefNode: ["x", "theta", "r", "euler_123", "xp", "omega", "xpp", "omegap", "f", "m"],
}
UNITS = re.compile(r"length|rad|force|dimensionless|uint32|units of the mode shapes|per time|work")


@pytest.mark.parametrize("cls", ARRAYS, ids=lambda c: c.__name__)
def test_every_array_and_attribute_has_a_docstring_with_shape_and_units(cls):
    for name in ARRAYS[cls]:
        doc = getattr(cls, name).__doc__ or ""
        assert re.search(r"\((nodes|modes|3)(, 3)*,?\)", doc), (name, doc)
        assert UNITS.search(doc), (name, doc)
        assert "read-only" in doc or "writable" in doc, (name, doc)
    public = [n for n in dir(cls) if not n.startswith("_")]
    for name in public:
        assert (getattr(cls, name).__doc__ or "").strip(), "%s.%s has no docstring" % (cls.__name__, name)
    text = cls.__doc__
    assert text and len(text.splitlines()) > 3


def test_version_is_the_kit_s_version():
    cmake = open(os.path.join(KIT_SOURCE, "CMakeLists.txt"), encoding="utf-8").read()
    version = re.search(r"project\(korvokit\s+VERSION\s+([0-9.]+)", cmake).group(1)
    assert korvo.__version__ == version


def test_timeout_takes_fractions_of_a_second():
    port = unused_port()
    t0 = time.monotonic()
    with pytest.raises(korvo.CouplingError) as e:
        korvo.Nodal("127.0.0.1", port, 1, timeout=0.35)
    waited = time.monotonic() - t0
    assert e.value.code == 10061
    # Four attempts 0.1 s apart, at 0, 0.1, 0.2 and 0.3 s; an int timeout
    # would have been one attempt or ten.
    assert 0.25 < waited < 5, waited


def test_the_connection_is_retried_for_a_minute_by_default():
    """The kit's time-out for every binding; the signature tells (a wait of
    a minute is no test)."""
    classes = [korvo.Nodal, korvo.Modal]
    try:
        from korvo import _mpi
        classes += [_mpi.Nodal, _mpi.Modal]
    except ImportError:
        pass
    for cls in classes:
        assert re.search(r"timeout: \w+ = 60.0\b", cls.__init__.__doc__), cls


def test_fraction_of_a_second_waits_for_a_solver_that_listens_late(sim):
    s = sim("--nodes", 1, "--steps", 1, "--listen-delay", 1)
    with korvo.Nodal("127.0.0.1", s.port, 1, timeout=15.5) as c:
        while c.get_motion():
            c.put_forces(last=True)
    assert s.finish()[0] == 0


def stub_names(tree):
    """{class name: set of member names} and the module's own names
    (classes, attributes, functions)."""
    classes, names = {}, set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = {n.name if isinstance(n, ast.FunctionDef) else n.target.id
                                  for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
            classes[node.name] |= {t.id for n in node.body if isinstance(n, ast.Assign) for t in n.targets}
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.FunctionDef):
            names.add(node.name)
    return classes, names


def test_type_stubs_name_what_the_extension_has():
    package = os.path.dirname(korvo.__file__)
    assert os.path.exists(os.path.join(package, "py.typed"))
    tree = ast.parse(open(os.path.join(package, "_korvo.pyi"), encoding="utf-8").read())
    classes, names = stub_names(tree)
    ext = korvo._korvo
    public = {n for n in dir(ext) if not n.startswith("_")} | {"__version__"}
    assert public <= names, public - names
    shared = classes["_Coupling"]
    for cls in (ext.Nodal, ext.Modal, ext.RefNode):
        members = {n for n in dir(cls) if not n.startswith("_")}
        stubbed = classes[cls.__name__] | (shared if cls is not ext.RefNode else set())
        stubbed = {n for n in stubbed if not n.startswith("_")}
        assert members == stubbed, (cls.__name__, members ^ stubbed)
    assert {c.name for c in korvo.Command} == classes["Command"]


def test_type_stubs_name_what_korvo_mpi_has():
    mpi = pytest.importorskip("korvo._mpi", reason="a build without MPI has no korvo.mpi")
    package = os.path.dirname(korvo.__file__)
    classes, names = stub_names(ast.parse(open(os.path.join(package, "_mpi.pyi"), encoding="utf-8").read()))
    serial, _ = stub_names(ast.parse(open(os.path.join(package, "_korvo.pyi"), encoding="utf-8").read()))
    assert {n for n in dir(mpi) if not n.startswith("_")} <= names
    for cls in (mpi.Nodal, mpi.Modal):
        members = {n for n in dir(cls) if not n.startswith("_")}
        stubbed = classes[cls.__name__] | classes["_MpiCoupling"] | serial["_Coupling"]
        assert members == {n for n in stubbed if not n.startswith("_")}, (cls.__name__, members ^ stubbed)
