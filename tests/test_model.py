"""Self-checks of the reference model against the method definitions' examples.

Every worked example and edge case with a stated outcome is a row of a table
below; a few seeded random checks compare the model with the claims the
methods make about themselves (running totals, feasibility, the ending rules).
"""

import copy
import random

import pytest

try:
    from . import model
except ImportError:
    import model

MAX = model.INT32_MAX
MIN = -MAX - 1

EXAMPLE_COSTS = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]

# Budgets small enough that a fault in the model cannot make a test run long.
SEARCH_BUDGETS = {"max_states": 20_000, "max_path_cells": 200_000}
TEST_BUDGETS = {"max_iterations": 300, "max_search_states": 20_000, "max_path_cells": 200_000}


def value_error(message):
    return (ValueError, (message,))


def out_of_bounds(length, index):
    return (
        model.ModelInternalFailure,
        (f"index out of bounds: the len is {length} but the index is {index}",),
    )


def outcome(function, *args, **kwargs):
    """The result, or (exception class, args) for the failures a call can end with."""
    try:
        return function(*args, **kwargs)
    except ValueError as error:
        return (ValueError, error.args)
    except model.ModelInternalFailure as error:
        return (model.ModelInternalFailure, error.args)


# ---------------------------------------------------------------------------
# Arithmetic and checked reads
# ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("value", "wrapped"),
    [
        (0, 0),
        (MAX, MAX),
        (MIN, MIN),
        (MAX + 1, MIN),
        (MIN - 1, MAX),
        (2**32, 0),
        (3 * MAX, 2147483645),
        (4 * 1073741824, 0),
        (-(2**40) - 5, -5),
    ],
)
def test_wrap(value, wrapped):
    assert model.wrap(value) == wrapped


def test_checked_read_message():
    with pytest.raises(model.ModelInternalFailure) as caught:
        model.at([1, 2], 2)
    assert caught.value.args == ("index out of bounds: the len is 2 but the index is 2",)


# ---------------------------------------------------------------------------
# balance_problem and total_cost
# ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "balanced"),
    [
        pytest.param(
            [5, 5], [4, 6], [[1, 2], [3, 4]], ([5, 5], [4, 6], [[1, 2], [3, 4]]), id="equal"
        ),
        pytest.param([7], [3, 2], [[1, 2]], ([7], [3, 2, 2], [[1, 2, 0]]), id="dummy-destination"),
        pytest.param(
            [4, 4],
            [5, 6],
            [[1, 2], [3, 4]],
            ([4, 4, 3], [5, 6], [[1, 2], [3, 4], [0, 0]]),
            id="dummy-source",
        ),
        pytest.param(
            [4, 4],
            [5],
            [[1], [2, 3]],
            ([4, 4], [5, 3], [[1, 0], [2, 3, 0]]),
            id="ragged-destination",
        ),
        pytest.param(
            [3], [4, 5], [[1, 2], [3]], ([3, 6], [4, 5], [[1, 2], [3], [0, 0]]), id="ragged-source"
        ),
        pytest.param([], [], [], ([], [], []), id="empty"),
        pytest.param([], [5], [], ([5], [5], [[0]]), id="only-demand"),
        pytest.param([5], [], [], ([5], [5], []), id="only-supply-no-rows"),
        pytest.param(
            [MAX, 1], [1], [[1], [1]], ([MAX, 1, -MAX], [1], [[1], [1], [0]]), id="wrapping-totals"
        ),
        pytest.param([-5], [-5], [[1]], ([-5], [-5], [[1]]), id="negative-equal"),
        pytest.param([-5], [0], [[1]], ([-5, 5], [0], [[1], [0]]), id="negative-dummy-source"),
    ],
)
def test_balance_problem(supply, demand, costs, balanced):
    model.balance_problem(supply, demand, costs)
    assert (supply, demand, costs) == balanced


