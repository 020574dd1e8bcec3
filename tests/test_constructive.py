"""What the three constructive methods share, one table over North-West Corner, Least Cost and
Vogel: the module's function ends as the model's on drawn, seeded and irregular inputs, and its
running total is the total cost of the plan it returns. Each method's own cases are in its file
(test_nwcr.py, test_least_cost.py, test_vogel.py)."""

import copy

import pytest
from constructive import (
    FLAVOURS,
    METHODS,
    assert_agrees,
    assert_closed_source_changes_nothing,
    gapped_problems,
    regular_problems,
    seeded_problem,
)
from hypothesis import given, settings

import model
from support import outcome, problems

method = pytest.mark.parametrize("name", list(METHODS))


@method
@given(problems(max_side=7))
def test_matches_model_on_small_problems(name, problem):
    assert_agrees(*METHODS[name], *problem)


@method
@settings(max_examples=60)
@given(regular_problems(max_side=40))
def test_matches_model_on_regular_problems(name, problem):
    assert_agrees(*METHODS[name], *problem)


@method
@given(gapped_problems())
def test_matches_model_on_gapped_problems(name, problem):
    assert_agrees(*METHODS[name], *problem)


@method
@pytest.mark.parametrize(("seed", "flavour"), list(enumerate(FLAVOURS, start=1)))
def test_matches_model_on_larger_problems(name, seed, flavour):
    assert_agrees(*METHODS[name], *seeded_problem(seed, 60, 80, flavour))


@method
@pytest.mark.parametrize(("seed", "flavour"), list(enumerate(FLAVOURS, start=5)))
def test_closed_source_without_costs_changes_nothing(name, seed, flavour):
    solve, _ = METHODS[name]
    assert_closed_source_changes_nothing(solve, *seeded_problem(seed, 150, 200, flavour))


@method
@given(problems(max_side=7, regular=True))
def test_total_equals_total_cost_of_the_allocation(name, problem):
    # with every cost present, the running total is total_cost of the returned allocation
    solve, _ = METHODS[name]
    supply, demand, costs = copy.deepcopy(problem)
    result = outcome(solve, *problem)
    if result[0] != "ok":
        return
    total, allocation = result[1]
    model.balance_problem(supply, demand, costs)
    assert total == model.total_cost(allocation, costs, len(supply), len(demand))
