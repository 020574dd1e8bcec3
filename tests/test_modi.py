"""optimize_modi: worked examples, edge cases, ending, and differential checks against the model."""

from __future__ import annotations

import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import model
import morvane
from support import INT32_MAX, INT32_MIN, outcome, problems

WORKED_COSTS = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]

# Small budgets for the literal model: past them it is taken as not ending (ModelDoesNotEnd).
LITERAL_BUDGET = {"max_iterations": 400, "max_search_states": 4000, "max_path_cells": 40_000}
ENDING_BUDGET = {"max_iterations": 3000}


def literal(*args):
    return model.optimize_modi(*args, **LITERAL_BUDGET)


def ending(*args):
    return model.optimize_modi_ending(*args, **ENDING_BUDGET)


def index_error(length, index):
    return ("internal", (f"index out of bounds: the len is {length} but the index is {index}",))


# ---------------------------------------------------------------------------------------------
# Worked example and edge cases


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "allocation", "expected"),
    [
        pytest.param(
            [20, 30, 25],
            [10, 25, 30],
            WORKED_COSTS,
            [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]],
            ("ok", (645, [[0, 10, 10, 0], [10, 0, 20, 0], [0, 15, 0, 10]])),
            id="worked-example",
        ),
        pytest.param(
            [20, 30, 25],
            [10, 35, 30],
            WORKED_COSTS,
            [[10, 10, 0], [0, 25, 5], [0, 0, 25]],
            ("ok", (735, [[0, 10, 10], [10, 0, 20], [0, 25, 0]])),
            id="three-shifts-one-degenerate",
        ),
        pytest.param(
            [20, 30, 25],
            [10, 35, 30],
            WORKED_COSTS,
            [[0, 10, 10], [10, 0, 20], [0, 25, 0]],
            ("ok", (735, [[0, 10, 10], [10, 0, 20], [0, 25, 0]])),
            id="optimal-unchanged",
        ),
        pytest.param(
            [5, 15],
            [2, 2, 16],
            [[4, 7, 1], [4, 7, 6]],
            [[2, 2, 1], [0, 0, 15]],
            ("ok", (93, [[0, 0, 5], [2, 2, 11]])),
            id="equal-reduced-costs-first-wins",
        ),
        pytest.param(
            [5, 5],
            [5, 5],
            [[1, 2], [3, 4]],
            [[5, 0], [0, 5]],
            ("ok", (25, [[5, 0], [0, 5]])),
            id="zero-reduced-cost-does-not-enter",
        ),
        pytest.param(
            [5, 5],
            [5, 5],
            [[1, 2], [3, 4]],
            [],
            ("ok", (0, [[0, 0], [0, 0]])),
            id="empty-allocation",
        ),
        pytest.param([0], [], [[7]], [], ("ok", (0, [[0]])), id="no-destinations"),
        pytest.param(
            [5], [5], [[2]], [[5, 9], [4]], ("ok", (10, [[5, 9], [4]])), id="surplus-entries-kept"
        ),
        pytest.param([5], [5], [], [[5]], index_error(0, 0), id="no-cost-rows"),
        pytest.param([], [], [[1]], [], index_error(0, 0), id="no-rows-fails-at-u0"),
        pytest.param(
            [5, 5, 5],
            [5, 5, 5],
            [[1, 1, 1], [1, 1, 1]],
            [],
            index_error(2, 2),
            id="too-few-allocation-rows",
        ),
        pytest.param(
            [5, 5],
            [5, 5],
            [[1, 2], [3]],
            [[5, 0], [0, 5]],
            index_error(1, 1),
            id="short-cost-row-read-by-sweep",
        ),
        pytest.param(
            [5, 5],
            [10, 0],
            [[1, 2], [3]],
            [[5, 0], [5, 0]],
            index_error(1, 1),
            id="short-cost-row-read-by-pricing",
        ),
        pytest.param(
            # Row 2 is missing from the costs but the allocation has it: the sweeps fail at
            # the first basic cell of row 2 that they need.
            [5, 5, 5],
            [5, 5, 5],
            [[1, 2, 3], [4, 5, 6]],
            [[5, 0, 0], [0, 5, 0], [0, 0, 5]],
            index_error(2, 2),
            id="missing-cost-row",
        ),
        pytest.param(
            # Cost row 0 sets the padded width (1), so allocation row 1 stays short.
            [5, 5],
            [5, 5],
            [[1], [3, 4]],
            [[5, 0], [0]],
            index_error(1, 1),
            id="short-allocation-row-read-by-basis",
        ),
        pytest.param(
            # The dummy destination's 0 lands at the end of each row: cell (1, 1) costs 3.
            [4, 4],
            [5],
            [[1], [2, 3]],
            [[4, 0], [1, 3]],
            ("ok", (9, [[1, 3], [4, 0]])),
            id="ragged-costs-that-cover",
        ),
    ],
)
def test_examples(supply, demand, costs, allocation, expected):
    assert outcome(morvane.optimize_modi, supply, demand, costs, allocation) == expected
    assert outcome(ending, supply, demand, costs, allocation) == expected