@pytest.mark.parametrize(
    ("allocation", "costs", "m", "n", "expected"),
    [
        pytest.param([[2, 0], [0, 3]], [[4, 9], [9, 5]], 2, 2, 23, id="plain"),
        pytest.param(
            [[2, 0], [0, 3]], [[4, 9], [9]], 2, 2, out_of_bounds(1, 1), id="zero-cell-read"
        ),
        pytest.param([[MAX, 0], [0, 1]], [[1, 0], [0, 1]], 2, 2, MIN, id="wraps"),
        pytest.param([[7, 7], [7]], [[1, 2], [3, 4]], 1, 2, 21, id="only-m-by-n-counted"),
        pytest.param([[1]], [], 1, 1, out_of_bounds(0, 0), id="missing-cost-row"),
        # Cell by cell: the cost of (1, 1) is read, and missing, before allocation entry (1, 2).
        pytest.param(
            [[0, 0, 0], [0, 0]],
            [[1, 1, 1], [1]],
            2,
            3,
            out_of_bounds(1, 1),
            id="cost-before-next-cell",
        ),
        # Allocation entry (1, 0) is read, and missing, before cost row 1.
        pytest.param(
            [[0, 0], []], [[1, 1]], 2, 2, out_of_bounds(0, 0), id="allocation-before-cost"
        ),
        pytest.param(
            [[0, 0]], [[1, 1], [1, 1], [1, 1]], 3, 2, out_of_bounds(1, 1), id="allocation-row"
        ),
    ],
)
def test_total_cost(allocation, costs, m, n, expected):
    assert outcome(model.total_cost, allocation, costs, m, n) == expected


# ---------------------------------------------------------------------------
# North-West Corner Rule
# ---------------------------------------------------------------------------

NWCR_CASES = [
    pytest.param(
        [20, 30, 25],
        [10, 25, 30],
        EXAMPLE_COSTS,
        (755, [[10, 10, 0, 0], [0, 15, 15, 0], [0, 0, 15, 10]]),
        id="worked-example-dummy-destination",
    ),
    pytest.param(
        [10, 15],
        [12, 8, 9],
        [[4, 2, 7], [3, 5, 1]],
        (91, [[10, 0, 0], [2, 8, 5], [0, 0, 4]]),
        id="dummy-source",
    ),
    pytest.param(
        [7, 5], [4, 4, 4], [[3, 3, 1], [2, 5, 4]], (42, [[4, 3, 0], [0, 1, 4]]), id="balanced"
    ),
    pytest.param([5, 5], [5, 5], [[1, 2], [3, 4]], (25, [[5, 0], [0, 5]]), id="emptied-together"),
    pytest.param(
        [3, 3], [2, 2, 2], [[4, 4, 4], [4, 4, 4]], (24, [[2, 1, 0], [0, 1, 2]]), id="equal-costs"
    ),
    pytest.param([0, 0], [0, 0], [[1, 2], [3, 4]], (0, [[0, 0], [0, 0]]), id="all-zero"),
    pytest.param([], [], [], (0, []), id="empty"),
    pytest.param([0], [], [[]], (0, [[]]), id="no-destinations"),
    pytest.param([], [5], [], (0, [[5]]), id="only-demand"),
    pytest.param([5], [], [[]], (0, [[5]]), id="only-supply"),
    pytest.param([5], [], [], out_of_bounds(0, 0), id="only-supply-no-cost-rows"),
    pytest.param([5], [5, 0], [[1]], (5, [[5, 0]]), id="short-row-never-read"),
    pytest.param([5, 5], [5, 5], [[1, 2], [3]], out_of_bounds(1, 1), id="short-row-read"),
    pytest.param([5, -3], [2], [[4], [9]], (8, [[2], [0]]), id="negatives-cancel"),
    pytest.param([-1], [-1], [[7]], value_error(model.NWCR_FAILURE), id="negatives-remain"),
    # The pass looks only at single entries: it ships although both totals are 0.
    pytest.param(
        [5, -5], [5, -5], [[1, 1], [1, 1]], value_error(model.NWCR_FAILURE), id="zero-totals"
    ),
    pytest.param(
        [MAX, 1], [MAX, 1], [[1, 0], [0, 1]], (MIN, [[MAX, 0], [0, 1]]), id="wrapping-total"
    ),
]


