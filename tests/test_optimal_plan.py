"""morvane_optimal returns an optimal plan, proved in exact integers and checked against HiGHS.

The problems are the ones on which MODI from a degenerate start stops early: quantities that
share partial sums (round numbers, small ranges, zeros), balanced and unbalanced, with negative
costs, lines without supply or demand, and totals beyond 2**31; then the engine's limits, the
certificate against faked answers, the MODI fallback, threads and Ctrl-C. Forbidden routes and
64-bit data are in test_optimal_routes.py, the input errors in test_optimal_inputs.py.
"""

from __future__ import annotations

import _thread
import concurrent.futures
import re
import threading
import traceback

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import morvane
import morvane_optimal
from model import wrap
from morvane_optimal import _solve, optimal_plan, optimal_solution, spanning_tree_start
from morvane_optimal._certificate import certify, proves_optimal
from morvane_optimal._inputs import read_problem
from support import assert_proved_optimal, balanced_exactly, flow_optimum, lp_optimum

LIMIT = 2**31 - 1


def check_optimal(supply, demand, costs, *, lp=True):
    """The solution has morvane's shape, and its potentials prove it optimal (Python ints)."""
    solution = optimal_solution(supply, demand, costs)
    assert optimal_plan(supply, demand, costs) == (solution.total, solution.allocation)
    s, d, c = balanced_exactly(supply, demand, costs)
    plan, u, v = solution.allocation, solution.u, solution.v
    if s and d and max(map(abs, [*s, *d, *(x for row in c for x in row)])) < 2**31:
        shape_of = morvane.solve_vam(supply, demand, costs)[1]
        assert [len(row) for row in plan] == [len(row) for row in shape_of]
    assert (len(plan), len(u), len(v)) == (len(s), len(s), len(d))
    assert all(len(row) == len(d) for row in plan)
    assert solution.total == assert_proved_optimal(s, d, c, plan, u, v)
    assert solution.total == sum(map(int.__mul__, u, s)) + sum(map(int.__mul__, v, d))
    assert not u or u[0] == 0
    assert solution.way == "engine"
    if lp and s and d:
        assert solution.total == pytest.approx(lp_optimum(supply, demand, costs), rel=1e-9)
    return solution


def modi_total(supply, demand, costs) -> int:
    _, start = morvane.solve_vam(supply, demand, costs)
    return morvane.optimize_modi(supply, demand, costs, start)[0]


# ---------------------------------------------------------------------------
# Families
# ---------------------------------------------------------------------------


def random_5x6(rng):
    return rng.integers(1, 101, 5), rng.integers(1, 101, 6), rng.integers(1, 101, (5, 6))


def tens_4x5(rng):
    return rng.integers(1, 10, 4) * 10, rng.integers(1, 10, 5) * 10, rng.integers(1, 30, (4, 5))


def wide_50x80(rng):
    supply = rng.integers(10, 100, 50)
    total = int(supply.sum()) + int(rng.integers(-500, 501))
    cuts = np.sort(rng.choice(np.arange(1, total), size=79, replace=False))
    demand = np.diff(np.concatenate(([0], cuts, [total])))
    return supply, demand, rng.integers(1, 101, (50, 80))


def tall_80x50(rng):
    supply, demand, costs = wide_50x80(rng)
    return demand, supply, costs.T


def round_numbers_60x90(rng):
    """Multiples of 10 with a few zero lines, and more demand than supply."""
    supply = rng.integers(0, 6, 60) * 10
    demand = rng.integers(0, 6, 90) * 10
    return supply, demand, rng.integers(1, 10, (60, 90)) * 100


def negative_costs_8x6(rng):
    return rng.integers(0, 4, 8) * 5, rng.integers(0, 4, 6) * 5, rng.integers(-9, 10, (8, 6))