# ---------------------------------------------------------------------------------------------
# Calls that do not end in the plain form


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "allocation", "expected"),
    [
        pytest.param(
            # The fill closes a cycle; the entering cell lies in the zero dummy column, so the
            # plain search circles the cycle for ever. With the ending rule it finds no loop.
            [20, 30, 25],
            [10, 25, 30],
            WORKED_COSTS,
            [[0, 20, 0], [10, 0, 20], [0, 5, 10]],
            (675, [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 0]]),
            id="search-circles",
        ),
        pytest.param(
            # The loop passes the entering cell twice and theta 0 is taken there: every
            # iteration repeats the first, so the second one starts from a seen state.
            [15, 15, 15],
            [20, 10, 15],
            [[1, 7, 3], [7, 5, 3], [1, 6, 6]],
            [[15, 0, 0], [5, 10, 0], [0, 0, 15]],
            (190, [[15, 0, 0], [5, 10, 0], [0, 0, 15]]),
            id="iterations-repeat",
        ),
    ],
)
def test_non_ending_examples(supply, demand, costs, allocation, expected):
    assert outcome(literal, supply, demand, costs, allocation) == ("does-not-end", None)
    assert morvane.optimize_modi(supply, demand, costs, allocation) == expected
    assert model.optimize_modi_ending(supply, demand, costs, allocation) == expected


