"""Vogel's Approximation Method: exact results and failures for the worked example and the edge
cases, and differential tests against the reference model."""

import copy

import pytest
from constructive import (
    assert_agrees,
    assert_closed_source_changes_nothing,
    gapped_problems,
    internal,
    ok,
    regular_problems,
    seeded_problem,
    value_error,
)
from hypothesis import given, settings

import model
import morvane
from support import INT32_MAX, INT32_MIN, outcome, problems

FAILURE = value_error("Logic Error: Supply dan Demand akhir belum 0")

CASES = [
    # (supply, demand, costs, outcome)
    pytest.param(
        [7, 5],
        [4, 4, 4],
        [[3, 3, 1], [2, 5, 4]],
        ok(26, [[0, 3, 4], [4, 1, 0]]),
        id="worked example: row beats column on equal penalty",
    ),
    pytest.param([], [], [], ok(0, []), id="empty"),
    pytest.param([0], [], [], ok(0, [[]]), id="one empty row"),
    pytest.param([5], [], [[]], ok(0, [[5]]), id="only supply: dummy destination"),
    pytest.param([5], [], [], internal(0, 0), id="only supply, no cost rows"),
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
    pytest.param([1, 1], [1, 1], [[1, 2]], internal(1, 1), id="missing cost row"),
    pytest.param([1, 1], [1, 1], [[1, 2], [3]], internal(1, 1), id="short cost row"),
    pytest.param(
        [1, 1, 1],
        [1, 1, 1],
        [[1, 2, 3], [4, 5, 6], [7]],
        internal(1, 1),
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


def agrees(problem):
    assert_agrees(morvane.solve_vam, model.solve_vam, *problem)


@given(problems())
def test_matches_model_on_small_problems(problem):
    agrees(problem)


@settings(max_examples=60)
@given(regular_problems(max_side=40))
def test_matches_model_on_regular_problems(problem):
    agrees(problem)


@given(gapped_problems())
def test_matches_model_on_gapped_problems(problem):
    agrees(problem)


@pytest.mark.parametrize(
    "seed, flavour",
    [
        (1, "ties"),
        (2, "equal amounts, dummy destination"),
        (3, "sentinels and negatives, dummy source"),
        (4, "spread costs"),
    ],
)
def test_matches_model_on_larger_problems(seed, flavour):
    agrees(seeded_problem(seed, 60, 80, flavour))


@pytest.mark.parametrize(
    "seed, flavour",
    [
        (5, "ties"),
        (6, "equal amounts, dummy destination"),
        (7, "sentinels and negatives, dummy source"),
        (8, "spread costs"),
    ],
)
def test_closed_source_without_costs_changes_nothing(seed, flavour):
    problem = seeded_problem(seed, 150, 200, flavour)
    assert_closed_source_changes_nothing(morvane.solve_vam, *problem)