@pytest.mark.parametrize(("supply", "demand", "costs", "expected"), NWCR_CASES)
def test_north_west_corner(supply, demand, costs, expected):
    assert outcome(model.solve_nwcr, supply, demand, costs) == expected


# ---------------------------------------------------------------------------
# Least Cost Method
# ---------------------------------------------------------------------------

LEAST_COST_CASES = [
    pytest.param([], [], [], (0, []), id="empty"),
    pytest.param([0, 0], [], [[], []], (0, [[], []]), id="no-destinations"),
    pytest.param([], [5], [], (0, [[5]]), id="only-demand"),
    pytest.param([5], [], [[]], (0, [[5]]), id="only-supply"),
    pytest.param([5], [], [], out_of_bounds(0, 0), id="only-supply-no-cost-rows"),
    pytest.param([0, 0], [0, 0], [[1, 2], [3, 4]], (0, [[0, 0], [0, 0]]), id="all-zero"),
    pytest.param(
        [3, 3], [2, 2, 2], [[4, 4, 4], [4, 4, 4]], (24, [[2, 1, 0], [0, 1, 2]]), id="equal-costs"
    ),
    pytest.param([5, 5], [5, 5], [[1, 2], [3, 4]], (25, [[5, 0], [0, 5]]), id="emptied-together"),
    pytest.param(
        [20, 30, 25],
        [10, 25, 30],
        EXAMPLE_COSTS,
        (675, [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]]),
        id="worked-example-dummy-destination",
    ),
    pytest.param(
        [10, 15],
        [12, 8, 9],
        [[4, 2, 7], [3, 5, 1]],
        (51, [[2, 8, 0], [6, 0, 9], [4, 0, 0]]),
        id="dummy-source",
    ),
    pytest.param(
        [5, -3], [4, -2], [[1, 1], [1, 1]], value_error(model.LEAST_COST_FAILURE), id="negatives"
    ),
    pytest.param(
        [5], [5], [[MAX]], value_error(model.LEAST_COST_FAILURE), id="max-cost-never-selected"
    ),
    pytest.param(
        [5, 5], [5, 5], [[MAX, 1], [1, MAX]], (10, [[0, 5], [5, 0]]), id="max-cost-avoided"
    ),
    pytest.param([5], [5, 0], [[1]], (5, [[5, 0]]), id="short-row-never-read"),
    pytest.param([5, 5], [5, 5], [[1, 2], [3]], out_of_bounds(1, 1), id="short-row-read"),
    # Totals of 0 end the loop before any cell is selected.
    pytest.param([5, -5], [5, -5], [[1, 1], [1, 1]], (0, [[0, 0], [0, 0]]), id="zero-totals"),
    # The dummy line waits although its cost 0 is cheaper than the real cell left.
    pytest.param([5], [5, 5], [[1, 9]], (5, [[5, 0], [0, 5]]), id="dummy-row-waits"),
    pytest.param([5, 5], [5], [[1], [9]], (5, [[5, 0], [0, 5]]), id="dummy-column-waits"),
]


@pytest.mark.parametrize(("supply", "demand", "costs", "expected"), LEAST_COST_CASES)
def test_least_cost_method(supply, demand, costs, expected):
    assert outcome(model.solve_least_cost, supply, demand, costs) == expected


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
        pytest.param([5], [5], [[MAX]], False, False, None, id="max-cost-none"),
        pytest.param([5, 0], [0, 0], [[1, 1], [1, 1]], False, False, None, id="nothing-eligible"),
    ],
)
def test_select_least_cost_cell(supply, demand, costs, dummy_source, dummy_destination, cell):
    assert (
        model.select_least_cost_cell(supply, demand, costs, dummy_source, dummy_destination) == cell
    )


# ---------------------------------------------------------------------------
# Vogel's Approximation Method
# ---------------------------------------------------------------------------

