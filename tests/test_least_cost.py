"""Least Cost Method: exact results and failures for the worked example and the edge cases, and
the model's selection step (the differential tests it shares with the other constructive
methods are in test_constructive.py)."""

import copy

import pytest

import model
import morvane
from support import EXAMPLE_COSTS, INT32_MAX, INT32_MIN, ok, out_of_bounds, outcome, value_error

FAILURE = value_error(model.LEAST_COST_FAILURE)

CASES = [
    # (supply, demand, costs, outcome)
    pytest.param(
        [20, 30, 25],
        [10, 25, 30],
        EXAMPLE_COSTS,
        ok(675, [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]]),
        id="worked example: dummy destination last, (1,0) before (2,1) at cost 9",
    ),
    pytest.param(
        [10, 15],
        [12, 8, 9],
        [[4, 2, 7], [3, 5, 1]],
        ok(51, [[2, 8, 0], [6, 0, 9], [4, 0, 0]]),
        id="dummy source row last",
    ),
    pytest.param([], [], [], ok(0, []), id="empty"),
    pytest.param([0, 0], [], [[], []], ok(0, [[], []]), id="no destinations"),
    pytest.param([], [5], [], ok(0, [[5]]), id="only demand: the dummy pass ships"),
    pytest.param([5], [], [[]], ok(0, [[5]]), id="only supply: dummy destination"),
    pytest.param([5], [], [], out_of_bounds(0, 0), id="only supply, no cost rows"),
    pytest.param([0, 0], [0, 0], [[1, 2], [3, 4]], ok(0, [[0, 0], [0, 0]]), id="all zero"),
    pytest.param(
        [3, 3],
        [2, 2, 2],
        [[4, 4, 4], [4, 4, 4]],
        ok(24, [[2, 1, 0], [0, 1, 2]]),
        id="equal costs: row-major order",
    ),
    pytest.param(
        [5, 5],
        [5, 5],
        [[1, 2], [3, 4]],
        ok(25, [[5, 0], [0, 5]]),
        id="row and column close together",
    ),
    pytest.param(
        [5, 5, 5],
        [4, 4],
        [[1, 1], [1, 1], [1, 1]],
        ok(8, [[4, 1, 0], [0, 3, 2], [0, 0, 5]]),
        id="equal dummy cells in row-major order",
    ),
    pytest.param(
        [5, 5],
        [5],
        [[1], [9]],
        ok(5, [[5, 0], [0, 5]]),
        id="the dummy column waits although its 0 is cheaper than the real cell left",
    ),
    pytest.param(
        [5],
        [5, 5],
        [[1, 9]],
        ok(5, [[5, 0], [0, 5]]),
        id="the dummy row waits although its 0 is cheaper than the real cell left",
    ),
    pytest.param([5, -3], [4, -2], [[1, 1], [1, 1]], FAILURE, id="negative entries stop the loop"),
    pytest.param(
        [5, -5],
        [5, -5],
        [[1, 1], [1, 1]],
        ok(0, [[0, 0], [0, 0]]),
        id="totals of 0 end the loop before any cell is selected",
    ),
    pytest.param(
        [INT32_MAX, 1],
        [INT32_MAX, 1],
        [[1, 0], [0, 1]],
        FAILURE,
        id="sums wrap below zero: no step",
    ),
    pytest.param([5], [5], [[INT32_MAX]], FAILURE, id="a cell costing 2147483647 is never chosen"),
    pytest.param(
        [5, 5],
        [5, 5],
        [[INT32_MAX, 1], [1, INT32_MAX]],
        ok(10, [[0, 5], [5, 0]]),
        id="cells costing 2147483647 passed over",
    ),
    pytest.param(
        [5],
        [3],
        [[INT32_MAX]],
        FAILURE,
        id="real cells all 2147483647: the dummy pass ships, then nothing",
    ),
    pytest.param(
        [5],
        [3],
        [[1, INT32_MAX]],
        FAILURE,
        id="long row: a dummy cell costing 2147483647 is never chosen either",
    ),
    pytest.param(
        [1, 1],
        [1, 1],
        [[-5, 3], [2, INT32_MIN]],
        ok(2147483643, [[1, 0], [0, 1]]),
        id="negative costs first, total wraps",
    ),
    pytest.param(
        [2],
        [1, 1],
        [[INT32_MIN, INT32_MAX]],
        FAILURE,
        id="most negative cost ships, 2147483647 never",
    ),
    pytest.param(
        [7],
        [3, 2],
        [[1, 2, 5]],
        ok(17, [[3, 2, 2]]),
        id="long row: the dummy destination costs what its position holds",
    ),
    pytest.param(
        [1],
        [2],
        [[5], [7], [9]],
        ok(12, [[1], [1]]),
        id="extra rows: the dummy source is row 1, costing 7",
    ),
    pytest.param([5], [5, 0], [[1]], ok(5, [[5, 0]]), id="short row never read"),
    pytest.param(
        [5, 5],
        [5, 5],
        [[1, 2], [3]],
        out_of_bounds(1, 1),
        id="short row read although (0,0) was found first",
    ),
    pytest.param(
        [1], [2], [], out_of_bounds(1, 1), id="missing dummy source row read by the dummy pass"
    ),
]


@pytest.mark.parametrize(
    "solve", [morvane.solve_least_cost, model.solve_least_cost], ids=["module", "model"]
)
@pytest.mark.parametrize("supply, demand, costs, expected", CASES)
def test_cases(solve, supply, demand, costs, expected):
    assert outcome(solve, *copy.deepcopy((supply, demand, costs))) == expected


# The model's selection step, on the states that the worked examples pass through.
@pytest.mark.parametrize(
    ("supply", "demand", "costs", "dummy_source", "dummy_destination", "cell"),
    [
        # Worked example, step 2: (1, 0) and (2, 1) both cost 9; the first in row-major order wins.
        pytest.param(
            [0, 30, 25],
            [10, 5, 30, 10],
            [r + [0] for r in EXAMPLE_COSTS],
            False,
            True,
            (1, 0),
            id="tie-row-major",
        ),
        # Worked example, step 6: no real cell is eligible, the dummy pass picks (2, 3).
        pytest.param(
            [0, 0, 10],
            [0, 0, 0, 10],
            [r + [0] for r in EXAMPLE_COSTS],
            False,
            True,
            (2, 3),
            id="dummy-pass",
        ),
        # Dummy-source example, first step: (1, 2) costs 1; the dummy row's zeros wait.
        pytest.param(
            [10, 15, 4],
            [12, 8, 9],
            [[4, 2, 7], [3, 5, 1], [0, 0, 0]],
            True,
            False,
            (1, 2),
            id="dummy-row-last",
        ),
        pytest.param([5], [5], [[INT32_MAX]], False, False, None, id="max-cost-none"),
        pytest.param([5, 0], [0, 0], [[1, 1], [1, 1]], False, False, None, id="nothing-eligible"),
    ],
)
def test_model_select_least_cost_cell(supply, demand, costs, dummy_source, dummy_destination, cell):
    assert (
        model.select_least_cost_cell(supply, demand, costs, dummy_source, dummy_destination) == cell
    )
