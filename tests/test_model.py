"""Self-checks of the reference model: its shared arithmetic, balancing and cost evaluation,
and seeded random checks of the claims the methods make about themselves (running totals,
feasibility, the ending rules).

The tables of each method's cases, run against the module and the model alike, are in that
method's test file (test_nwcr.py, test_least_cost.py, test_vogel.py, test_modi.py), together
with the checks of the model's steps of that method.
"""

import copy
import random

import pytest

import model
from support import (
    EXAMPLE_COSTS,
    INT32_MAX,
    INT32_MIN,
    SEARCH_BUDGETS,
    TEST_BUDGETS,
    StepRecorder,
    out_of_bounds,
    outcome,
)

MAX = INT32_MAX
MIN = INT32_MIN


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
    assert outcome(model.at, [1, 2], 2) == out_of_bounds(2, 2)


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
        pytest.param([[2, 0], [0, 3]], [[4, 9], [9, 5]], 2, 2, ("ok", 23), id="plain"),
        pytest.param(
            [[2, 0], [0, 3]], [[4, 9], [9]], 2, 2, out_of_bounds(1, 1), id="zero-cell-read"
        ),
        pytest.param([[MAX, 0], [0, 1]], [[1, 0], [0, 1]], 2, 2, ("ok", MIN), id="wraps"),
        pytest.param([[7, 7], [7]], [[1, 2], [3, 4]], 1, 2, ("ok", 21), id="only-m-by-n-counted"),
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
        trace = StepRecorder()
        try:
            literal = model.modi_optimization(
                supply, demand, costs, allocation, observer=trace, **TEST_BUDGETS
            )
        except model.ModelDoesNotEnd:
            continue
        assert literal == ending, allocation
        if all(len(set(step["loop"] or [])) == len(step["loop"] or []) for step in trace.steps):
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