VAM_CASES = [
    pytest.param([], [], [], (0, []), id="empty"),
    pytest.param([0], [], [], (0, [[]]), id="no-destinations"),
    pytest.param([5], [], [[]], (0, [[5]]), id="only-supply"),
    pytest.param([5], [], [], out_of_bounds(0, 0), id="only-supply-no-cost-rows"),
    pytest.param(
        [7, 5], [4, 4, 4], [[3, 3, 1], [2, 5, 4]], (26, [[0, 3, 4], [4, 1, 0]]), id="worked-example"
    ),
    pytest.param(
        [10, 4],
        [6, 3, 7],
        [[2, 7, 4], [3, 1, 8]],
        (36, [[5, 0, 5], [1, 3, 0], [0, 0, 2]]),
        id="dummy-source",
    ),
    pytest.param([6], [2, 2], [[5, 1]], (12, [[2, 2, 2]]), id="dummy-destination"),
    pytest.param([5, 5], [5, 5], [[1, 1], [1, 1]], (10, [[5, 0], [0, 5]]), id="equal-smallest"),
    pytest.param([3], [3], [[-2]], (-6, [[3]]), id="negative-single-cell"),
    pytest.param([4], [4], [[1073741824]], (0, [[4]]), id="product-wraps"),
    pytest.param(
        [3, 4], [2, 5], [[MAX, MAX], [1, 2]], (-2147483645, [[0, 3], [2, 2]]), id="max-cost-line"
    ),
    pytest.param(
        [5, -3], [3, -1], [[4, 1], [2, 2]], value_error(model.VAM_FAILURE), id="negatives"
    ),
    pytest.param([-5], [-5], [[1]], value_error(model.VAM_FAILURE), id="negative-totals"),
    pytest.param(
        [MAX, 1], [MAX, 1], [[1, 0], [0, 1]], value_error(model.VAM_FAILURE), id="wrapping-totals"
    ),
    pytest.param([1, 1], [1, 1], [[1, 2]], out_of_bounds(1, 1), id="missing-cost-row"),
    pytest.param([1, 1], [1, 1], [[1, 2], [3]], out_of_bounds(1, 1), id="short-cost-row"),
    pytest.param([3, 0], [3], [[1]], (3, [[3], [0]]), id="closed-row-never-read"),
    # Totals of 0 stop the iterations before any penalty is computed.
    pytest.param([5, -5], [5, -5], [[1, 1], [1, 1]], (0, [[0, 0], [0, 0]]), id="zero-totals"),
]


@pytest.mark.parametrize(("supply", "demand", "costs", "expected"), VAM_CASES)
def test_vogel_approximation(supply, demand, costs, expected):
    assert outcome(model.solve_vam, supply, demand, costs) == expected


VAM_EXAMPLE_COSTS = [[3, 3, 1], [2, 5, 4]]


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
        # Row 0's only open cell costs MAX: penalty MAX, no best cell, nothing chosen.
        pytest.param(
            [3, 2],
            [0, 5],
            [[MAX, MAX], [1, 2]],
            [(MAX, None), (2, (1, 1))],
            [-1, MAX - 2],
            None,
            id="max-cost-blocks-selection",
        ),
        pytest.param([3], [3], [[-2]], [(-2, (0, 0))], [-2], None, id="negative-never-chosen"),
        # Column 0 raises max to MAX without a best cell; row 0's choice stands.
        pytest.param(
            [5],
            [2, 3],
            [[MAX, 1]],
            [(MAX - 1, (0, 1))],
            [MAX, 1],
            (0, 1),
            id="unset-best-keeps-choice",
        ),
    ],
)
def test_vogel_iteration(supply, demand, costs, rows, column_penalties, chosen):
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
def test_first_open_cell(supply, demand, cell):
    assert model.first_open_cell(supply, demand) == cell


# ---------------------------------------------------------------------------
# MODI optimisation
# ---------------------------------------------------------------------------

