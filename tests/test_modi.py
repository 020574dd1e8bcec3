"""optimize_modi: the worked examples and edge cases (run against the module, the literal model
and the model with the ending rules), the calls that do not end as written, the model's steps,
drifts, differential checks against the model, and the optimum against an independent solver."""

from __future__ import annotations

import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import model
import morvane
from support import (
    EXAMPLE_COSTS,
    INT32_MAX,
    INT32_MIN,
    SEARCH_BUDGETS,
    TEST_BUDGETS,
    ok,
    out_of_bounds,
    outcome,
    problems,
)

# Small budgets for the literal model: past them it is taken as not ending (ModelDoesNotEnd).
LITERAL_BUDGET = {"max_iterations": 400, "max_search_states": 4000, "max_path_cells": 40_000}
ENDING_BUDGET = {"max_iterations": 3000}


def literal(*args):
    return model.optimize_modi(*args, **LITERAL_BUDGET)


def ending(*args):
    return model.optimize_modi_ending(*args, **ENDING_BUDGET)


# ---------------------------------------------------------------------------------------------
# Worked example and edge cases


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "allocation", "expected"),
    [
        pytest.param(
            [20, 30, 25],
            [10, 25, 30],
            EXAMPLE_COSTS,
            [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]],
            ok(645, [[0, 10, 10, 0], [10, 0, 20, 0], [0, 15, 0, 10]]),
            id="worked-example",
        ),
        pytest.param(
            [20, 30, 25],
            [10, 35, 30],
            EXAMPLE_COSTS,
            [[10, 10, 0], [0, 25, 5], [0, 0, 25]],
            ok(735, [[0, 10, 10], [10, 0, 20], [0, 25, 0]]),
            id="three-shifts-one-degenerate",
        ),
        pytest.param(
            [20, 30, 25],
            [10, 35, 30],
            EXAMPLE_COSTS,
            [[0, 10, 10], [10, 0, 20], [0, 25, 0]],
            ok(735, [[0, 10, 10], [10, 0, 20], [0, 25, 0]]),
            id="optimal-unchanged",
        ),
        pytest.param(
            [5, 15],
            [2, 2, 16],
            [[4, 7, 1], [4, 7, 6]],
            [[2, 2, 1], [0, 0, 15]],
            ok(93, [[0, 0, 5], [2, 2, 11]]),
            id="equal-reduced-costs-first-wins",
        ),
        pytest.param(
            [5, 5],
            [5, 5],
            [[1, 2], [3, 4]],
            [[5, 0], [0, 5]],
            ok(25, [[5, 0], [0, 5]]),
            id="zero-reduced-cost-does-not-enter",
        ),
        pytest.param(
            [5, 5],
            [5, 5],
            [[1, 2], [3, 4]],
            [],
            ok(0, [[0, 0], [0, 0]]),
            id="empty-allocation",
        ),
        pytest.param([0], [], [[7]], [], ok(0, [[0]]), id="no-destinations"),
        pytest.param(
            [5], [5], [[2]], [[5, 9], [4]], ok(10, [[5, 9], [4]]), id="surplus-entries-kept"
        ),
        pytest.param(
            # Both minus corners hold 2147483647: theta stays at its starting value, no cell
            # leaves, and the entering cell joins a basis of m + n cells.
            [5, 5],
            [5, 5],
            [[1, 1], [1, 5]],
            [[INT32_MAX, 1], [0, INT32_MAX]],
            ok(-1, [[0, INT32_MIN], [INT32_MAX, 0]]),
            id="theta-starting-value",
        ),
        pytest.param(
            [1, 1],
            [1, 1],
            [[1, 1], [1, 5]],
            [[INT32_MAX, 0], [0, INT32_MAX]],
            ok(-2, [[0, INT32_MAX], [INT32_MAX, 0]]),
            id="theta-starting-value-fill",
        ),
        pytest.param([5], [5], [], [[5]], out_of_bounds(0, 0), id="no-cost-rows"),
        pytest.param([], [], [[1]], [], out_of_bounds(0, 0), id="no-rows-fails-at-u0"),
        pytest.param(
            [5, 5, 5],
            [5, 5, 5],
            [[1, 1, 1], [1, 1, 1]],
            [],
            out_of_bounds(2, 2),
            id="too-few-allocation-rows",
        ),
        pytest.param(
            [5, 5],
            [5, 5],
            [[1, 2], [3]],
            [[5, 0], [0, 5]],
            out_of_bounds(1, 1),
            id="short-cost-row-read-by-sweep",
        ),
        pytest.param(
            # The entering-cell scan needs the missing cost of non-basic cell (1, 1).
            [5, 5],
            [5, 5],
            [[1, 2], [3]],
            [[5, 5], [5, 0]],
            out_of_bounds(1, 1),
            id="short-cost-row-read-by-entering-scan",
        ),
        pytest.param(
            [5, 5],
            [10, 0],
            [[1, 2], [3]],
            [[5, 0], [5, 0]],
            out_of_bounds(1, 1),
            id="short-cost-row-read-by-pricing",
        ),
        pytest.param(
            # Row 2 is missing from the costs but the allocation has it: the sweeps fail at
            # the first basic cell of row 2 that they need.
            [5, 5, 5],
            [5, 5, 5],
            [[1, 2, 3], [4, 5, 6]],
            [[5, 0, 0], [0, 5, 0], [0, 0, 5]],
            out_of_bounds(2, 2),
            id="missing-cost-row",
        ),
        pytest.param(
            # Cost row 0 sets the padded width (1), so allocation row 1 stays short.
            [5, 5],
            [5, 5],
            [[1], [3, 4]],
            [[5, 0], [0]],
            out_of_bounds(1, 1),
            id="short-allocation-row-read-by-basis",
        ),
        pytest.param(
            # The padded rows are only as wide as cost row 0: allocation entry 1 is missing.
            [5, 5],
            [5, 5],
            [[1], [2, 3]],
            [],
            out_of_bounds(1, 1),
            id="padded-row-too-short",
        ),
        pytest.param(
            # The dummy destination's 0 lands at the end of each row: cell (1, 1) costs 3.
            [4, 4],
            [5],
            [[1], [2, 3]],
            [[4, 0], [1, 3]],
            ok(9, [[1, 3], [4, 0]]),
            id="ragged-costs-that-cover",
        ),
    ],
)
@pytest.mark.parametrize(
    "optimize", [morvane.optimize_modi, literal, ending], ids=["module", "literal", "ending"]
)
def test_examples(optimize, supply, demand, costs, allocation, expected):
    assert outcome(optimize, supply, demand, costs, allocation) == expected


