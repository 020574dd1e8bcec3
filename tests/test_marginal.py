"""Marginal values are the change of the optimal total on re-solving with one line one unit larger.

Differential: every source and destination of random, round-number (degenerate), balanced and
unbalanced problems is grown by one unit and the problem solved again with `optimal_plan`.
Forbidden routes (masked or sparse costs) are checked against the same problem with a
prohibitive cost on the missing routes.
"""

from __future__ import annotations

import numpy as np
import pytest
import scipy.sparse
from hypothesis import given
from hypothesis import strategies as st

from morvane_optimal import _marginal, optimal_plan, optimal_solution

quantities = st.sampled_from([0, 1, 2, 3, 5, 10, 20, 30])


@st.composite
def problems(draw):
    """Small problems, most of them degenerate (round quantities, zeros, equal partial sums),
    some random; balanced about a third of the time, else with more supply or more demand."""
    m = draw(st.integers(1, 5))
    n = draw(st.integers(1, 5))
    amounts = draw(st.sampled_from([quantities, quantities, st.integers(0, 100)]))
    supply = draw(st.lists(amounts, min_size=m, max_size=m))
    demand = draw(st.lists(amounts, min_size=n, max_size=n))
    if draw(st.integers(0, 2)) == 0:  # balanced: the last line takes up the difference
        surplus = sum(supply) - sum(demand)
        if surplus >= 0:
            demand[-1] += surplus
        else:
            supply[-1] -= surplus
    cheapest = draw(st.sampled_from([0, -9]))
    costs = draw(
        st.lists(st.lists(st.integers(cheapest, 9), min_size=n, max_size=n), min_size=m, max_size=m)
    )
    return supply, demand, costs


def grown(values, index):
    return [q + (k == index) for k, q in enumerate(values)]


def resolved_changes(supply, demand, costs):
    total = optimal_plan(supply, demand, costs)[0]
    return (
        [optimal_plan(grown(supply, i), demand, costs)[0] - total for i in range(len(supply))],
        [optimal_plan(supply, grown(demand, j), costs)[0] - total for j in range(len(demand))],
    )


@given(problems())
def test_marginal_values_equal_the_change_on_re_solving(problem):
    solution = optimal_solution(*problem)
    assert (solution.marginal_supply, solution.marginal_demand) == resolved_changes(*problem)


@pytest.mark.parametrize("surplus", [0, 70, -70])
def test_a_larger_round_number_problem(surplus):
    # 12 x 15, quantities in tens: degenerate optima with many basic cells at 0
    rng = np.random.default_rng(24)
    supply = (rng.integers(1, 10, 12) * 10).tolist()
    demand = (rng.integers(1, 10, 15) * 10).tolist()
    demand[-1] += sum(supply) - sum(demand) - surplus
    if demand[-1] < 0:
        supply[-1] -= demand[-1]
        demand[-1] = 0
    costs = rng.integers(1, 30, (12, 15)).tolist()
    solution = optimal_solution(supply, demand, costs)
    assert sum(supply) - sum(demand) == surplus
    assert (solution.marginal_supply, solution.marginal_demand) == resolved_changes(
        supply, demand, costs
    )


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "expected_supply", "expected_demand"),
    [
        # supply > demand: one more pallet at Katowice stays at the plant (0), one more needed
        # at Dublin must be shipped (+107); the main example's problem
        (
            [420, 380, 310, 290],
            [240, 210, 260, 180, 250, 160],
            [
                [38, 96, 142, 88, 46, 71],
                [92, 41, 87, 79, 44, 118],
                [74, 95, 173, 39, 101, 139],
                [168, 131, 35, 152, 97, 102],
            ],
            [-36, -38, 0, -5],
            [74, 79, 40, 39, 82, 107],
        ),
        # balanced and degenerate: a unit more at either source displaces the dearer one
        ([10, 10], [10, 10], [[1, 5], [4, 2]], [0, 0], [0, 0]),
        ([10, 10], [10, 10], [[1, 5], [9, 2]], [0, 0], [0, 0]),
        ([5, 5], [10], [[3], [7]], [-4, 0], [0]),
        # demand > supply: one more unit of supply serves unmet demand at its cheapest route
        ([5], [4, 4], [[3, 7]], [7], [-4, 0]),
        ([4, 4], [5, 5, 5], [[1, 2, 3], [3, 2, 1]], [1, 1], [0, 0, 0]),
        # nothing to ship, or no line on one side: the unit goes to or comes from the dummy
        ([0, 0], [0], [[1], [2]], [0, 0], [0]),
        ([3, 4], [], [[], []], [0, 0], []),
        ([], [2], [], [], [0]),
        ([], [], [], [], []),
    ],
)
def test_marginal_values_by_hand(supply, demand, costs, expected_supply, expected_demand):
    solution = optimal_solution(supply, demand, costs)
    assert solution.marginal_supply == expected_supply
    assert solution.marginal_demand == expected_demand
    assert (expected_supply, expected_demand) == resolved_changes(supply, demand, costs)