# Wrapping drifts: the same few steps repeat with a negative theta, adding the same nonzero
# amounts to the same cells, so the state repeats only after up to 2^31 iterations. In the
# first three the leaving cell is the entering cell (period 1); in the last two cells swap
# in and out of the basis (period 2). The module crosses such runs in jumps.
DRIFTS = [
    (
        [-2, 4, 4, -1],
        [1, 4, 0, 3, 1],
        [[0, 1, 2, 3, 0], [1, 3, 0, 2, 0], [2, 3, 2, 2, 2], [3, 2, 3, 1, 1]],
        [[2, -3, -2, -1, 4], [0, 6, -2, 3, 4], [-3, -2, -1, 5, 0, -2], [4, 0, 2, 4, -1]],
    ),
    (
        [1, 4, 1, 1, -1, -3],
        [-2, 1, 4],
        [[28, 0, 21], [24, 15, 23], [3, 26, 25], [8, 14, 6], [19, 27, 29], [29, 2, 0]],
        [
            [1, 3, 3],
            [-2, 1, 3, 2],
            [-3, -4, 1],
            [-3, 0, 4, 5],
            [-4, 1, -4, -3],
            [-1, 5, -4],
            [2, 4, 4],
        ],
    ),
    (
        [-4, 3, 2, 6, 6],
        [2, -2, -1, -4, 1, 17],
        [
            [19, 28, 5, 27, 5, 3],
            [21, 6, 29, 10, 8, 17],
            [0, 24, 17, 18, 24, 19],
            [6, 8, 10, 9, 15, 9],
            [24, 4, 20, 25, 12, 28],
        ],
        [[24, 17], [245228466, -4, 9, 4], [0, 2147483647, 3, 2], [-3, 3, 2, 4]],
    ),
    (
        [0, 0, 2, 2],
        [1, 1, 2, 2],
        [[0, 0, 1, 2], [3, 1, 1, 2], [3, 2, 2, 3], [1, 1, 3, 0]],
        [
            [2, 1073741824, 20, 1579599331, -377403899],
            [13, 6, 1, -4],
            [17, 2, 0, 1, 27],
            [26, 0, -2147483648, 653028209, -405322565],
            [1073741824, 25, 24, -2147483648, 2147483647],
        ],
    ),
    (
        [0, 2, 2, 1, 2, 3],
        [2, 1, 1, 3, 3, 0],
        [
            [1, 3, 1, 2, 0, 3],
            [3, 2, 3, 1, 0, 2],
            [0, 0, 0, 1, 3, 3],
            [1, 2, 3, 3, 0, 1],
            [0, 1, 2, 3, 1, 2],
            [1, 0, 3, 3, 3, 3],
        ],
        [
            [8, 23, 0, 3, 19, -389779217],
            [2, 27, 3, -2147483647, 0, 1],
            [1, 2, 10, 3, 26, 1],
            [-1, 2147483646, 5, 5, 0, 0],
            [-684571832, 1923420429, -2, 6, 1, -1073741824, 14],
            [4, 4, 6, 3, 1, 4, 3],
            [198666568, 1, 1, 4, 12, 2],
        ],
    ),
]


def scaled(allocation, shift):
    return [[model.wrap(value << shift) for value in row] for row in allocation]


@pytest.mark.parametrize("case", DRIFTS)
@pytest.mark.parametrize("shift", [0, 22, 26, 29])
def test_stationary_drifts_end(case, shift):
    """Scaled by 2^shift the drift's period shrinks to at most 2^(32-shift) iterations, so the
    ending model can follow it; unscaled, only the module's ending is checked."""
    supply, demand, costs, allocation = case
    allocation = scaled(allocation, shift)
    got = outcome(morvane.optimize_modi, supply, demand, costs, allocation)
    assert got[0] == "ok"
    if shift:
        assert got == outcome(ending, supply, demand, costs, allocation)


def test_theta_start_value_no_leaving_cell():
    # Both minus corners hold 2147483647: theta stays there, no cell leaves, the plus
    # corners take 2147483647 and the entering cell joins a basis of m + n cells.
    args = ([1, 1], [1, 1], [[1, 1], [1, 5]], [[INT32_MAX, 0], [0, INT32_MAX]])
    trace = []
    model.modi_optimization(*args, ending=True, trace=trace)
    assert (trace[0]["theta"], trace[0]["leaving"]) == (INT32_MAX, None)
    assert outcome(morvane.optimize_modi, *args) == outcome(ending, *args)


# ---------------------------------------------------------------------------------------------
# Differential checks against the model


def compare(args):
    """The module agrees with the ending model, and with the literal one where that ends."""
    got = outcome(morvane.optimize_modi, *args)
    assert got[0] in ("ok", "internal")
    expected = outcome(ending, *args)
    if expected[0] != "does-not-end":
        assert got == expected
    plain = outcome(literal, *args)
    if plain[0] != "does-not-end":
        assert got == plain


@st.composite
def constructive_starts(draw):
    supply, demand, costs = draw(problems(max_side=6))
    method = draw(st.sampled_from([model.solve_nwcr, model.solve_least_cost, model.solve_vam]))
    start = outcome(method, supply, demand, costs)
    return supply, demand, costs, start[1][1] if start[0] == "ok" else []


@st.composite
def any_allocations(draw):
    supply, demand, costs = draw(problems(max_side=6))
    m, n = len(supply), len(demand)
    cell = st.one_of(
        st.integers(-4, 30),
        st.sampled_from([0, 0, INT32_MAX, INT32_MIN, 2**30]),
        st.integers(INT32_MIN, INT32_MAX),
    )
    rows = draw(st.integers(0, m + 2))
    allocation = [draw(st.lists(cell, min_size=0, max_size=n + 2)) for _ in range(rows)]
    return supply, demand, costs, allocation