# ---------------------------------------------------------------------------------------------
# Calls that do not end in the plain form

# The two inputs on which the method as written does not end.
SEARCH_DOES_NOT_END = (
    [20, 30, 25],
    [10, 25, 30],
    EXAMPLE_COSTS,
    [[0, 20, 0], [10, 0, 20], [0, 5, 10]],
)
ITERATIONS_DO_NOT_END = (
    [15, 15, 15],
    [20, 10, 15],
    [[1, 7, 3], [7, 5, 3], [1, 6, 6]],
    [[15, 0, 0], [5, 10, 0], [0, 0, 15]],
)


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "allocation", "expected"),
    [
        pytest.param(
            # The fill closes a cycle; the entering cell lies in the zero dummy column, so the
            # plain search circles the cycle for ever. With the ending rule it finds no loop.
            *SEARCH_DOES_NOT_END,
            (675, [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 0]]),
            id="search-circles",
        ),
        pytest.param(
            # The loop passes the entering cell twice and theta 0 is taken there: every
            # iteration repeats the first, so the second one starts from a seen state.
            *ITERATIONS_DO_NOT_END,
            (190, [[15, 0, 0], [5, 10, 0], [0, 0, 15]]),
            id="iterations-repeat",
        ),
    ],
)
def test_non_ending_examples(supply, demand, costs, allocation, expected):
    assert outcome(literal, supply, demand, costs, allocation) == ("does-not-end", None)
    assert morvane.optimize_modi(supply, demand, costs, allocation) == expected
    assert model.optimize_modi_ending(supply, demand, costs, allocation) == expected


