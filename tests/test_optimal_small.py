"""Small plain problems take one native call (`_engine.solve_small`); its result must be the
general path's to the last cell, and anything it does not take must end as the general path
ends (the same result, or the same exception and message).

`optimal_solution` always takes the general path, so it is the reference here.
"""

from __future__ import annotations

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from morvane_optimal import _engine, optimal_plan, optimal_solution
from support import outcome

SMALL_CELLS = 4096  # the balanced problem's cells up to which the native call answers


def general(supply, demand, costs):
    solution = optimal_solution(supply, demand, costs)
    return solution.total, solution.allocation


def containers(supply, demand, costs):
    """The same problem as each plain kind the native call reads."""
    yield supply, demand, costs
    yield tuple(supply), tuple(demand), tuple(tuple(row) for row in costs)
    yield supply, demand, [tuple(row) for row in costs]
    big = max(map(abs, [*supply, *demand, *(x for row in costs for x in row)]), default=0)
    for dtype in (np.int64, np.int32, np.int16, np.uint32, np.uint64):
        info = np.iinfo(dtype)
        if big > info.max or min([*supply, *demand, *(x for r in costs for x in r)]) < info.min:
            continue
        c = np.array(costs, dtype).reshape(len(supply), len(demand))
        yield np.array(supply, dtype), np.array(demand, dtype), c
    c = np.array(costs, np.int64).reshape(len(supply), len(demand))
    yield np.array(supply)[::-1][::-1], np.array(demand, np.int64), np.asfortranarray(c)
    wide = np.zeros((len(supply), 2 * len(demand)), np.int64)
    wide[:, ::2] = c
    yield supply, demand, wide[:, ::2]  # strided


@st.composite
def small_problems(draw):
    """Tie-heavy, degenerate, unbalanced both ways, lines without quantity, signed and large
    costs, quantities near the engine's limit."""
    m, n = draw(st.integers(1, 9)), draw(st.integers(1, 9))
    q_kind = draw(st.sampled_from([(0, 3), (0, 40), (0, 2**40), (2**58, 2**59)]))
    c_kind = draw(st.sampled_from([(0, 2), (0, 50), (-20, 20), (-(2**55), 2**55)]))
    supply = draw(st.lists(st.integers(*q_kind), min_size=m, max_size=m))
    demand = draw(st.lists(st.integers(*q_kind), min_size=n, max_size=n))
    if draw(st.booleans()):  # balanced exactly: the degenerate case
        gap = sum(supply) - sum(demand)
        if gap >= 0:
            demand[-1] += gap
        else:
            supply[-1] -= gap
    costs = [draw(st.lists(st.integers(*c_kind), min_size=n, max_size=n)) for _ in range(m)]
    return supply, demand, costs


@pytest.mark.slow  # a long differential run
@settings(max_examples=400, deadline=None)
@given(small_problems())
def test_native_call_gives_the_general_paths_plan(problem):
    expected = general(*problem)
    for args in containers(*problem):
        assert _engine.solve_small(*args) == expected
        assert optimal_plan(*args) == expected


@pytest.mark.parametrize("seed", range(30))
def test_random_and_round_problems_up_to_the_size_limit(seed):
    rng = np.random.default_rng(seed)
    m, n = rng.integers(1, 64, 2)
    if seed % 3 == 0:  # round numbers: many ties and degenerate pivots
        s, d = rng.integers(0, 5, m) * 10, rng.integers(0, 5, n) * 10
        c = rng.integers(0, 4, (m, n))
    else:
        s, d = rng.integers(0, 1000, m), rng.integers(0, 1000, n)
        c = rng.integers(-500, 5000, (m, n))
    expected = general(s, d, c)
    assert _engine.solve_small(s, d, c) == expected
    assert _engine.solve_small(s.tolist(), d.tolist(), c.tolist()) == expected


