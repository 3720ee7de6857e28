"""korvo.Modal against korvosim: q and qp hold exactly what the solver sent,
the generalised forces written into p are exactly what it received (and
steer the modes it sends next), for each layout."""

import numpy as np
import pytest

import korvo

LAYOUTS = {
    "modes only": dict(modes=4),
    "modes and reference node": dict(modes=3, refnode=True),
    "reference node only": dict(modes=0, refnode=True),
    "bare end of each step": dict(modes=2, data_and_next=False),
}
ITERS_PER_STEP = 2
STEPS = 3


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_views_carry_what_the_solver_sent_and_the_forces_reach_it(sim, layout):
    n = layout["modes"]
    opts = ["--modes", n, "--steps", STEPS] + (["--refnode"] if layout.get("refnode") else [])
    s = sim(*opts)
    seen, sent = [], []
    with korvo.Modal("127.0.0.1", s.port, n, refnode=layout.get("refnode", False),
                     data_and_next=layout.get("data_and_next", True)) as c:
        assert c.q.shape == c.qp.shape == c.p.shape == (n,)
        assert not c.q.flags.writeable and not c.qp.flags.writeable and c.p.flags.writeable
        assert (c.ref is None) == (not layout.get("refnode"))
        if c.ref is not None:
            assert c.ref.r.shape == (3, 3) and c.ref.theta is None and c.ref.xpp is None
            assert c.ref.k_label is None and c.ref.d_label is None
        while c.get_motion():
            m = len(seen)
            seen.append((c.q.copy(), c.qp.copy(), None if c.ref is None else (c.ref.x.copy(), c.ref.r.copy())))
            c.p[:] = -0.5 * c.q - 0.1 * c.qp + m
            if c.ref is not None:
                c.ref.f[:] = [m, 2.0 * m, -1.0]
                c.ref.m[:] = c.ref.omega
            sent.append((c.p.copy(), None if c.ref is None else (c.ref.f.copy(), c.ref.m.copy())))
            c.put_forces(last=(m + 1) % ITERS_PER_STEP == 0)
    rc, rec = s.finish()
    assert rc == 0, s.stderr()
    assert rec.end == "done" and len(rec) == STEPS * ITERS_PER_STEP == len(seen)

    for m, ((q, qp, ref), (p, ref_loads)) in enumerate(zip(seen, sent)):
        if n:
            np.testing.assert_array_equal(q, rec["k_mode_q"][m])
            np.testing.assert_array_equal(qp, rec["k_mode_qp"][m])
        else:
            assert "k_mode_q" not in rec and "mode_p" not in rec
        if ref is not None:
            np.testing.assert_array_equal(ref[0], rec["k_ref_x"][m])
            np.testing.assert_array_equal(ref[1], rec["k_ref_r"][m])
        last = (m + 1) % ITERS_PER_STEP == 0
        if last and not layout.get("data_and_next", True):
            assert rec.commands[m] == "GOTO_NEXT_STEP"
            continue
        assert rec.commands[m] == ("REGULAR_DATA_AND_GOTO_NEXT_STEP" if last else "REGULAR_DATA")
        if n:
            np.testing.assert_array_equal(p, rec["mode_p"][m])
        if ref_loads is not None:
            np.testing.assert_array_equal(ref_loads[0], rec["ref_f"][m])
            np.testing.assert_array_equal(ref_loads[1], rec["ref_m"][m])
    if n:
        # The forces act on the solver's modes: within a step the prediction
        # follows the force just sent, so the second iteration differs.
        assert not np.array_equal(seen[0][0], seen[1][0])