def test_potentials_alone_miss_the_change_on_a_degenerate_optimum():
    # The optimum ships on 2 cells of a 2 x 2 problem: the basis has a cell at 0, and the
    # potentials' u + v is not what one unit more at both ends costs.
    supply, demand, costs = [10, 10], [10, 10], [[1, 5], [9, 2]]
    solution = optimal_solution(supply, demand, costs)
    both = [
        optimal_plan(grown(supply, i), grown(demand, j), costs)[0] - solution.total
        for i in range(2)
        for j in range(2)
    ]
    guessed = [solution.u[i] + solution.v[j] for i in range(2) for j in range(2)]
    assert both != guessed
    assert all(b >= g for b, g in zip(both, guessed))  # u + v only bounds it from below


BIG = 10**5  # beyond any total of these problems: a route at this cost stands for a missing one


@st.composite
def forbidden_problems(draw):
    supply, demand, costs = draw(problems())
    missing = draw(
        st.lists(
            st.lists(
                st.sampled_from([False, False, True]), min_size=len(demand), max_size=len(demand)
            ),
            min_size=len(supply),
            max_size=len(supply),
        )
    )
    return supply, demand, costs, np.array(missing, bool)


def changes_with_missing_routes(supply, demand, costs, missing):
    """The change on re-solving with a prohibitive cost on the missing routes; None where the
    changed problem needs one."""
    priced = np.where(missing, BIG, costs)
    total = optimal_plan(supply, demand, priced)[0]
    changes = []
    for grown_supply, grown_demand in [(grown(supply, i), demand) for i in range(len(supply))] + [
        (supply, grown(demand, j)) for j in range(len(demand))
    ]:
        new = optimal_plan(grown_supply, grown_demand, priced)[0]
        changes.append(None if new > BIG // 2 else new - total)
    return changes[: len(supply)], changes[len(supply) :]


@given(forbidden_problems(), st.sampled_from(["masked", "sparse"]))
def test_a_missing_route_is_not_an_arc(problem, kind):
    supply, demand, costs, missing = problem
    priced = np.where(missing, BIG, costs)
    solution = optimal_solution(supply, demand, priced)
    if solution.total > BIG // 2:  # no plan without a missing route
        return
    # the balanced costs with the missing routes left out, the dummy line (if any) reaching all
    balanced = np.asarray(solution.balanced_costs)
    hidden = np.zeros(balanced.shape, bool)
    hidden[: len(supply), : len(demand)] = missing
    if kind == "masked":
        routes = np.ma.masked_array(balanced, mask=hidden)
    else:
        present = ~hidden
        present[len(supply) :, :] = False  # the dummy line is not stored: it reaches every line
        present[:, len(demand) :] = False
        rows, columns = np.nonzero(present)
        routes = scipy.sparse.csr_array(
            (balanced[rows, columns], (rows, columns)), shape=balanced.shape
        )
    plan = solution.allocation if kind == "masked" else scipy.sparse.csr_array(solution.allocation)
    values = [
        _marginal.marginal_values(side, plan, routes, solution.u, solution.v, solution.dummy)
        for side in ("supply", "demand")
    ]
    assert tuple(values) == changes_with_missing_routes(supply, demand, costs, missing)


@given(forbidden_problems(), st.sampled_from(["masked", "sparse"]))
def test_forbidden_routes_end_to_end(problem, kind):
    supply, demand, costs, missing = problem
    if kind == "masked":
        routes = np.ma.masked_array(np.array(costs, np.int64).reshape(len(supply), -1), missing)
    else:
        rows, columns = np.nonzero(~missing)
        data = np.array(costs, np.int64).reshape(len(supply), -1)[rows, columns]
        routes = scipy.sparse.csr_array((data, (rows, columns)), shape=missing.shape)
    priced_total = optimal_plan(supply, demand, np.where(missing, BIG, costs))[0]
    if priced_total > BIG // 2:
        with pytest.raises(ValueError):
            optimal_solution(supply, demand, routes)
        return
    solution = optimal_solution(supply, demand, routes)
    assert solution.total == priced_total
    assert (solution.marginal_supply, solution.marginal_demand) == changes_with_missing_routes(
        supply, demand, costs, missing
    )


@given(problems())
def test_exact_beyond_int64_sums(problem):
    # Costs and potentials scaled by 10**16: the search's sums leave int64, the values scale.
    solution = optimal_solution(*problem)
    k = 10**16
    costs = np.asarray(solution.balanced_costs, dtype=object) * k
    for side, expected in (
        ("supply", solution.marginal_supply),
        ("demand", solution.marginal_demand),
    ):
        scaled = _marginal.marginal_values(
            side,
            solution.allocation,
            costs,
            [x * k for x in solution.u],
            [x * k for x in solution.v],
            solution.dummy,
        )
        assert scaled == [x * k for x in expected]


def test_potentials_that_do_not_price_the_plan_are_refused():
    solution = optimal_solution([10, 10], [10, 10], [[1, 5], [4, 2]])
    with pytest.raises(RuntimeError, match="potentials do not price"):
        _marginal.marginal_values(
            "supply",
            solution.allocation,
            solution.balanced_costs,
            [0, 0],
            [9, 9],
            solution.dummy,
        )