def test_a_total_beyond_64_bits_comes_back_exact():
    supply, demand = [2**61, 2**61 - 7], [2**61 - 7, 2**61]
    costs = [[2**55, 3], [5, 2**55]]
    expected = general(supply, demand, costs)
    assert expected[0] > 2**63
    assert _engine.solve_small(supply, demand, costs) == expected


class Index:
    """An integer only through __index__."""

    def __index__(self):
        return 3


class Subclass(np.ndarray):
    """An array subclass: never read as a plain array (it may mean something else)."""


# Arguments the native call leaves to the general path, which reads (or refuses) them.
masked = np.ma.masked_array([[1, 2], [3, 4]], mask=[[0, 1], [0, 0]])
FALLBACK = {
    "a boolean supply": ([True, 1], [1, 1], [[1, 2], [3, 4]]),
    "a boolean cost": ([1, 1], [1, 1], [[1, False], [3, 4]]),
    "a NumPy scalar in a list": ([np.int64(1), 1], [1, 1], [[1, 2], [3, 4]]),
    "an __index__ object": ([Index(), 1], [1, 1], [[1, 2], [3, 4]]),
    "a float": ([1.0, 1], [1, 1], [[1, 2], [3, 4]]),
    "a float array": ([1, 1], [1, 1], np.array([[1.0, 2], [3, 4]])),
    "a boolean array": ([1, 1], [1, 1], np.array([[True, False], [True, True]])),
    "an object array": ([1, 1], [1, 1], np.array([[1, 2], [3, 4]], dtype=object)),
    "a masked array": ([1, 1], [1, 1], masked),
    "an array subclass": ([1, 1], [1, 1], np.array([[1, 2], [3, 4]]).view(Subclass)),
    "a ragged table": ([1, 1], [1, 1], [[1, 2], [3]]),
    "a short table": ([1, 1], [1, 1], [[1, 2]]),
    "a wrong-shaped array": ([1, 1], [1, 1], np.ones((2, 3), np.int64)),
    "a one-dimensional cost array": ([1], [1], np.ones(1, np.int64)),
    "rows as arrays": ([1, 1], [1, 1], [np.array([1, 2]), np.array([3, 4])]),
    "rows as sets": ([1, 1], [1, 1], [{1, 10}, {3, 4}]),
    "a dict": ({0: 1}, [1], [[1]]),
    "a string": ([1], "1", [[1]]),
    "a negative supply": ([-1, 2], [1, 0], [[1, 2], [3, 4]]),
    "a negative demand": ([1, 1], [3, -1], [[1, 2], [3, 4]]),
    "an int beyond 64 bits": ([2**64, 1], [1, 1], [[1, 2], [3, 4]]),
    "a uint64 beyond int64": ([1, 1], [1, 1], np.array([[2**63, 2], [3, 4]], np.uint64)),
    "a total beyond the limit": ([2**62, 2**62], [1, 1], [[1, 2], [3, 4]]),
    "costs beyond the limit": ([1, 1], [1, 1], [[2**60, 2], [3, 4]]),
    "no sources": ([], [1, 2], []),
    "no destinations": ([1, 2], [], [[], []]),
    "more cells than the limit": ([1] * 70, [1] * 70, [[1] * 70] * 70),
}


@pytest.mark.parametrize("args", FALLBACK.values(), ids=FALLBACK.keys())
def test_what_the_native_call_does_not_take_ends_as_the_general_path_ends(args):
    assert _engine.solve_small(*args) is None
    assert outcome(optimal_plan, *args) == outcome(general, *args)


def test_the_size_limit_is_counted_on_the_balanced_problem():
    side = 64  # 64 x 64 cells, and one more column with surplus supply
    costs = [[1] * side] * side
    assert _engine.solve_small([1] * side, [1] * side, costs) is not None
    assert side * side <= SMALL_CELLS < side * (side + 1)
    assert _engine.solve_small([2] * side, [1] * side, costs) is None


def test_the_native_call_checks_its_arguments_count():
    with pytest.raises(TypeError, match="takes 3 arguments"):
        _engine.solve_small([1], [1])