MODI_CASES = [
    pytest.param(
        [20, 30, 25],
        [10, 25, 30],
        EXAMPLE_COSTS,
        [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]],
        (645, [[0, 10, 10, 0], [10, 0, 20, 0], [0, 15, 0, 10]]),
        id="worked-example",
    ),
    pytest.param(
        [20, 30, 25],
        [10, 35, 30],
        EXAMPLE_COSTS,
        [[10, 10, 0], [0, 25, 5], [0, 0, 25]],
        (735, [[0, 10, 10], [10, 0, 20], [0, 25, 0]]),
        id="three-shifts",
    ),
    pytest.param(
        [20, 30, 25],
        [10, 35, 30],
        EXAMPLE_COSTS,
        [[0, 10, 10], [10, 0, 20], [0, 25, 0]],
        (735, [[0, 10, 10], [10, 0, 20], [0, 25, 0]]),
        id="optimal-unchanged",
    ),
    pytest.param(
        [5, 15],
        [2, 2, 16],
        [[4, 7, 1], [4, 7, 6]],
        [[2, 2, 1], [0, 0, 15]],
        (93, [[0, 0, 5], [2, 2, 11]]),
        id="equal-reduced-costs",
    ),
    pytest.param(
        [5, 5],
        [5, 5],
        [[1, 2], [3, 4]],
        [[5, 0], [0, 5]],
        (25, [[5, 0], [0, 5]]),
        id="zero-reduced-cost",
    ),
    pytest.param(
        [5, 5], [5, 5], [[1, 2], [3, 4]], [], (0, [[0, 0], [0, 0]]), id="empty-allocation"
    ),
    pytest.param([0], [], [[7]], [], (0, [[0]]), id="no-destinations"),
    pytest.param([5], [5], [[2]], [[5, 9], [4]], (10, [[5, 9], [4]]), id="surplus-entries"),
    pytest.param([5], [5], [], [[5]], out_of_bounds(0, 0), id="no-cost-rows"),
    pytest.param([], [], [[1]], [], out_of_bounds(0, 0), id="no-rows-u0"),
    pytest.param(
        [5, 5],
        [5, 5],
        [[1, 1], [1, 5]],
        [[MAX, 1], [0, MAX]],
        (-1, [[0, MIN], [MAX, 0]]),
        id="theta-starting-value",
    ),
    pytest.param(
        [5, 5, 5],
        [5, 5, 5],
        [[1, 1, 1], [1, 1, 1]],
        [],
        out_of_bounds(2, 2),
        id="too-few-allocation-rows",
    ),
    # Read order: the padded rows are only as wide as cost row 0 (allocation entry 1).
    pytest.param([5, 5], [5, 5], [[1], [2, 3]], [], out_of_bounds(1, 1), id="padded-row-too-short"),
    # Read order: a sweep needs the missing cost of basic cell (1, 1).
    pytest.param(
        [5, 5], [5, 5], [[1, 2], [3]], [[5, 0], [0, 5]], out_of_bounds(1, 1), id="sweep-cost"
    ),
    # Read order: the entering-cell scan needs the missing cost of non-basic cell (1, 1).
    pytest.param(
        [5, 5], [5, 5], [[1, 2], [3]], [[5, 5], [5, 0]], out_of_bounds(1, 1), id="entering-cost"
    ),
]


@pytest.mark.parametrize("optimize", [model.optimize_modi, model.optimize_modi_ending])
@pytest.mark.parametrize(("supply", "demand", "costs", "allocation", "expected"), MODI_CASES)
def test_modi_optimization(optimize, supply, demand, costs, allocation, expected):
    assert outcome(optimize, supply, demand, costs, allocation) == expected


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
            [[MAX, 1], [0, MAX]],
            [{"entering": (1, 0), "theta": MAX, "leaving": None}],
            id="theta-starting-value",
        ),
    ],
)
def test_modi_iterations(supply, demand, costs, allocation, steps):
    trace = []
    model.modi_optimization(supply, demand, costs, allocation, trace=trace, **TEST_BUDGETS)
    assert [{key: step[key] for key in expected} for step, expected in zip(trace, steps)] == steps
    assert len(trace) == len(steps)