@st.composite
def drifting(draw):
    """Small costs and quantities that are multiples of 2^shift, many negative: loops through
    the entering cell twice with a negative theta drift, with periods short enough for the
    ending model to follow."""
    shift = draw(st.integers(20, 30))
    m, n = draw(st.integers(2, 5)), draw(st.integers(2, 5))
    small = st.integers(-3, 6)
    scaled_value = st.integers(-8, 8).map(lambda k: model.wrap(k << shift))
    supply = draw(st.lists(small, min_size=m, max_size=m))
    demand = draw(st.lists(small, min_size=n, max_size=n))
    costs = [draw(st.lists(st.integers(-4, 30), min_size=n, max_size=n)) for _ in range(m)]
    allocation = [
        draw(st.lists(scaled_value, min_size=n + 1, max_size=n + 1)) for _ in range(m + 1)
    ]
    return supply, demand, costs, allocation


@given(constructive_starts())
def test_differential_constructive_starts(args):
    compare(args)


@given(any_allocations())
def test_differential_any_allocation(args):
    compare(args)


@settings(max_examples=300)
@given(drifting())
def test_differential_drifts(args):
    compare(args)


def seeded_problem(rng, m, n, degenerate, top=1000):
    """An m x n balanced problem; when not degenerate no partial sums of supply and demand
    meet, so the North-West Corner start is a spanning tree."""
    step = m + n + 1
    if degenerate:
        supply = [rng.randint(1, 6) * 5 for _ in range(m)]
        demand = [rng.randint(1, 6) * 5 for _ in range(n)]
    else:
        supply = [step * rng.randint(1, 4) + 1 for _ in range(m)]
        demand = [step * rng.randint(1, 4) for _ in range(n)]
    return (
        supply,
        demand,
        [[rng.randint(0 if top < 10 else 1, top) for _ in range(n)] for _ in range(m)],
    )


@pytest.mark.parametrize(
    ("seed", "degenerate", "top"),
    [
        (1, False, 1000),
        (2, False, 1000),
        (3, True, 1000),
        (4, True, 1000),
        (5, False, 3),
        (6, True, 3),
        (7, False, 2**24),
    ],
)
def test_differential_larger(seed, degenerate, top):
    """30 x 40 from the North-West Corner start: tree and non-tree bases, tie-heavy costs,
    and costs large enough that reduced costs could wrap."""
    rng = random.Random(seed)
    supply, demand, costs = seeded_problem(rng, 30, 40, degenerate, top)
    _, allocation = morvane.solve_nwcr(supply, demand, costs)
    args = (supply, demand, costs, allocation)
    got = outcome(morvane.optimize_modi, *args)
    assert got == outcome(model.optimize_modi_ending, *args)
    plain = outcome(model.optimize_modi, *args)
    if not degenerate:  # a spanning tree throughout: the plain form ends
        assert plain == got
    elif plain[0] != "does-not-end":
        assert plain == got


