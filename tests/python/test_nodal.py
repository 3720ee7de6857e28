"""korvo.Nodal against korvosim: every layout's views hold exactly the
kinematics the solver sent (its record, --record-sent), the loads written
into the load views are exactly what the solver received, and the views
are the same objects, on the same memory, for the whole run."""

import numpy as np
import pytest

import korvo

# (view name, record item) of the kinematics and of the loads.
NODE_KINEMATICS = [("x", "k_node_x"), ("theta", "k_node_theta"), ("r", "k_node_r"),
                   ("euler_123", "k_node_euler123"), ("xp", "k_node_xp"), ("omega", "k_node_omega"),
                   ("xpp", "k_node_xpp"), ("omegap", "k_node_omegap"), ("k_labels", "k_node_label")]
REF_KINEMATICS = [("x", "k_ref_x"), ("theta", "k_ref_theta"), ("r", "k_ref_r"), ("euler_123", "k_ref_euler123"),
                  ("xp", "k_ref_xp"), ("omega", "k_ref_omega"), ("xpp", "k_ref_xpp"), ("omegap", "k_ref_omegap")]

# Layouts: the coupling's options; korvosim gets the same.
LAYOUTS = {
    "largest, odd node count": dict(nodes=3, refnode=True, labels=True, accels=True, rot="mat"),
    "rotation vectors": dict(nodes=2, rot="theta"),
    "Euler angles, labels, accelerations": dict(nodes=1, labels=True, accels=True, rot="euler123"),
    "no orientation, reference node as matrix": dict(nodes=4, refnode=True, accels=True, rot="none",
                                                     ref_rot="mat"),
    "reference node with its own orientation": dict(nodes=2, refnode=True, rot="theta", ref_rot="euler123"),
    "reference node only": dict(nodes=0, refnode=True, labels=True, rot="theta"),
    "bare end of each step": dict(nodes=2, refnode=True, data_and_next=False),
}
ITERS_PER_STEP = 2
STEPS = 2


def sim_options(layout):
    opts = ["--nodes", layout["nodes"], "--rot", layout.get("rot", "mat"), "--steps", STEPS]
    for flag in ("refnode", "labels", "accels"):
        if layout.get(flag):
            opts.append("--" + flag)
    if layout.get("ref_rot"):
        opts += ["--ref-rot", layout["ref_rot"]]
    return opts


def coupling_options(layout):
    return {k: v for k, v in layout.items() if k != "nodes"}


def snapshot(c):
    """Copies of every kinematics view (None stays None)."""
    node = {name: None if getattr(c, name) is None else getattr(c, name).copy() for name, _ in NODE_KINEMATICS}
    ref = None
    if c.ref is not None:
        ref = {name: None if getattr(c.ref, name) is None else getattr(c.ref, name).copy()
               for name, _ in REF_KINEMATICS}
        ref["k_label"] = c.ref.k_label
    return node, ref


def write_loads(c, message):
    """Fills every load view from the kinematics; returns copies."""
    c.f[:] = 10.0 * c.x + message + 0.123456789
    if c.m is not None:
        c.m[:] = 2.0 * c.omega - message
    if c.d_labels is not None:
        c.d_labels[:] = c.k_labels + 7
    loads = {"node_f": c.f.copy(), "node_m": None if c.m is None else c.m.copy(),
             "node_label": None if c.d_labels is None else c.d_labels.copy()}
    if c.ref is not None:
        c.ref.f[:] = 3.0 * c.ref.x + message
        c.ref.m[:] = [message, -message, 0.5]
        loads["ref_f"] = c.ref.f.copy()
        loads["ref_m"] = c.ref.m.copy()
        if c.ref.k_label is not None:
            c.ref.d_label = c.ref.k_label + 1
            loads["ref_label"] = c.ref.d_label
    return loads