def cells_basis(m, n, cells):
    return [[(i, j) in cells for j in range(n)] for i in range(m)]


@pytest.mark.parametrize(
    ("costs", "m", "n", "basic_cells", "potentials"),
    [
        pytest.param(
            [row + [0] for row in EXAMPLE_COSTS],
            3,
            4,
            {(0, 1), (1, 0), (1, 2), (2, 1), (2, 2), (2, 3)},
            ([0, 0, 3], [9, 6, 13, -3]),
            id="worked-example-iteration-1",
        ),
        pytest.param(
            [row + [0] for row in EXAMPLE_COSTS],
            3,
            4,
            {(0, 1), (0, 2), (1, 0), (1, 2), (2, 1), (2, 3)},
            ([0, 3, 3], [6, 6, 10, -3]),
            id="worked-example-iteration-2",
        ),
        # Rows and columns that no basic cell connects to row 0 get 0.
        pytest.param([[4, 9], [9, 5]], 2, 2, {(0, 0), (1, 1)}, ([0, 0], [4, 0]), id="unconnected"),
        # A cycle: the cell met first decides; (1, 1) is passed over, its cost unchecked.
        pytest.param(
            [[1, 2], [3, 9]], 2, 2, {(0, 0), (0, 1), (1, 0), (1, 1)}, ([0, 2], [1, 2]), id="cycle"
        ),
        # Differences wrap: u[1] = MIN - 1 and v[1] = -5 - MAX.
        pytest.param(
            [[1, 0], [MIN, -5]],
            2,
            2,
            {(0, 0), (1, 0), (1, 1)},
            ([0, MAX], [1, 2147483644]),
            id="wrapping",
        ),
        pytest.param([[1, 2]], 1, 0, set(), ([0], []), id="no-columns"),
        pytest.param([[1]], 0, 0, set(), out_of_bounds(0, 0), id="no-rows"),
    ],
)
def test_compute_potentials(costs, m, n, basic_cells, potentials):
    assert outcome(model.compute_potentials, costs, cells_basis(m, n, basic_cells), m, n) == (
        potentials
    )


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
        # -4 - (MAX + 0) wraps to a positive value; (0, 1) at -1 enters.
        pytest.param([[0, -1], [-4, 0]], {(0, 0), (1, 1)}, [0, MAX], [0, 0], (0, 1), id="wrapping"),
    ],
)
def test_find_entering_cell(costs, basic_cells, u, v, entering):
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
def test_initial_basis(allocation, m, n, basic_cells):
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
def test_pad_allocation(allocation, costs, padded):
    model.pad_allocation(allocation, costs)
    assert allocation == padded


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
def test_modi_calls_that_do_not_end(arguments, budget_message, first_step, result):
    with pytest.raises(model.ModelDoesNotEnd, match=budget_message):
        model.optimize_modi(*arguments)
    trace = []
    assert model.modi_optimization(*arguments, ending=True, trace=trace, **TEST_BUDGETS) == result
    assert {key: trace[0][key] for key in first_step} == first_step
    assert model.optimize_modi_ending(*arguments) == result


def test_iterations_example_literal_first_iteration():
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
def test_find_loop(basis, entering, loop):
    m, n = len(basis), len(basis[0])
    for ending in (False, True):
        assert model.find_loop(basis, m, n, entering, ending=ending, **SEARCH_BUDGETS) == loop


# ---------------------------------------------------------------------------
# Seeded random checks of the methods' own claims
# ---------------------------------------------------------------------------


def random_problem(rng):
    m, n = rng.randint(1, 4), rng.randint(1, 4)
    supply = [rng.randint(0, 12) for _ in range(m)]
    demand = [rng.randint(0, 12) for _ in range(n)]
    costs = [[rng.randint(-3, 15) for _ in range(n)] for _ in range(m)]
    return supply, demand, costs


def balanced(supply, demand, costs):
    supply, demand, costs = copy.deepcopy((supply, demand, costs))
    model.balance_problem(supply, demand, costs)
    return supply, demand, costs


