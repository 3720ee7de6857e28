"""With moveMeshOuterCorrectors, every PIMPLE outer corrector is one
iteration of the solver's step: its loads go out as REGULAR_DATA, the last
corrector's with the step end; without it a step is one iteration."""

import numpy as np
import pytest

STEPS = 5


@pytest.mark.parametrize("outer,move,cmds", [
    (3, "yes", ["REGULAR_DATA", "REGULAR_DATA", "REGULAR_DATA_AND_GOTO_NEXT_STEP"]),
    (2, "yes", ["REGULAR_DATA", "REGULAR_DATA_AND_GOTO_NEXT_STEP"]),
    (3, "no", ["REGULAR_DATA_AND_GOTO_NEXT_STEP"]),
])
def test_outer_correctors_are_the_iterations_of_a_step(case, outer, move, cmds):
    case.steps(STEPS)
    case.edit("system/fvSolution", r"nOuterCorrectors \d+;", f"nOuterCorrectors {outer};")
    case.edit("system/fvSolution", r"moveMeshOuterCorrectors \w+;", f"moveMeshOuterCorrectors {move};")
    r = case.run(["--steps", str(STEPS), "--dt", "0.01", "--omega", "0,0,2"])
    assert r.foam_rc == 0, r.foam_log[-3000:]
    assert r.sim_rc == 0 and r.record.end == "done", r.sim_err
    for s in range(STEPS):
        got = [m for m in r.record.messages if m["step"] == s]
        assert [m["cmd"] for m in got] == cmds
        assert [m["iter"] for m in got] == list(range(len(cmds)))
    if len(cmds) > 1:
        # Each corrector's loads are its own: the flow changes between them.
        f = [np.array(m["items"]["ref_f"]) for m in r.record.messages if m["step"] == 1]
        assert not np.array_equal(f[0], f[-1])