def large_data_40x70(rng):
    """Quantities in the tens of millions and costs to 10**5: totals far beyond 2**31."""
    supply = rng.integers(1, 5, 40) * 10_000_000
    demand = rng.integers(1, 4, 70) * 10_000_000
    return supply, demand, rng.integers(1, 100_001, (40, 70))


FAMILIES = [
    (random_5x6, 200),
    (tens_4x5, 80),
    (wide_50x80, 6),
    (tall_80x50, 6),
    (round_numbers_60x90, 6),
    (negative_costs_8x6, 60),
    (large_data_40x70, 6),
]


@pytest.mark.parametrize(("family", "count"), FAMILIES, ids=[f.__name__ for f, _ in FAMILIES])
def test_families_where_modi_stops_early(family, count):
    rng = np.random.default_rng(1)
    early = 0
    for _ in range(count):
        supply, demand, costs = (x.tolist() for x in family(rng))
        solution = check_optimal(supply, demand, costs)
        early += modi_total(supply, demand, costs) != wrap(solution.total)
    assert early > 0  # the family is degenerate enough to matter


def test_totals_beyond_32_bits_are_exact():
    supply, demand, costs = large_data_40x70(np.random.default_rng(2))
    solution = check_optimal(supply.tolist(), demand.tolist(), costs.tolist())
    assert solution.total > 2**40
    assert isinstance(solution.total, int)


quantities = st.sampled_from([0, 1, 2, 3, 5, 10, 20, 30])


@st.composite
def degenerate_problems(draw):
    m = draw(st.integers(0, 6))
    n = draw(st.integers(0, 6))
    supply = draw(st.lists(quantities, min_size=m, max_size=m))
    demand = draw(st.lists(quantities, min_size=n, max_size=n))
    if n and draw(st.booleans()):  # balance it: the last demand takes up the difference
        demand[-1] = max(0, demand[-1] + sum(supply) - sum(demand))
    low = draw(st.sampled_from([0, -9]))
    costs = draw(
        st.lists(st.lists(st.integers(low, 9), min_size=n, max_size=n), min_size=m, max_size=m)
    )
    return supply, demand, costs


@given(degenerate_problems())
def test_optimal_on_degenerate_problems(problem):
    check_optimal(*problem)


@given(degenerate_problems(), st.sampled_from(["vam", "least_cost", "nwcr"]))
def test_the_ordered_start_tops_up_to_a_spanning_tree(problem, start):
    """optimize_modi's top-up of the ordered start (the first zero cells in row-major order)
    joins the start's forest into one tree of all rows and columns."""
    supply, demand, costs = problem
    if sum(supply) == 0 and sum(demand) == 0:
        with pytest.raises(ValueError, match="nothing to ship"):
            spanning_tree_start(supply, demand, costs, start)
        return
    ordered = spanning_tree_start(supply, demand, costs, start)
    s, d, c, a = (x.tolist() for x in ordered[:4])
    assert all(s) and all(d)  # lines without supply or demand are set aside
    assert sum(map(sum, a)) == sum(s) == sum(d)
    m, n = len(s), len(d)
    positive = [(i, j) for i in range(m) for j in range(n) if a[i][j] > 0]
    zeros = [(i, j) for i in range(m) for j in range(n) if a[i][j] <= 0]
    basis = positive + zeros[: m + n - 1 - len(positive)]
    parent = list(range(m + n))

    def root(x):
        while parent[x] != x:
            x = parent[x]
        return x

    for i, j in basis:
        assert root(i) != root(m + j), "the basis closes a cycle"
        parent[root(i)] = root(m + j)
    assert len(basis) == m + n - 1
    bs, bd, bc = balanced_exactly(supply, demand, costs)
    assert [bs[i] for i in ordered.rows] == s and [bd[j] for j in ordered.columns] == d
    assert [[bc[i][j] for j in ordered.columns] for i in ordered.rows] == c


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "message"),
    [
        ([1], [1], [[2**31]], "costs holds 2147483648, which does not fit in 32 bits"),
        ([LIMIT, 1], [1], [[1], [1]], "total supply 2147483648 is too large"),
        ([1, 1], [2], [[-(2**30)], [2**30 - 1]], "= 3221225471 > 2147483647"),
        ([1], [1], np.ma.masked_array([[1]], mask=[[1]]), "the MODI path has no forbidden"),
    ],
)
def test_the_ordered_start_keeps_morvanes_32_bits(supply, demand, costs, message):
    """optimal_plan solves these; the MODI path, which computes in 32 bits, refuses them."""
    with pytest.raises(ValueError, match=re.escape(message)):
        spanning_tree_start(supply, demand, costs)


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "expected"),
    [
        # the README's problem: a dummy source, and MODI cycles from Vogel's degenerate start
        (
            [10, 60, 40],
            [50, 40, 50, 40],
            [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]],
            (250, [[0, 0, 10, 0], [50, 10, 0, 0], [0, 0, 0, 40], [0, 30, 40, 0]]),
        ),
        # nothing to ship, zero demands, zero supplies
        ([0, 0], [0], [[1], [2]], (0, [[0], [0]])),
        ([], [], [], (0, [])),
        ([5, 0], [0, 5, 0], [[1, 2, 3], [0, 0, 0]], (10, [[0, 5, 0], [0, 0, 0]])),
        ([], [4], [], (0, [[4]])),
        ([3], [], [[]], (0, [[3]])),
        # negative costs: shipping through the dummy line at 0 is dearer
        ([5, 5], [4], [[-2], [-7]], (-28, [[0, 5], [4, 1]])),
    ],
)
def test_edge_cases(supply, demand, costs, expected):
    assert optimal_plan(supply, demand, costs) == expected
    check_optimal(supply, demand, costs)


