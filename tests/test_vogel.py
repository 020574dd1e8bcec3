"""Vogel's Approximation Method: exact results and failures for the worked example and the edge
cases, and the model's steps (the differential tests it shares with the other constructive
methods are in test_constructive.py)."""

import copy

import pytest

import model
import morvane
from support import INT32_MAX, INT32_MIN, ok, out_of_bounds, outcome, value_error

FAILURE = value_error(model.VAM_FAILURE)
# The worked example's costs.
VAM_EXAMPLE_COSTS = [[3, 3, 1], [2, 5, 4]]

CASES = [
    # (supply, demand, costs, outcome)
    pytest.param(
        [7, 5],
        [4, 4, 4],
        VAM_EXAMPLE_COSTS,
        ok(26, [[0, 3, 4], [4, 1, 0]]),
        id="worked example: row beats column on equal penalty",
    ),
    pytest.param([], [], [], ok(0, []), id="empty"),
    pytest.param([0], [], [], ok(0, [[]]), id="one empty row"),
    pytest.param([5], [], [[]], ok(0, [[5]]), id="only supply: dummy destination"),
    pytest.param([5], [], [], out_of_bounds(0, 0), id="only supply, no cost rows"),
    pytest.param(
        [10, 4],
        [6, 3, 7],
        [[2, 7, 4], [3, 1, 8]],
        ok(36, [[5, 0, 5], [1, 3, 0], [0, 0, 2]]),
        id="dummy source takes part: first shipment at the dummy cell",
    ),
    pytest.param(
        [6], [2, 2], [[5, 1]], ok(12, [[2, 2, 2]]), id="single open cell: its cost is the penalty"
    ),
    pytest.param(
        [5, 5],
        [5, 5],
        [[1, 1], [1, 1]],
        ok(10, [[5, 0], [0, 5]]),
        id="equal smallest costs: penalty 0, first row, first column",
    ),
    pytest.param([3], [3], [[-2]], ok(-6, [[3]]), id="negative penalty never chosen: fallback"),
    pytest.param([4], [4], [[1073741824]], ok(0, [[4]]), id="product wraps"),
    pytest.param(
        [3, 4],
        [2, 5],
        [[INT32_MAX, INT32_MAX], [1, 2]],
        ok(-2147483645, [[0, 3], [2, 2]]),
        id="penalty 2147483647 without best cell: maximum raised, fallback",
    ),
    pytest.param(
        [2],
        [1, 1, 1, 1, -2],
        [[0, -5, INT32_MAX, 100, 0]],
        ok(-5, [[1, 1, 0, 0, 0]]),
        id="line without best cell raises the maximum, keeps the earlier chosen cell",
    ),
    pytest.param(
        [2],
        [1, 1],
        [[INT32_MIN, INT32_MAX]],
        ok(-1, [[1, 1]]),
        id="penalty wraps to -1: never chosen",
    ),
    pytest.param(
        [3], [1, 2], [[7, INT32_MAX]], ok(5, [[1, 2]]), id="second smallest is 2147483647"
    ),
    pytest.param(
        [5],
        [3],
        [[INT32_MAX]],
        ok(2147483645, [[3, 2]]),
        id="dummy destination, real cell 2147483647",
    ),
    pytest.param([5, -3], [3, -1], [[4, 1], [2, 2]], FAILURE, id="negative entries"),
    pytest.param([-5], [-5], [[1]], FAILURE, id="negative totals: no iteration"),
    pytest.param([INT32_MAX, 1], [INT32_MAX, 1], [[1, 0], [0, 1]], FAILURE, id="totals wrap"),
    pytest.param(
        [5, -5],
        [5, -5],
        [[1, 1], [1, 1]],
        ok(0, [[0, 0], [0, 0]]),
        id="totals of 0 stop the iterations before any penalty is computed",
    ),
    pytest.param([1, 1], [1, 1], [[1, 2]], out_of_bounds(1, 1), id="missing cost row"),
    pytest.param([1, 1], [1, 1], [[1, 2], [3]], out_of_bounds(1, 1), id="short cost row"),
    pytest.param(
        [1, 1, 1],
        [1, 1, 1],
        [[1, 2, 3], [4, 5, 6], [7]],
        out_of_bounds(1, 1),
        id="short last row, read by the row penalties",
    ),
    pytest.param([3, 0], [3], [[1]], ok(3, [[3], [0]]), id="missing row never open"),
    pytest.param(
        [7],
        [3, 2],
        [[1, 2, 5]],
        ok(17, [[3, 2, 2]]),
        id="long row: the dummy destination costs what its position holds",
    ),
    pytest.param(
        [5, 5, 5],
        [4, 4],
        [[1, 1], [1, 1], [1, 1]],
        ok(8, [[0, 0, 5], [3, 0, 2], [1, 4, 0]]),
        id="all equal with dummy destination",
    ),
]