# ---------------------------------------------------------------------------------------------
# The model's steps, on the iterations of the worked examples and the edge cases


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "allocation", "steps"),
    [
        pytest.param(
            [20, 30, 25],
            [10, 25, 30],
            EXAMPLE_COSTS,
            [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]],
            [
                {
                    "u": [0, 0, 3],
                    "v": [9, 6, 13, -3],
                    "entering": (0, 2),
                    "loop": [(0, 2), (0, 1), (2, 1), (2, 2)],
                    "theta": 10,
                    "leaving": (2, 2),
                },
            ],
            id="worked-example",
        ),
        pytest.param(
            [20, 30, 25],
            [10, 35, 30],
            EXAMPLE_COSTS,
            [[10, 10, 0], [0, 25, 5], [0, 0, 25]],
            [
                {
                    "entering": (2, 1),
                    "loop": [(2, 1), (2, 2), (1, 2), (1, 1)],
                    "theta": 25,
                    "leaving": (2, 2),
                },
                {
                    "entering": (1, 0),
                    "loop": [(1, 0), (1, 1), (0, 1), (0, 0)],
                    "theta": 0,
                    "leaving": (1, 1),
                },
                {
                    "entering": (0, 2),
                    "loop": [(0, 2), (0, 0), (1, 0), (1, 2)],
                    "theta": 10,
                    "leaving": (0, 0),
                },
            ],
            id="three-shifts",
        ),
        pytest.param(
            [20, 30, 25],
            [10, 35, 30],
            EXAMPLE_COSTS,
            [[0, 10, 10], [10, 0, 20], [0, 25, 0]],
            [],
            id="optimal-unchanged",
        ),
        pytest.param(
            [5, 15],
            [2, 2, 16],
            [[4, 7, 1], [4, 7, 6]],
            [[2, 2, 1], [0, 0, 15]],
            [{"entering": (1, 0)}, {"entering": (1, 1)}],
            id="equal-reduced-costs",
        ),
        pytest.param(
            [5, 5],
            [5, 5],
            [[1, 1], [1, 5]],
            [[INT32_MAX, 1], [0, INT32_MAX]],
            [{"entering": (1, 0), "theta": INT32_MAX, "leaving": None}],
            id="theta-starting-value",
        ),
        pytest.param(
            [1, 1],
            [1, 1],
            [[1, 1], [1, 5]],
            [[INT32_MAX, 0], [0, INT32_MAX]],
            [{"entering": (1, 0), "theta": INT32_MAX, "leaving": None}],
            id="theta-starting-value-fill",
        ),
    ],
)
def test_model_modi_iterations(supply, demand, costs, allocation, steps):
    trace = []
    model.modi_optimization(supply, demand, costs, allocation, trace=trace, **TEST_BUDGETS)
    assert [{key: step[key] for key in expected} for step, expected in zip(trace, steps)] == steps
    assert len(trace) == len(steps)


def cells_basis(m, n, cells):
    return [[(i, j) in cells for j in range(n)] for i in range(m)]