def tree_problem(rng, m, n, low, high):
    """A balanced m x n problem whose North-West Corner start is a spanning tree (no partial
    sums of supply and demand meet), costs drawn from low..high."""
    step = m + 1
    supply = [step * rng.randint(1, 50) + 1 for _ in range(m)]
    parts = [1] * n
    for _ in range(sum(supply) // step - n):
        parts[rng.randrange(n)] += 1
    demand = [step * part for part in parts]
    demand[-1] += m
    costs = [[rng.randint(low, high) for _ in range(n)] for _ in range(m)]
    return supply, demand, costs


@pytest.mark.parametrize(
    ("seed", "m", "n", "low", "high", "start"),
    [
        # the incremental pricing, square and rectangular, with many equal reduced costs
        (11, 20, 20, 1, 1000, model.solve_nwcr),
        (12, 20, 20, 0, 2, model.solve_nwcr),
        (13, 12, 45, 0, 3, model.solve_nwcr),
        (14, 45, 12, 1, 50, model.solve_vam),
        (15, 24, 24, -3, 3, model.solve_least_cost),
        # costs near the ends of 32 bits: reduced costs wrap from the start, or only after
        # the potentials have drifted, so the route switches between both pricings
        (16, 20, 20, INT32_MAX - 1000, INT32_MAX, model.solve_nwcr),
        (17, 20, 20, INT32_MIN, INT32_MIN + 1000, model.solve_nwcr),
        (30, 16, 16, INT32_MIN, INT32_MAX, model.solve_nwcr),
        (31, 16, 16, INT32_MIN, INT32_MAX, model.solve_nwcr),
        (19, 20, 20, 2**26, 2**27, model.solve_nwcr),
        (20, 16, 30, -(2**29), 2**29, model.solve_vam),
    ],
)
def test_differential_tree_route(seed, m, n, low, high, start):
    """Whole runs on a spanning-tree basis: the module's tree, pricing and wrap decision
    against the models. (With wrapping reduced costs the plain form may repeat itself for
    ever; the ending model covers those runs.)"""
    rng = random.Random(seed)
    supply, demand, costs = tree_problem(rng, m, n, low, high)
    _, allocation = start(supply, demand, costs)
    args = (supply, demand, costs, allocation)
    got = outcome(morvane.optimize_modi, *args)
    assert got == outcome(model.optimize_modi_ending, *args)
    plain = outcome(model.optimize_modi, *args)
    if plain[0] != "does-not-end":
        assert got == plain


@st.composite
def tree_starts(draw):
    """Balanced problems of 256 cells or more (where the incremental pricing runs) whose
    North-West Corner start is a spanning tree; costs tie-heavy or spread."""
    m, n = draw(st.integers(8, 24)), draw(st.integers(8, 24))
    if m * n < 256:
        n = 256 // m + 1
    top = draw(st.sampled_from([1, 3, 1000, 2**20]))
    rng = random.Random(draw(st.integers(0, 2**32)))
    supply, demand, costs = tree_problem(rng, m, n, 0, top)
    _, allocation = model.solve_nwcr(supply, demand, costs)
    return supply, demand, costs, allocation


@settings(max_examples=40, deadline=None)
@given(tree_starts())
def test_differential_tree_starts(args):
    assert outcome(morvane.optimize_modi, *args) == outcome(model.optimize_modi, *args)


# ---------------------------------------------------------------------------------------------
# Against an independent solver


@pytest.mark.parametrize("seed", range(6))
def test_optimum_matches_linprog(seed):
    """From a spanning-tree start the basis stays a tree, so MODI ends only when no reduced
    cost is negative: its total is then the optimum of the linear program."""
    np = pytest.importorskip("numpy")
    optimize = pytest.importorskip("scipy.optimize")
    rng = random.Random(100 + seed)
    m, n = rng.randint(2, 9), rng.randint(2, 9)
    while True:  # balanced, with the last demand positive
        supply, demand, costs = seeded_problem(rng, m, n, degenerate=False)
        demand[-1] += sum(supply) - sum(demand)
        if demand[-1] > 0:
            break
    _, allocation = morvane.solve_nwcr(supply, demand, costs)
    total, result = morvane.optimize_modi(supply, demand, costs, allocation)

    equality = np.zeros((m + n, m * n))
    for i in range(m):
        equality[i, i * n : (i + 1) * n] = 1
    for j in range(n):
        equality[m + j, j::n] = 1
    lp = optimize.linprog(
        np.array(costs, dtype=float).ravel(),
        A_eq=equality,
        b_eq=np.array(supply + demand, dtype=float),
        method="highs",
    )
    assert lp.status == 0
    assert total == round(lp.fun)
    assert [sum(row) for row in result] == supply
    assert [sum(column) for column in zip(*result)] == demand
    assert all(value >= 0 for row in result for value in row)
