"""morvane_optimal returns an optimal plan, proved in exact integers and checked against HiGHS.

The problems are the ones on which MODI from a degenerate start stops early: quantities that
share partial sums (round numbers, small ranges, zeros), balanced and unbalanced, with negative
costs, lines without supply or demand, and totals beyond 2**31.
"""

from __future__ import annotations

import concurrent.futures

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import morvane
import morvane_optimal
from model import wrap
from morvane_optimal import optimal_plan, optimal_solution, spanning_tree_start
from support import balanced, lp_optimum

LIMIT = 2**31 - 1


def check_optimal(supply, demand, costs, *, lp=True):
    """The solution has morvane's shape, and its potentials prove it optimal (Python ints)."""
    solution = optimal_solution(supply, demand, costs)
    assert optimal_plan(supply, demand, costs) == (solution.total, solution.allocation)
    s, d, c = balanced(supply, demand, costs)
    plan, u, v = solution.allocation, solution.u, solution.v
    if s and d:
        shape_of = morvane.solve_vam(supply, demand, costs)[1]
        assert [len(row) for row in plan] == [len(row) for row in shape_of]
    assert (len(plan), len(u), len(v)) == (len(s), len(s), len(d))
    assert all(len(row) == len(d) for row in plan)
    assert all(q >= 0 for row in plan for q in row)
    assert [sum(row) for row in plan] == s
    assert [sum(column) for column in zip(*plan)] == (d if plan else [])
    assert solution.total == sum(q * x for row, c_row in zip(plan, c) for q, x in zip(row, c_row))
    for i, row in enumerate(c):
        for j, cost in enumerate(row):
            reduced = cost - u[i] - v[j]
            assert reduced >= 0
            assert reduced == 0 or plan[i][j] == 0
    assert solution.total == sum(map(int.__mul__, u, s)) + sum(map(int.__mul__, v, d))
    assert not u or u[0] == 0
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
    bs, bd, bc = balanced(supply, demand, costs)
    assert [bs[i] for i in ordered.rows] == s and [bd[j] for j in ordered.columns] == d
    assert [[bc[i][j] for j in ordered.columns] for i in ordered.rows] == c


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


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "error", "message"),
    [
        ([-1, 2], [1], [[1], [1]], ValueError, "supply holds -1"),
        ([1], [-2, 3], [[1, 1]], ValueError, "demand holds -2"),
        ([1, 2], [3], [[1]], ValueError, "costs has shape 1 x 1: it needs one row of 1 entries"),
        ([1, 2], [3], [[1], [1, 2]], ValueError, "costs row 1 has 2 entries, row 0 has 1"),
        ([1.5], [1], [[1]], TypeError, "supply must hold integers, not float64"),
        ([1], [1], [["a"]], TypeError, "costs must hold integers"),
        ("12", [1], [[1]], TypeError, "supply must be a sequence of integers, not str"),
        ([LIMIT, 1], [1], [[1], [1]], ValueError, "total supply 2147483648 is too large"),
        (np.array([2**62, 2**62]), [1], [[1], [1]], ValueError, "supply holds 4611686018427387904"),
        ([1], [LIMIT, LIMIT], [[1, 1]], ValueError, "total demand 4294967294 is too large"),
        ([1], [1], [[2**31]], ValueError, "costs holds 2147483648, which does not fit"),
        ([1], [1], [[2**70]], ValueError, "costs holds 1180591620717411303424"),
        # |cost| + min(m, n) * range: 2 * 1073741824 > LIMIT with m = 2, n = 1 (one dummy)
        ([1, 1], [1], [[0], [LIMIT // 2 + 1]], ValueError, "costs too large for exact MODI"),
        ([1, 1], [2], [[-(2**30)], [2**30 - 1]], ValueError, "= 3221225471 > 2147483647"),
    ],
)
def test_refuses_what_it_cannot_solve_exactly(supply, demand, costs, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace("*", r"\*")):
        optimal_plan(supply, demand, costs)


def test_largest_data_that_fit():
    # totals of 2**31 - 1 on both sides
    half = LIMIT // 2
    assert optimal_plan([half, half + 1], [LIMIT], [[3], [1]]) == (
        3 * half + half + 1,
        [[half], [half + 1]],
    )
    # |cost| + min(m, n) * range = LIMIT - 1: m = 2, n = 1, costs LIMIT // 2 and 0
    top = LIMIT // 2
    check_optimal([1, 1], [2], [[top], [0]], lp=False)
    # zero lines do not count in min(m, n): the same problem with many empty lines fits
    check_optimal([1, 0, 0, 1], [0, 2, 0], [[5, top, 1], [1, 2, 3], [4, 5, 6], [9, 0, 9]])


# ---------------------------------------------------------------------------
# The check and the fallback
# ---------------------------------------------------------------------------

EXAMPLE = ([10, 60, 40], [50, 40, 50, 40], [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]])


def modi_that_stops_after(calls):
    """optimize_modi that returns its start unchanged for the first `calls` calls."""
    real = morvane.optimize_modi
    count = [0]

    def fake(supply, demand, costs, allocation):
        count[0] += 1
        if count[0] <= calls:
            return 0, np.asarray(allocation).tolist()
        return real(supply, demand, costs, allocation)

    return fake


@pytest.mark.parametrize(
    ("calls", "way"), [(0, "vam"), (1, "least_cost"), (2, "nwcr"), (3, "scaled")]
)
def test_a_run_that_fails_the_check_falls_back_to_another_way(monkeypatch, calls, way):
    monkeypatch.setattr(morvane, "optimize_modi", modi_that_stops_after(calls))
    solution = optimal_solution(*EXAMPLE)
    assert (solution.total, solution.way) == (250, way)


@pytest.mark.parametrize(
    "fake_modi",
    [
        modi_that_stops_after(10),  # every start comes back unchanged: never optimal
        lambda s, d, c, a: (0, [[0] * len(r) for r in np.asarray(a).tolist()]),  # ships nothing
        lambda s, d, c, a: (0, [[1]]),  # another shape
        lambda s, d, c, a: (0, [[-q for q in r] for r in np.asarray(a).tolist()]),  # negative
    ],
)
def test_runtime_error_when_every_way_fails(monkeypatch, fake_modi):
    monkeypatch.setattr(morvane, "optimize_modi", fake_modi)
    with pytest.raises(RuntimeError, match="tried: vam, least_cost, nwcr, scaled"):
        optimal_plan(*EXAMPLE)


def test_the_certificate_refuses_a_feasible_plan_that_is_not_optimal():
    s, d, c = (np.array(x, np.int64) for x in balanced(*EXAMPLE))
    _, plan = morvane.solve_vam(*EXAMPLE)  # 360, the optimum is 250
    cells = morvane_optimal._plan_cells(plan, s.size, d.size)
    assert cells is not None
    potentials = morvane_optimal._certificate(c, *cells[:2])
    assert potentials is None or not morvane_optimal._proved_optimal(s, d, c, *cells, *potentials)


def test_threads_get_the_results_of_serial_calls():
    rng = np.random.default_rng(5)
    problems = [tuple(x.tolist() for x in round_numbers_60x90(rng)) for _ in range(8)]
    serial = [optimal_plan(*problem) for problem in problems]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        assert list(pool.map(lambda problem: optimal_plan(*problem), problems * 2)) == serial * 2