@pytest.mark.parametrize(
    ("costs", "m", "n", "basic_cells", "expected"),
    [
        pytest.param(
            [row + [0] for row in EXAMPLE_COSTS],
            3,
            4,
            {(0, 1), (1, 0), (1, 2), (2, 1), (2, 2), (2, 3)},
            ("ok", ([0, 0, 3], [9, 6, 13, -3])),
            id="worked-example-iteration-1",
        ),
        pytest.param(
            [row + [0] for row in EXAMPLE_COSTS],
            3,
            4,
            {(0, 1), (0, 2), (1, 0), (1, 2), (2, 1), (2, 3)},
            ("ok", ([0, 3, 3], [6, 6, 10, -3])),
            id="worked-example-iteration-2",
        ),
        # Rows and columns that no basic cell connects to row 0 get 0.
        pytest.param(
            [[4, 9], [9, 5]], 2, 2, {(0, 0), (1, 1)}, ("ok", ([0, 0], [4, 0])), id="unconnected"
        ),
        # A cycle: the cell met first decides; (1, 1) is passed over, its cost unchecked.
        pytest.param(
            [[1, 2], [3, 9]],
            2,
            2,
            {(0, 0), (0, 1), (1, 0), (1, 1)},
            ("ok", ([0, 2], [1, 2])),
            id="cycle",
        ),
        # Differences wrap: u[1] = INT32_MIN - 1 and v[1] = -5 - INT32_MAX.
        pytest.param(
            [[1, 0], [INT32_MIN, -5]],
            2,
            2,
            {(0, 0), (1, 0), (1, 1)},
            ("ok", ([0, INT32_MAX], [1, 2147483644])),
            id="wrapping",
        ),
        pytest.param([[1, 2]], 1, 0, set(), ("ok", ([0], [])), id="no-columns"),
        pytest.param([[1]], 0, 0, set(), out_of_bounds(0, 0), id="no-rows"),
    ],
)
def test_model_compute_potentials(costs, m, n, basic_cells, expected):
    basis = cells_basis(m, n, basic_cells)
    assert outcome(model.compute_potentials, costs, basis, m, n) == expected


@pytest.mark.parametrize(
    ("costs", "basic_cells", "u", "v", "entering"),
    [
        pytest.param(
            [row + [0] for row in EXAMPLE_COSTS],
            {(0, 1), (1, 0), (1, 2), (2, 1), (2, 2), (2, 3)},
            [0, 0, 3],
            [9, 6, 13, -3],
            (0, 2),
            id="worked-example-iteration-1",
        ),
        pytest.param(
            [row + [0] for row in EXAMPLE_COSTS],
            {(0, 1), (0, 2), (1, 0), (1, 2), (2, 1), (2, 3)},
            [0, 3, 3],
            [6, 6, 10, -3],
            None,
            id="worked-example-iteration-2",
        ),
        pytest.param(
            [[1, 2], [3, 4]], {(0, 0), (0, 1), (1, 1)}, [0, 2], [1, 2], None, id="zero-never-enters"
        ),
        # -4 - (INT32_MAX + 0) wraps to a positive value; (0, 1) at -1 enters.
        pytest.param(
            [[0, -1], [-4, 0]], {(0, 0), (1, 1)}, [0, INT32_MAX], [0, 0], (0, 1), id="wrapping"
        ),
    ],
)
def test_model_find_entering_cell(costs, basic_cells, u, v, entering):
    m, n = len(u), len(v)
    basis = cells_basis(m, n, basic_cells)
    assert model.find_entering_cell(costs, basis, u, v, m, n) == entering


@pytest.mark.parametrize(
    ("allocation", "m", "n", "basic_cells"),
    [
        pytest.param([[5, 0], [0, 5]], 2, 2, {(0, 0), (0, 1), (1, 1)}, id="fill-one"),
        pytest.param([[0, 0], [0, 0]], 2, 2, {(0, 0), (0, 1), (1, 0)}, id="fill-from-empty"),
        pytest.param(
            [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 0]],
            3,
            4,
            {(0, 0), (0, 1), (1, 0), (1, 2), (2, 1), (2, 2)},
            id="fill-closes-cycle",
        ),
        pytest.param(
            [[15, 0, 0], [5, 10, 0], [0, 0, 15]],
            3,
            3,
            {(0, 0), (0, 1), (1, 0), (1, 1), (2, 2)},
            id="fill-after-nwcr",
        ),
        pytest.param(
            [[1, 1], [1, 1]], 2, 2, {(0, 0), (0, 1), (1, 0), (1, 1)}, id="more-than-m+n-1"
        ),
        pytest.param([[-3, 0]], 1, 2, {(0, 0), (0, 1)}, id="negative-filled"),
        pytest.param([[0, 0]], 1, 0, set(), id="no-columns"),
    ],
)
def test_model_initial_basis(allocation, m, n, basic_cells):
    basis = model.initial_basis(allocation, m, n)
    assert {(i, j) for i in range(m) for j in range(n) if basis[i][j]} == basic_cells