@pytest.mark.parametrize("dtype", [np.int64, np.int32, np.uint16, np.int8])
def test_numpy_arrays_as_inputs(dtype):
    supply, demand, costs = tens_4x5(np.random.default_rng(3))
    lists = supply.tolist(), demand.tolist(), costs.tolist()
    arrays = supply.astype(dtype), demand.astype(dtype), costs.astype(dtype)
    assert optimal_plan(*arrays) == optimal_plan(*lists)
    # a transposed view, and tuples
    assert optimal_plan(lists[1], lists[0], costs.T.copy()) == optimal_plan(
        lists[1], tuple(lists[0]), costs.T
    )


# The engine's bound: (largest |cost| + 1) * (m + n + 2) <= 2**60 on the balanced m x n problem,
# and a total supply (of the balanced problem) of at most 2**62.
TOTAL_LIMIT = 2**62


def cost_limit(m, n):
    """The largest |cost| the engine takes on a balanced m x n problem."""
    return 2**60 // (m + n + 2) - 1


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "message"),
    [
        ([-1, 2], [1], [[1], [1]], "supply[0] is -1: supplies and demands must be >= 0"),
        ([1], [3, -2], [[1, 1]], "demand[1] is -2: supplies and demands must be >= 0"),
        ([1, 2], [3], [[1]], "costs has shape 1 x 1: it needs one row of 1 entries"),
        ([1, 2], [3], [[1], [1, 2]], "costs row 1 has 2 entries, row 0 has 1"),
        ([1], [1], [1], "costs must have 2 dimensions"),
        ([[1]], [1], [[1]], "supply must have 1 dimension"),
        # balanced 1 x 1: m + n = 2, the smallest cost refused, either sign
        ([1], [1], [[cost_limit(1, 1) + 1]], f"largest |cost| {cost_limit(1, 1) + 1} on a 1 x 1"),
        ([1], [1], [[-cost_limit(1, 1) - 1]], f"largest |cost| {cost_limit(1, 1) + 1} on a 1 x 1"),
        # a dummy column makes it 1 x 2: m + n = 3, a bound lower than 1 x 1's
        ([2], [1], [[cost_limit(1, 2) + 1]], f"largest |cost| {cost_limit(1, 2) + 1} on a 1 x 2"),
        ([1], [2], [[cost_limit(2, 1) + 1]], f"largest |cost| {cost_limit(2, 1) + 1} on a 2 x 1"),
        # a masked cell's cost does not count; the others do
        (
            [1, 1],
            [2],
            np.ma.masked_array([[cost_limit(2, 1) + 1], [2**62]], mask=[[0], [1]]),
            f"largest |cost| {cost_limit(2, 1) + 1} on a 2 x 1",
        ),
        # int64's own extremes, by value
        (
            [1],
            [1],
            np.array([[-(2**63)]]),
            "costs too large for the engine's 64-bit arithmetic: largest |cost| 92233720368547758",
        ),
        ([TOTAL_LIMIT, 1], [1], [[1], [1]], f"total supply {TOTAL_LIMIT + 1} is too large"),
        ([1], [TOTAL_LIMIT, 1], [[1, 1]], f"total demand {TOTAL_LIMIT + 1} is too large"),
        (np.array([2**62, 2**62]), [1], [[1], [1]], "total supply 9223372036854775808 is too"),
        (np.array([2**63 - 1] * 3), [1], [[1]] * 3, "total supply 27670116110564327421 is too"),
        ([2**63], [1], [[1]], "supply[0] is 9223372036854775808, which does not fit in 64 bits"),
        ([1], [1], [[2**70]], "costs[0][0] is 1180591620717411303424, which does not fit in 64"),
    ],
)
def test_refuses_what_it_cannot_solve_exactly(supply, demand, costs, message):
    with pytest.raises(ValueError) as error:
        optimal_plan(supply, demand, costs)
    assert message in str(error.value)


