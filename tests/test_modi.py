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
    ITERATIONS_DO_NOT_END,
    SEARCH_BUDGETS,
    SEARCH_DOES_NOT_END,
    TEST_BUDGETS,
    THETA_DRIFTS,
    StepRecorder,
    any_allocations,
    assert_proved_optimal,
    constructive_starts,
    drifting,
    lp_optimum,
    nwcr_start_problem,
    ok,
    out_of_bounds,
    outcome,
    tree_potentials,
    tree_problem,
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
        pytest.param(
            # Iteration 1 enters a cycle of two states (cells (0, 1) and (0, 2) swap in and
            # out with theta -6). The state after 1 iteration is kept, then the one after 2;
            # after 4 the state is back to the kept one: the state after 2 iterations.
            [8, 8, 2],
            [7, 1, 5],
            [[8, 4, 4], [1, 4, 2], [8, 9, 3]],
            [[-3, -3, -3], [5, -3, 2], [0, 5, 2]],
            (18, [[-3, -6, 0, 0], [5, -3, 2, 0], [0, 8, -1, 0]]),
            id="cycle-stopped-at-kept-state",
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
    trace = StepRecorder()
    model.modi_optimization(supply, demand, costs, allocation, observer=trace, **TEST_BUDGETS)
    trace = trace.steps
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
    recorder = StepRecorder()
    trace = recorder.steps
    assert (
        model.modi_optimization(*arguments, ending=True, observer=recorder, **TEST_BUDGETS)
        == result
    )
    assert {key: trace[0][key] for key in first_step} == first_step
    assert model.optimize_modi_ending(*arguments) == result


def test_model_iterations_example_literal_first_iteration():
    """The literal method repeats the iteration that the ending rule stops after."""
    recorder = StepRecorder()
    trace = recorder.steps
    with pytest.raises(model.ModelDoesNotEnd):
        model.modi_optimization(
            *ITERATIONS_DO_NOT_END, observer=recorder, **{**TEST_BUDGETS, "max_iterations": 3}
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


# Calls that end in the plain form only after some 400 000 iterations: wrapping drifts of
# periods 72 and 661 (a one-step drift broken by two other steps, over and over). They are
# crossed in exact jumps and keep the plain result.
LONG_RUNS = [
    pytest.param(
        [-465517083, 12, 7, 1],
        [-2147483648, -2, 0, -2044505884],
        [[3, 1073741824, 2, 2], [-1433417245, -97736728, -2, 4], [19, 4, 5, 7], [9, 4, 1, 16]],
        [
            [1174398104, -4, 668768193, -2, -3],
            [1, 17, 12, 2147483647, 2147483647],
            [14, 2147483646, 198251571, 1, 11],
            [5, -5, -2116967355, -2147483647, 3],
            [29, 3, 1, 18, -2147483647],
        ],
        (
            945270681,
            [
                [1174398104, -2, -1253966901, 0, -3],
                [1, 17, -2147483637, 0, 2147483647],
                [14, 2147483625, 1949232043, 224748574, 11],
                [52993938, -52993938, -2116967355, -2147483647, 3],
                [-52993904, -2094489691, 0, 0, -2147483647],
            ],
        ),
        id="ends-after-388597-iterations",
    ),
    pytest.param(
        [-2147483648, 18, -79271701, 3],
        [0, -1911048779, 1254806585, 16],
        [
            [-1227846932, 6, 14, 8],
            [-1073741824, 6, 5, 16],
            [2147483646, 14, 9, 17],
            [12, 8, 15, -1073741824],
        ],
        [
            [-3, -1, -4, 19, 19],
            [1, 11, 16, 14, 1073741824],
            [3, -1, 5, -4, -2147483647],
            [3, 30, 25, -2101863840, 6],
            [502638511, 5, 2, 1, -2],
        ],
        (
            -343823776,
            [
                [0, -1, -4, 35, 0],
                [1, 11, 16, -2101863842, -1119361616],
                [0, -1, 8, -4, -2147483647],
                [19, 30, 22, 0, -2101863831],
                [502638511, 5, 2, 1, -2],
            ],
        ),
        id="ends-after-435604-iterations",
    ),
    pytest.param(
        # Never ends in the plain form: the state first comes back after some 2.8 * 10^10
        # iterations, crossed in a few dozen jumps; the result is the kept state.
        [-2147483647, 3, -900109910, 18, -3, 7, -1743603259, 30, -2147483645, 4, 8, -5],
        [17, 28, 10, -2147483646, 2147483647, 311244347],
        [
            [1742383328, 27, 566820942, -268435457, 8, -3],
            [-4, -2147483647, 29, 500531570, 26, 1442968454],
            [2147483646, 268435457, -2147483645, 25, 10, 2],
            [-2147483646, 17, 18, -5, 9, 2147483644],
            [-572014991, 15, 150294079, 9, 2147483646, 7],
            [2147483646, 7, -2147483647, 5, 0, 10],
            [-2147483645, -1, 2147483646, 2, -536870912, 0],
            [2147483644, 2, -1073741824, 822760121, -2147483647, -2147483646],
            [2147483647, 1364590464, -2147483647, -2147483645, 4, 2147483646],
            [-3, -1073741824, 311710603, 20, 11, -2147483646],
            [2147483647, 9, 2147483647, 9, -136636472, -5],
            [16, 26, 27, 7, 268435457, 693808454],
        ],
        [
            [30, 29, -2, 10, 10, 2147483644, 2147483644],
            [22, -2147483647, 21, -1843049757, 2147483644, 23, 12],
            [6, -4, -2147483645, 11, 24, 12, 17],
            [12, 11, 2147483647, -5, 11, 11, 6],
            [2147483644, 9, -1045208362, 7, 23, 249688547, 3],
            [-2, 18, -3, 14, 12, 15, -2147483646],
            [20, 4, 7, 18, 5, 23, 708523231],
            [15, -2147483647, 15, 30, 16, 0, 1699936194],
            [2147483644, -5, -5, -2147483646, -2147483647, 257261919, 2147483645],
            [4, -3, -824708670, 6, -1, 2147483646, 12],
            [22, 2, 30, 7, -2147483647, -2147483647, -1937400729],
            [-2147483646, -3, 6, -2147483647, 17, -74481135, 2147483647],
            [-1208551446, 18, 29, 22, 2147483647, -3, 11],
        ],
        (
            1441364239,
            [
                [30, 29, 2, 10, 10, 2147483644, 2147483640],
                [22, 257261959, 21, -1843049751, 2147483644, 23, 1890221696],
                [6, -4, -2147483645, 11, 24, 12, 17],
                [12, 11, 2147483647, -5, 11, 11, 6],
                [2147483644, 9, -1045208362, 7, 23, 249688547, 3],
                [-2, 18, -3, 14, -1699936291, 1699936318, -2147483646],
                [20, -1890221739, 7, 1890221761, -1696222347, -1890221690, 0],
                [15, 1699936228, -1890221675, 34, 1890221702, 0, 0],
                [-69, -5, -5, -2147483646, 77, -1890221743, 0],
                [1890221743, -3, -824708670, -1890221743, -1, -2147483628, 0],
                [-2147483599, 2080507241, 0, -2147483625, 1196133214, 741775611, -1937400729],
                [-1890221676, -3, 1890221722, -2147483647, 309803697, -902522602, 518237753],
                [-1208551446, 18, 29, 22, 2147483647, -3, 11],
            ],
        ),
        id="state-back-after-2.8e10-iterations",
    ),
]


@pytest.mark.parametrize(("supply", "demand", "costs", "allocation", "expected"), LONG_RUNS)
def test_long_runs_keep_their_result(supply, demand, costs, allocation, expected):
    assert morvane.optimize_modi(supply, demand, costs, allocation) == expected


def test_nested_drift_jumps_agree_with_the_model():
    """The first long run with its quantities scaled by 2^20: some 4000 iterations, of which
    the module steps about 500 and crosses the rest in jumps that stop at the kept state's
    replacements; the ending model steps them all."""
    supply, demand, costs, allocation, _ = LONG_RUNS[0].values
    args = (supply, demand, costs, scaled(allocation, 20))
    expected = model.optimize_modi_ending(*args, max_iterations=20_000)
    assert morvane.optimize_modi(*args) == expected


# Calls that end at the work budget: the plain form runs on with no state coming back and no
# period to cross (here theta itself drifts from round to round); the call returns the
# allocation reached, with its total. (Before the budget counted work, and before periods of
# any length were crossed, hostile inputs held the interpreter for up to minutes: 23 s for a
# 150 x 150 one that now ends in a fifth of a second, its state coming back after 2^32 + 1
# iterations.)
BUDGET_ENDS = [
    pytest.param(
        *THETA_DRIFTS,
        id="theta-drifts",
    ),
]


@pytest.mark.parametrize(("supply", "demand", "costs", "allocation"), BUDGET_ENDS)
def test_budget_ends_with_the_allocation_reached(supply, demand, costs, allocation):
    with pytest.raises(model.ModelDoesNotEnd):
        ending(supply, demand, costs, allocation)
    total, result = morvane.optimize_modi(supply, demand, costs, allocation)
    balanced = [list(supply), list(demand), [list(row) for row in costs]]
    model.balance_problem(*balanced)
    assert total == model.total_cost(result, balanced[2], len(balanced[0]), len(balanced[1]))


def test_theta_start_value_no_leaving_cell():
    # Both minus corners hold 2147483647: theta stays there, no cell leaves, the plus
    # corners take 2147483647 and the entering cell joins a basis of m + n cells.
    args = ([1, 1], [1, 1], [[1, 1], [1, 5]], [[INT32_MAX, 0], [0, INT32_MAX]])
    trace = StepRecorder()
    model.modi_optimization(*args, ending=True, observer=trace)
    assert (trace.steps[0]["theta"], trace.steps[0]["leaving"]) == (INT32_MAX, None)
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


def compare_ending(*args):
    """The module agrees with the ending model (which must end), and with the literal model
    where that ends."""
    got = outcome(morvane.optimize_modi, *args)
    assert got == outcome(model.optimize_modi_ending, *args)
    plain = outcome(model.optimize_modi, *args)
    if plain[0] != "does-not-end":
        assert got == plain


@given(constructive_starts())
def test_differential_constructive_starts(args):
    compare(args)


@pytest.mark.slow
@given(any_allocations())
def test_differential_any_allocation(args):
    compare(args)


@pytest.mark.slow
@settings(max_examples=300)
@given(drifting())
def test_differential_drifts(args):
    compare(args)


@pytest.mark.slow
@pytest.mark.parametrize(("m", "n"), [(7, 8), (8, 8), (8, 9), (4, 16), (4, 17), (1, 64)])
@pytest.mark.parametrize("seed", range(4))
def test_differential_drifts_around_the_state_hash_limit(m, n, seed):
    """Drifting runs, where states repeat and rounds recur, on blocks of about 64 cells: the
    blocks of up to 64 cells keep no state hash and compare states outright, larger ones keep
    it (balancing may add a line to either)."""
    rng = random.Random(m * 1000 + n * 10 + seed)
    shift = rng.randint(20, 30)
    supply = [rng.randint(-3, 6) for _ in range(m)]
    demand = [rng.randint(-3, 6) for _ in range(n)]
    costs = [[rng.randint(-4, 30) for _ in range(n)] for _ in range(m)]
    allocation = [
        [model.wrap(rng.randint(-8, 8) << shift) for _ in range(n + 1)] for _ in range(m + 1)
    ]
    compare((supply, demand, costs, allocation))


@pytest.mark.slow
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


@pytest.mark.slow
@pytest.mark.parametrize(
    ("m", "n"),
    [(4, 6), (5, 5), (4, 7), (6, 6), (7, 7), (1, 12), (12, 1), (1, 25), (25, 1), (2, 11), (3, 9)],
)
@pytest.mark.parametrize("degenerate", [False, True])
def test_differential_at_the_inline_limits(m, n, degenerate):
    """Blocks of about 24 cells and 12 rows and columns, where a run's working structures
    outgrow the room kept inside it and move to the heap, from tree and degenerate starts,
    with tie-heavy costs and with a start where every cell is given."""
    rng = random.Random(m * 100 + n)
    for top in (3, 1000):
        supply, demand, costs = nwcr_start_problem(rng, m, n, degenerate, top)
        _, allocation = morvane.solve_nwcr(supply, demand, costs)
        compare((supply, demand, costs, allocation))
        everywhere = [[rng.randint(-2, 9) for _ in range(n)] for _ in range(m)]
        compare((supply, demand, costs, everywhere))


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
        pytest.param(30, 16, 16, INT32_MIN, INT32_MAX, model.solve_nwcr, marks=pytest.mark.slow),
        pytest.param(31, 16, 16, INT32_MIN, INT32_MAX, model.solve_nwcr, marks=pytest.mark.slow),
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
    compare_ending(supply, demand, costs, allocation)


@pytest.mark.parametrize(
    ("low", "high"),
    [
        # kept pricing reads 16-bit copies of the costs when their span is below 2^16, and the
        # 32-bit costs otherwise: both sides of the edge, and at both ends of 32 bits
        (-32768, 32767),
        (0, 65536),
        (INT32_MAX - 65535, INT32_MAX),
        (INT32_MIN, INT32_MIN + 65535),
        (INT32_MIN + 1, INT32_MIN + 65537),
    ],
)
def test_differential_tree_route_cost_span(low, high):
    rng = random.Random(high)
    supply, demand, costs = tree_problem(rng, 18, 22, low, high)
    costs[3][5], costs[11][17] = low, high  # the span is exactly high - low
    _, allocation = model.solve_nwcr(supply, demand, costs)
    compare_ending(supply, demand, costs, allocation)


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
    pytest.importorskip("scipy.optimize")
    rng = random.Random(100 + seed)
    m, n = rng.randint(2, 9), rng.randint(2, 9)
    while True:  # balanced, with the last demand positive
        supply, demand, costs = nwcr_start_problem(rng, m, n, degenerate=False)
        demand[-1] += sum(supply) - sum(demand)
        if demand[-1] > 0:
            break
    _, allocation = morvane.solve_nwcr(supply, demand, costs)
    total, result = morvane.optimize_modi(supply, demand, costs, allocation)
    assert total == round(lp_optimum(supply, demand, costs))
    assert [sum(row) for row in result] == supply
    assert [sum(column) for column in zip(*result)] == demand
    assert all(value >= 0 for row in result for value in row)


def separable_costs(rng, m, n):
    """Costs a_i + b_j + e_ij with a, b in +-3 * 2^28 and e in 1..1000: the reduced costs over
    any basis are those of e alone, small, but the potentials' bounds (the costs' spread
    plus the potentials', over 2^31) leave room for a wrapping one, so the tree route prices
    every cell on every iteration."""
    spread = 3 * 2**28
    a = rng.integers(-spread, spread + 1, size=m)
    b = rng.integers(-spread, spread + 1, size=n)
    return a[:, None] + b[None, :] + rng.integers(1, 1001, size=(m, n))


@pytest.mark.slow
@pytest.mark.parametrize(
    ("m", "n", "costs"),
    [
        # kept pricing, some 19 000 iterations: the work budget as a whole
        (1000, 1000, lambda rng, m, n: rng.integers(1, 1001, size=(m, n))),
        # a pass over every cell on each of thousands of iterations, more than the budget
        # holds at full charge: the room kept for 64 * (m + n) tree iterations (with room for
        # m + n of them, this run is cut short)
        (600, 600, separable_costs),
    ],
)
def test_large_tree_run_reaches_the_optimum(m, n, costs):
    """Runs from the North-West Corner plan of a non-degenerate problem take some 10 * (m + n)
    spanning-tree iterations: the work budget must let them all through (it lets at least
    64 * (m + n) through), and the run must end at the optimum. Optimality is checked by its
    certificate, in exact integers: the plan's positive cells form a spanning tree (the
    problem is non-degenerate), whose potentials price every cell at 0 or more."""
    np = pytest.importorskip("numpy")
    rng = np.random.default_rng(20)
    # Supplies (m + 1) a + 1, demands m + 1 times a split of the a's sum, the last plus m: a
    # subset of supplies sums to its size modulo m + 1, of demands to 0 or m, so partial
    # sums meet only for all lines and every basis holds m + n - 1 positive cells.
    a = rng.integers(1, 101, size=m)
    cuts = np.sort(rng.choice(np.arange(1, int(a.sum())), size=n - 1, replace=False))
    supply = (m + 1) * a + 1
    demand = (m + 1) * np.diff(np.concatenate(([0], cuts, [a.sum()])))
    demand[-1] += m
    costs = costs(rng, m, n)
    args = supply.tolist(), demand.tolist(), costs.tolist()
    _, start = morvane.solve_nwcr(*args)
    total, result = morvane.optimize_modi(*args, start)

    plan = np.array(result, dtype=np.int64)
    assert (plan >= 0).all()
    assert (plan.sum(axis=1) == supply).all() and (plan.sum(axis=0) == demand).all()
    exact = int((plan * costs).sum())
    assert exact < int((np.array(start, dtype=np.int64) * costs).sum())
    assert total == (exact + 2**31) % 2**32 - 2**31  # the total wraps at 32 bits
    rows, columns = np.nonzero(plan)
    assert len(rows) == m + n - 1
    # Potentials over the positive cells (one tree: they span) prove the plan optimal.
    u, v, tree = tree_potentials(costs.astype(np.int64), rows, columns)
    assert tree.max() == 0
    assert assert_proved_optimal(supply, demand, costs, plan, u.tolist(), v.tolist()) == exact


def test_tree_allowance_lets_a_long_fully_priced_run_through():
    """The work budget lets some 64 * (m + n) tree iterations through however much each costs
    (a little fewer, with the fixed charge per iteration). An n x n assignment from its
    diagonal, the North-West Corner plan, to its anti-diagonal, the one optimum under costs
    (i + 1)(j + 1), takes n * n / 4 tree iterations: 22 500 = 37.5 * (m + n) at n = 300. The
    terms a_i + b_j (+-3 * 2^28) move neither the optimum nor any reduced cost, but leave room
    for a wrapping one, so every iteration prices every cell and is charged the most a tree
    iteration can be. With room for 32 * (m + n) such iterations the run is cut short."""
    np = pytest.importorskip("numpy")
    n = 300
    sign = np.where(np.arange(n) % 2 == 0, 1, -1)
    costs = np.outer(np.arange(1, n + 1), np.arange(1, n + 1)) + 3 * 2**28 * (
        sign[:, None] + sign[None, :]
    )
    args = [1] * n, [1] * n, costs.tolist()
    _, start = morvane.solve_nwcr(*args)
    assert start == np.eye(n, dtype=int).tolist()
    total, result = morvane.optimize_modi(*args, start)
    anti = np.eye(n, dtype=int)[::-1]
    assert result == anti.tolist()
    exact = int((anti * costs).sum())
    assert total == (exact + 2**31) % 2**32 - 2**31