@pytest.mark.parametrize(
    ("allocation", "costs", "padded"),
    [
        ([], [[1, 2], [3, 4]], [[0, 0], [0, 0]]),
        ([[5]], [[1, 2, 0]], [[5, 0, 0]]),
        ([[1, 2, 3], [4]], [[1, 2], [3]], [[1, 2, 3], [4, 0]]),
        ([[1]], [[1], [2, 3], [4, 5]], [[1], [0], [0]]),
    ],
)
def test_model_pad_allocation(allocation, costs, padded):
    model.pad_allocation(allocation, costs)
    assert allocation == padded


@pytest.mark.parametrize(
    ("arguments", "budget_message", "first_step", "result"),
    [
        pytest.param(
            SEARCH_DOES_NOT_END,
            "loop search",
            {"entering": (2, 3), "loop": None},
            (675, [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 0]]),
            id="search",
        ),
        pytest.param(
            ITERATIONS_DO_NOT_END,
            "iterations",
            {
                "entering": (1, 2),
                "loop": [(1, 2), (1, 1), (0, 1), (0, 0), (1, 0), (1, 2), (2, 2)],
                "theta": 0,
                "leaving": (1, 2),
            },
            (190, [[15, 0, 0], [5, 10, 0], [0, 0, 15]]),
            id="iterations",
        ),
    ],
)
def test_model_modi_calls_that_do_not_end(arguments, budget_message, first_step, result):
    with pytest.raises(model.ModelDoesNotEnd, match=budget_message):
        model.optimize_modi(*arguments)
    trace = []
    assert model.modi_optimization(*arguments, ending=True, trace=trace, **TEST_BUDGETS) == result
    assert {key: trace[0][key] for key in first_step} == first_step
    assert model.optimize_modi_ending(*arguments) == result


def test_model_iterations_example_literal_first_iteration():
    """The literal method repeats the iteration that the ending rule stops after."""
    trace = []
    with pytest.raises(model.ModelDoesNotEnd):
        model.modi_optimization(
            *ITERATIONS_DO_NOT_END, trace=trace, **{**TEST_BUDGETS, "max_iterations": 3}
        )
    assert len(trace) == 3
    assert trace[0] == trace[1] == trace[2]


@pytest.mark.parametrize(
    ("basis", "entering", "loop"),
    [
        # A loop through a cell twice (the entering cell) is accepted when it closes.
        pytest.param(
            [[True, True, False], [True, True, False], [False, False, True]],
            (1, 2),
            [(1, 2), (1, 1), (0, 1), (0, 0), (1, 0), (1, 2), (2, 2)],
            id="entering-cell-twice",
        ),
        # Highest index explored first: the 4-corner loop via column 2 is found first.
        pytest.param(
            [[False, True, True], [True, True, False], [True, False, True]],
            (0, 0),
            [(0, 0), (0, 2), (2, 2), (2, 0)],
            id="highest-index-first",
        ),
        pytest.param([[False, True], [False, True]], (0, 0), None, id="no-basic-cell-in-column"),
        pytest.param([[False]], (0, 0), None, id="single-cell"),
    ],
)
def test_model_find_loop(basis, entering, loop):
    m, n = len(basis), len(basis[0])
    for ending in (False, True):
        assert model.find_loop(basis, m, n, entering, ending=ending, **SEARCH_BUDGETS) == loop


# ---------------------------------------------------------------------------------------------
# Drifts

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


def nwcr_start_problem(rng, m, n, degenerate, top=1000):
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
    supply, demand, costs = nwcr_start_problem(rng, 30, 40, degenerate, top)
    _, allocation = morvane.solve_nwcr(supply, demand, costs)
    args = (supply, demand, costs, allocation)
    got = outcome(morvane.optimize_modi, *args)
    assert got == outcome(model.optimize_modi_ending, *args)
    plain = outcome(model.optimize_modi, *args)
    if not degenerate:  # a spanning tree throughout: the plain form ends
        assert plain == got
    elif plain[0] != "does-not-end":
        assert plain == got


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
        supply, demand, costs = nwcr_start_problem(rng, m, n, degenerate=False)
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