@pytest.mark.parametrize("seed", range(25))
@pytest.mark.parametrize("solve", [model.solve_nwcr, model.solve_least_cost, model.solve_vam])
def test_constructive_results_are_feasible_and_totals_agree(solve, seed):
    """Non-negative entries: every source and destination is exhausted, and the
    running total equals total_cost of the returned allocation."""
    supply, demand, costs = random_problem(random.Random(seed))
    total, allocation = solve(supply, demand, costs)
    supply, demand, costs = balanced(supply, demand, costs)
    assert [sum(row) for row in allocation] == supply
    assert [sum(column) for column in zip(*allocation)] == demand
    assert total == model.total_cost(allocation, costs, len(supply), len(demand))


@pytest.mark.parametrize("seed", range(40))
def test_ending_rules_keep_every_result_that_ends(seed):
    """Where the literal method ends, the ending variant returns the same; it always ends."""
    rng = random.Random(1000 + seed)
    supply, demand, costs = random_problem(rng)
    n_balanced = len(balanced(supply, demand, costs)[1])
    allocations = [
        model.solve_nwcr(supply, demand, costs)[1],
        model.solve_least_cost(supply, demand, costs)[1],
        model.solve_vam(supply, demand, costs)[1],
        [[rng.choice([0, 0, 1, 3, 7]) for _ in range(n_balanced)] for _ in range(len(supply))],
    ]
    for allocation in allocations:
        ending = model.modi_optimization(
            supply, demand, costs, allocation, ending=True, **TEST_BUDGETS
        )
        trace = []
        try:
            literal = model.modi_optimization(
                supply, demand, costs, allocation, trace=trace, **TEST_BUDGETS
            )
        except model.ModelDoesNotEnd:
            continue
        assert literal == ending, allocation
        if all(len(set(step["loop"] or [])) == len(step["loop"] or []) for step in trace):
            # Shifts along loops without repeated cells keep every row and column sum.
            padded = copy.deepcopy(allocation)
            model.pad_allocation(padded, balanced(supply, demand, costs)[2])
            assert [sum(r) for r in literal[1]] == [sum(r) for r in padded]
            assert [sum(c) for c in zip(*literal[1])] == [sum(c) for c in zip(*padded)]


@pytest.mark.parametrize("seed", range(40))
def test_find_loop_ending_rule_keeps_every_loop_that_ends(seed):
    """On arbitrary bases, a literal search that ends finds the same loop with the rule."""
    rng = random.Random(5000 + seed)
    m, n = rng.randint(2, 4), rng.randint(2, 4)
    for _ in range(10):
        basis = [[rng.random() < 0.55 for _ in range(n)] for _ in range(m)]
        non_basic = [(i, j) for i in range(m) for j in range(n) if not basis[i][j]]
        if not non_basic:
            continue
        entering = rng.choice(non_basic)
        with_rule = model.find_loop(basis, m, n, entering, ending=True, **SEARCH_BUDGETS)
        try:
            literal = model.find_loop(basis, m, n, entering, **SEARCH_BUDGETS)
        except model.ModelDoesNotEnd:
            continue
        assert literal == with_rule, (basis, entering)


# ---------------------------------------------------------------------------
# Inputs are never changed
# ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("function", "arguments"),
    [
        (model.solve_nwcr, ([7], [3, 2], [[1, 2], [3]])),
        (model.solve_least_cost, ([3], [4, 5], [[1, 2]])),
        (model.solve_vam, ([10, 4], [6, 3, 7], [[2, 7, 4], [3, 1, 8]])),
        (
            model.optimize_modi,
            ([20, 30, 25], [10, 35, 30], EXAMPLE_COSTS, [[10, 10], [0, 25, 5], [0, 0, 25]]),
        ),
        (model.optimize_modi_ending, ([5], [5, 1], [[2]], [[5, 9], [4]])),
    ],
)
def test_inputs_are_not_changed(function, arguments):
    before = copy.deepcopy(arguments)
    outcome(function, *arguments)
    assert arguments == before