def run(c):
    """The exchange loop; returns per message the kinematics seen and the loads sent."""
    seen, sent = [], []
    message = 0
    while c.get_motion():
        assert c.command == korvo.ES_REGULAR_DATA
        seen.append(snapshot(c))
        sent.append(write_loads(c, message))
        message += 1
        c.put_forces(last=message % ITERS_PER_STEP == 0)
    assert c.command == korvo.ES_ABORT
    return seen, sent


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_views_carry_what_the_solver_sent_and_the_loads_reach_it(sim, layout):
    s = sim(*sim_options(layout))
    with korvo.Nodal("127.0.0.1", s.port, layout["nodes"], **coupling_options(layout)) as c:
        seen, sent = run(c)
    rc, rec = s.finish()
    assert rc == 0, s.stderr()
    assert rec.end == "done"
    assert rec.negotiation.answer == "OK" and rec.negotiation.flags == c.flags
    assert len(rec) == len(seen) == STEPS * ITERS_PER_STEP

    for m, (node, ref) in enumerate(seen):
        for name, item in NODE_KINEMATICS:
            if node[name] is None:
                assert item not in rec, name
            elif layout["nodes"] > 0:
                np.testing.assert_array_equal(node[name], rec[item][m], err_msg="%s, message %d" % (name, m))
            else:
                assert node[name].shape[0] == 0 and item not in rec
        assert (ref is None) == (not layout.get("refnode"))
        if ref is not None:
            for name, item in REF_KINEMATICS:
                if ref[name] is None:
                    assert item not in rec, name
                else:
                    np.testing.assert_array_equal(ref[name], rec[item][m], err_msg="ref %s, message %d" % (name, m))
            assert ref["k_label"] == (rec["k_ref_label"][m] if "k_ref_label" in rec else None)

    with_data = layout.get("data_and_next", True)
    last_cmd = "REGULAR_DATA_AND_GOTO_NEXT_STEP" if with_data else "GOTO_NEXT_STEP"
    for m, loads in enumerate(sent):
        last = (m + 1) % ITERS_PER_STEP == 0
        assert rec.commands[m] == (last_cmd if last else "REGULAR_DATA")
        for item, values in loads.items():
            if values is None or (layout["nodes"] == 0 and item.startswith("node_")):
                assert item not in rec
            elif last and not with_data:
                assert np.isnan(rec[item][m]).all(), "a bare GOTO_NEXT_STEP carries no loads"
            else:
                np.testing.assert_array_equal(rec[item][m], values, err_msg="%s, message %d" % (item, m))


def test_views_are_the_same_objects_on_the_same_memory_all_run(sim):
    s = sim("--nodes", 3, "--refnode", "--labels", "--accels", "--steps", 3)
    with korvo.Nodal("127.0.0.1", s.port, 3, refnode=True, labels=True, accels=True) as c:
        views = {n: getattr(c, n) for n in ("x", "r", "xp", "omega", "xpp", "omegap", "k_labels", "f", "m", "d_labels")}
        refviews = {n: getattr(c.ref, n) for n in ("x", "r", "f", "m")}
        address = {n: v.__array_interface__["data"][0] for n, v in views.items()}
        xs = []
        while c.get_motion():
            for n, v in views.items():
                assert getattr(c, n) is v, n
                assert v.__array_interface__["data"][0] == address[n], n
            for n, v in refviews.items():
                assert getattr(c.ref, n) is v, n
            xs.append(views["x"].copy())
            c.put_forces(last=True)
    rc, _ = s.finish()
    assert rc == 0, s.stderr()
    # One iteration per step, and each step sends a later state: the same
    # view showed new data every time.
    assert len(xs) == 3
    assert not np.array_equal(xs[0], xs[1]) and not np.array_equal(xs[1], xs[2])


def test_matrices_are_indexed_node_row_column_over_the_wire_order(sim, tmp_path):
    s = sim("--nodes", 2, "--refnode", "--steps", 1)
    with korvo.Nodal("127.0.0.1", s.port, 2, refnode=True) as c:
        assert c.get_motion()
        r, ref_r = c.r.copy(), c.ref.r.copy()
        c.put_forces(last=True)
        assert not c.get_motion()
    rc, _ = s.finish()
    assert rc == 0
    # The record's own text: nine values column by column, as on the wire.
    wire = {}
    for line in open(s.record_path):
        w = line.split()
        if w[0] in ("k_node_r", "k_ref_r"):
            wire.setdefault((w[0], int(w[1])), [float(v) for v in w[2:]])
    for node in range(2):
        for i in range(3):
            for j in range(3):
                assert r[node, i, j] == wire[("k_node_r", node)][i + 3 * j]
                assert ref_r[i, j] == wire[("k_ref_r", 0)][i + 3 * j]


def test_kinematics_views_are_read_only_and_load_views_writable(sim):
    s = sim("--nodes", 2, "--refnode", "--labels", "--steps", 1)
    with korvo.Nodal("127.0.0.1", s.port, 2, refnode=True, labels=True) as c:
        for name in ("x", "r", "xp", "omega", "k_labels"):
            v = getattr(c, name)
            assert not v.flags.writeable, name
            with pytest.raises(ValueError):
                v[0] = 1
        for name in ("x", "r", "xp", "omega"):
            assert not getattr(c.ref, name).flags.writeable, name
        for v in (c.f, c.m, c.d_labels, c.ref.f, c.ref.m):
            assert v.flags.writeable
        assert c.x.shape == (2, 3) and c.x.dtype == np.float64
        assert c.r.shape == (2, 3, 3) and c.k_labels.dtype == np.uint32
        assert c.theta is None and c.euler_123 is None and c.xpp is None and c.omegap is None
        assert c.ref.theta is None and c.ref.xpp is None
        with pytest.raises(AttributeError):
            c.x = np.zeros((2, 3))
        while c.get_motion():
            c.put_forces(last=True)
    assert s.finish()[0] == 0