@pytest.mark.parametrize(
    ("supply", "demand", "costs"),
    [
        ([1], [1], [[cost_limit(1, 1)]]),
        ([1], [1], [[-cost_limit(1, 1)]]),
        ([2], [1], [[cost_limit(1, 2)]]),
        ([1, 1], [2], [[cost_limit(2, 1)], [-cost_limit(2, 1)]]),
        # zero lines count: the engine solves them with the others
        ([1, 0, 0, 1], [0, 2, 0], [[5, 1, 1], [1, 2, 3], [4, 5, cost_limit(4, 3)], [9, 0, 9]]),
        ([TOTAL_LIMIT // 2, TOTAL_LIMIT // 2], [TOTAL_LIMIT], [[3], [1]]),
        ([TOTAL_LIMIT], [1, 2], [[cost_limit(1, 3), -5]]),
        ([1], [TOTAL_LIMIT], [[7]]),  # the total demand at the limit
    ],
)
def test_largest_data_that_fit(supply, demand, costs):
    solution = check_optimal(supply, demand, costs, lp=False)  # proved in Python ints
    if max(sum(supply), sum(demand)) < 2**40:  # OR-Tools' own capacity range
        assert solution.total == flow_optimum(supply, demand, costs)


def test_the_largest_total_is_exact_past_2_to_the_63():
    top = cost_limit(1, 2)
    solution = check_optimal([TOTAL_LIMIT], [TOTAL_LIMIT - 1], [[top]], lp=False)
    assert solution.total == (TOTAL_LIMIT - 1) * top > 2**100


# ---------------------------------------------------------------------------
# The certificate and the fallback
# ---------------------------------------------------------------------------

EXAMPLE = ([10, 60, 40], [50, 40, 50, 40], [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]])

# Two sources of 1, two destinations of 1, costs [[0, 0], [0, 1]]: the optimum 0 ships on the
# anti-diagonal; the diagonal costs 1, one unit more.
SQUARE = ([1, 1], [1, 1], [[0, 0], [0, 1]])
OPTIMUM = np.array([[0, 1], [1, 0]])
DEARER = np.array([[1, 0], [0, 1]])


def answer(flow, u, v):
    return tuple(np.array(x, np.int64) for x in (flow, u, v))


@pytest.mark.parametrize(
    ("flow", "u", "v", "accepted"),
    [
        (OPTIMUM, [0, 0], [0, 0], True),
        (OPTIMUM, [0, 1], [-1, 0], True),  # any potentials that price it
        # one unit dearer, with its own potentials: reduced cost -1 at (0, 1)
        (DEARER, [0, 0], [0, 1], False),
        # one unit dearer, with the optimum's potentials: it ships at reduced cost 1
        (DEARER, [0, 0], [0, 0], False),
        # potentials that price a cell below 0 by one
        (OPTIMUM, [0, 0], [1, 0], False),
        (OPTIMUM, [0, 0], [0, 1], False),
        # quantities: negative, a row or a column short or over
        ([[1, 0], [0, 1]], [0, 0], [0, 0], False),
        ([[-1, 1], [1, 1]], [0, 0], [0, 0], False),
        ([[0, 1], [0, 0]], [0, 0], [0, 0], False),
        ([[0, 1], [1, 1]], [0, 0], [0, 0], False),
        ([[0, 2], [1, 0]], [0, 0], [0, 0], False),
        # shapes
        ([[0, 1, 0], [1, 0, 0]], [0, 0], [0, 0], False),
        (OPTIMUM, [0, 0, 0], [0, 0], False),
        (OPTIMUM, [0, 0], [0], False),
    ],
)
def test_the_certificate_refuses_every_faked_answer(flow, u, v, accepted):
    problem = read_problem(*SQUARE)
    assert proves_optimal(problem, *answer(flow, u, v)) is accepted


@pytest.mark.parametrize(
    ("mask", "flow", "accepted"),
    [
        ([[0, 0], [0, 0]], OPTIMUM, True),
        ([[1, 0], [0, 1]], OPTIMUM, True),
        # shipping on a missing route, though every quantity and price is right
        ([[0, 1], [0, 0]], OPTIMUM, False),
        # a missing route may be priced below 0: it does not exist
        ([[0, 0], [0, 0]], DEARER, False),
        ([[0, 1], [1, 0]], DEARER, True),
    ],
)
def test_the_certificate_on_missing_routes(mask, flow, accepted):
    supply, demand, costs = SQUARE
    problem = read_problem(supply, demand, np.ma.masked_array(costs, mask=mask))
    u, v = ([0, 0], [0, 1]) if flow is DEARER else ([0, 0], [0, 0])
    assert proves_optimal(problem, *answer(flow, u, v)) is accepted


def test_the_certificate_checks_in_python_ints_where_int64_could_wrap():
    """Potentials near -2**63: c - u - v is 2**64 + c - 3 on every cell, which int64 wraps to
    c - 3, a plausible proof (0 on the shipping cells, 2 elsewhere) of a plan they do not
    prove."""
    problem = read_problem([1, 1], [1, 1], [[5, 3], [3, 5]])
    u, v = [-(2**63)] * 2, [3 - 2**63] * 2
    assert not proves_optimal(problem, *answer(OPTIMUM, u, v))
    # the same reduced costs, exact in int64
    assert proves_optimal(problem, *answer(OPTIMUM, [-(2**62)] * 2, [3 + 2**62] * 2))


def shipped(flow, cells, u, v):
    """The engine's answer with its shipping cells: what the named cells of `flow` ship (1 for
    a cell outside it) and the cells."""
    flat = np.ravel(flow)
    quantities = [flat[c] if 0 <= c < flat.size else 1 for c in cells]
    return (*answer(quantities, u, v), np.array(cells, np.int64))


@pytest.mark.parametrize(
    ("flow", "u", "v", "cells", "accepted"),
    [
        (OPTIMUM, [0, 0], [0, 0], [1, 2], True),
        # a shipping cell not named: its row and column come up short
        (OPTIMUM, [0, 0], [0, 0], [1], False),
        # a cell named that does not ship, repeated, out of order, outside the matrix
        (OPTIMUM, [0, 0], [0, 0], [0, 1, 2], False),
        (OPTIMUM, [0, 0], [0, 0], [1, 1, 2], False),
        (OPTIMUM, [0, 0], [0, 0], [2, 1], False),
        (OPTIMUM, [0, 0], [0, 0], [1, 4], False),
        (OPTIMUM, [0, 0], [0, 0], [-1, 1], False),
        # potentials one off on a shipping cell
        (OPTIMUM, [0, 1], [0, 0], [1, 2], False),
        (DEARER, [0, 0], [0, 0], [0, 3], False),
        # negative quantities that still sum right
        ([[2, -1], [-1, 2]], [0, 0], [0, 0], [0, 1, 2, 3], False),
    ],
)
def test_the_check_of_the_engines_shipping_cells(flow, u, v, cells, accepted):
    """With the engine's pass over every route, only the shipping cells are read: the check
    still refuses any mismatch between the cells named, the plan and its potentials."""
    problem = read_problem(*SQUARE)
    assert (certify(problem, *shipped(flow, cells, u, v)) is not None) is accepted


def test_the_check_of_the_shipping_cells_in_python_ints_and_on_missing_routes():
    problem = read_problem([1, 1], [1, 1], [[5, 3], [3, 5]])
    cells = [1, 2]
    assert certify(problem, *shipped(OPTIMUM, cells, [-(2**63)] * 2, [3 - 2**63] * 2)) is None
    assert certify(problem, *shipped(OPTIMUM, cells, [-(2**62)] * 2, [3 + 2**62] * 2)) is not None
    supply, demand, costs = SQUARE
    masked = read_problem(supply, demand, np.ma.masked_array(costs, mask=[[0, 1], [0, 0]]))
    assert certify(masked, *shipped(OPTIMUM, cells, [0, 0], [0, 0])) is None


@pytest.mark.parametrize(
    "quantities",
    [[1], [1, 1, 1], [[1, 1]], OPTIMUM],  # not one quantity per cell named
)
def test_the_check_of_the_shipping_cells_wants_one_quantity_per_cell(quantities):
    problem = read_problem(*SQUARE)
    *_, u, v = answer(OPTIMUM, [0, 0], [0, 0])
    assert certify(problem, np.array(quantities, np.int64), u, v, np.array([1, 2])) is None


@pytest.mark.parametrize("masked", [0.0, 0.3])
@pytest.mark.parametrize("size", [5, 70])
def test_the_engines_shipping_cells_are_the_full_checks(size, masked):
    # Differential: on the engine's own answers, the check of the named cells and the full
    # pass over every cell agree (both prove the plan, with the same cells).
    rng = np.random.default_rng(size + int(masked * 10))
    for _ in range(10):
        m, n = rng.integers(size, 2 * size, 2)
        supply = rng.integers(0, 5, m) * (rng.random(m) > 0.2)
        demand = rng.integers(0, 5, n)
        costs = rng.integers(-(10**12), 10**12, (m, n)) if rng.random() < 0.3 else None
        costs = rng.integers(0, 30, (m, n)) if costs is None else costs
        if masked:
            costs = np.ma.masked_array(costs, mask=rng.random((m, n)) < masked)
        problem = read_problem(supply, demand, costs)
        try:
            flow, u, v, scanned = _solve.solve(problem)
        except ValueError:
            continue
        assert scanned is not None
        # the plan in full, from the cells and what they ship
        plan = np.zeros(problem.shape, np.int64)
        plan.ravel()[scanned] = flow
        full = certify(problem, plan, u, v)
        assert full is not None
        assert np.array_equal(certify(problem, flow, u, v, scanned), full)


@pytest.fixture
def general_path(monkeypatch):
    """optimal_plan through the general path, whose engine call the tests below fake (small
    plain problems otherwise take one native call that never reaches it)."""
    monkeypatch.setattr(morvane_optimal._engine, "solve_small", lambda *args: None)


def faked_engine(flow, u, v):
    def engine(problem):
        return True, *answer(flow, u, v)

    return engine


def engine_that_stops_early(problem):
    """The engine's answer, one unit around a cycle dearer: Vogel's plan with its potentials
    is not optimal on EXAMPLE."""
    flow = np.array(morvane.solve_vam(*EXAMPLE)[1], np.int64)
    return True, flow, np.zeros(flow.shape[0], np.int64), np.zeros(flow.shape[1], np.int64)


@pytest.mark.parametrize(
    ("engine", "problem"),
    [
        (faked_engine(DEARER, [0, 0], [0, 1]), SQUARE),
        (faked_engine(DEARER, [0, 0], [0, 0]), SQUARE),
        (engine_that_stops_early, EXAMPLE),
        (faked_engine(np.zeros((1, 1)), [0], [0]), ([2**40], [2**40], [[1]])),
        (
            faked_engine(np.zeros((2, 2)), [0, 0], [0, 0]),
            (*SQUARE[:2], np.ma.masked_array(SQUARE[2], mask=[[0, 0], [0, 1]])),
        ),
    ],
    ids=["dearer", "dearer-zero-potentials", "vogel", "beyond-32-bits", "masked"],
)
@pytest.mark.usefixtures("general_path")
def test_an_engine_answer_that_fails_the_check_is_a_runtime_error(monkeypatch, engine, problem):
    monkeypatch.setattr(_solve, "engine_solve", engine)
    with pytest.raises(RuntimeError, match="no plan passed the optimality check"):
        optimal_plan(*problem)


# ---------------------------------------------------------------------------
# Threads, Ctrl-C, memory
# ---------------------------------------------------------------------------


def test_threads_get_the_results_of_serial_calls():
    rng = np.random.default_rng(5)
    problems = [round_numbers_60x90(rng) for _ in range(4)] + [
        (
            rng.integers(1, 10**6, 300),
            rng.integers(1, 10**6, 200),
            rng.integers(0, 10**12, (300, 200)),
        )
        for _ in range(2)
    ]
    serial = [optimal_plan(*problem) for problem in problems]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        assert list(pool.map(lambda problem: optimal_plan(*problem), problems * 2)) == serial * 2


def test_ctrl_c_stops_a_long_solve():
    """A SIGINT during the engine's pivots ends the call with KeyboardInterrupt, raised from
    the engine's call. A solve may end before the signal comes, or the signal land in the
    Python around the engine: a few tries with different delays."""
    n = 2000
    index = np.arange(n, dtype=np.int64)
    # A structured assignment: many pivots (i * j alone is Monge with the columns reversed,
    # solved at once by the corner rule; a free corner breaks that).
    costs = index[:, None] * index[None, :]
    costs[:3, :3] = 0
    ones = np.ones(n, np.int64)
    places = []
    for delay in (0.05, 0.02, 0.1, 0.01, 0.15, 0.3, 0.6):
        timer = threading.Timer(delay, _thread.interrupt_main)
        try:
            try:
                timer.start()
                optimal_plan(ones, ones, costs)
                places.append("finished")
            finally:
                timer.cancel()
                timer.join()  # no signal can come after this
        except KeyboardInterrupt as error:
            places.append(traceback.extract_tb(error.__traceback__)[-1].name)
            if places[-1] == "engine_solve":
                return
    pytest.fail(f"no Ctrl-C stopped the engine: {places}")


def test_memory_exhaustion_raises_memory_error():
    """A cost matrix of 200 terabytes, beyond any address space (whatever the overcommit)."""
    side = 5_000_000
    zeros = np.zeros(side, np.int64)
    with pytest.raises(MemoryError):
        optimal_plan(zeros, zeros, np.broadcast_to(np.int64(1), (side, side)))