@pytest.mark.parametrize("solve", [morvane.solve_vam, model.solve_vam], ids=["module", "model"])
@pytest.mark.parametrize("supply, demand, costs, expected", CASES)
def test_cases(solve, supply, demand, costs, expected):
    assert outcome(solve, *copy.deepcopy((supply, demand, costs))) == expected


# The model's steps, on the iterations of the worked examples and the edge cases.
@pytest.mark.parametrize(
    ("supply", "demand", "costs", "rows", "column_penalties", "chosen"),
    [
        # The four iterations of the worked example, from the remaining supply and demand.
        pytest.param(
            [7, 5],
            [4, 4, 4],
            VAM_EXAMPLE_COSTS,
            [(2, (0, 2)), (2, (1, 0))],
            [1, 2, 3],
            (0, 2),
            id="iteration-1",
        ),
        pytest.param(
            [3, 5],
            [4, 4, 0],
            VAM_EXAMPLE_COSTS,
            [(0, (0, 0)), (3, (1, 0))],
            [1, 2, -1],
            (1, 0),
            id="iteration-2",
        ),
        pytest.param(
            [3, 1],
            [0, 4, 0],
            VAM_EXAMPLE_COSTS,
            [(3, (0, 1)), (5, (1, 1))],
            [-1, 2, -1],
            (1, 1),
            id="iteration-3",
        ),
        pytest.param(
            [3, 0],
            [0, 3, 0],
            VAM_EXAMPLE_COSTS,
            [(3, (0, 1)), (-1, None)],
            [-1, 3, -1],
            (0, 1),
            id="iteration-4-row-beats-column",
        ),
        # Dummy-source example, first iteration: column 2 has penalty 4 and best cell (2, 2).
        pytest.param(
            [10, 4, 2],
            [6, 3, 7],
            [[2, 7, 4], [3, 1, 8], [0, 0, 0]],
            [(2, (0, 0)), (2, (1, 1)), (0, (2, 0))],
            [2, 1, 4],
            (2, 2),
            id="dummy-row-first-shipment",
        ),
        # Column 0 has a single open cell: its penalty is that cell's cost.
        pytest.param(
            [6], [2, 2, 2], [[5, 1, 0]], [(1, (0, 2))], [5, 1, 0], (0, 0), id="single-open-cell"
        ),
        pytest.param(
            [5, 5],
            [5, 5],
            [[1, 1], [1, 1]],
            [(0, (0, 0)), (0, (1, 0))],
            [0, 0],
            (0, 0),
            id="all-penalties-zero",
        ),
        # Row 0's only open cell costs INT32_MAX: penalty INT32_MAX, no best cell, nothing chosen.
        pytest.param(
            [3, 2],
            [0, 5],
            [[INT32_MAX, INT32_MAX], [1, 2]],
            [(INT32_MAX, None), (2, (1, 1))],
            [-1, INT32_MAX - 2],
            None,
            id="max-cost-blocks-selection",
        ),
        pytest.param([3], [3], [[-2]], [(-2, (0, 0))], [-2], None, id="negative-never-chosen"),
        # Column 0 raises max to INT32_MAX without a best cell; row 0's choice stands.
        pytest.param(
            [5],
            [2, 3],
            [[INT32_MAX, 1]],
            [(INT32_MAX - 1, (0, 1))],
            [INT32_MAX, 1],
            (0, 1),
            id="unset-best-keeps-choice",
        ),
    ],
)
def test_model_vogel_iteration(supply, demand, costs, rows, column_penalties, chosen):
    row_results = [model.row_penalty(i, supply, demand, costs) for i in range(len(supply))]
    column_results = [model.column_penalty(j, supply, demand, costs) for j in range(len(demand))]
    assert row_results == rows
    assert [penalty for penalty, _ in column_results] == column_penalties
    assert (
        model.select_cell(
            [penalty for penalty, _ in row_results],
            [best for _, best in row_results],
            [penalty for penalty, _ in column_results],
            [best for _, best in column_results],
        )
        == chosen
    )


@pytest.mark.parametrize(
    ("supply", "demand", "cell"),
    [
        ([3, 2], [0, 5], (0, 1)),
        ([0, 2], [4, 5], (1, 0)),
        ([0, 2], [0, 0], None),
        ([], [1], None),
    ],
)
def test_model_first_open_cell(supply, demand, cell):
    assert model.first_open_cell(supply, demand) == cell
