"""examples/optimal_plan.py returns an optimal plan, checked against SciPy's linprog (HiGHS).

The problems are the ones on which MODI from a degenerate start stops early: quantities that
share partial sums (round numbers, small ranges, zeros), balanced and unbalanced.
"""

from __future__ import annotations

import pathlib
import sys

import numpy as np
import pytest
import scipy.sparse
from hypothesis import given
from hypothesis import strategies as st
from scipy.optimize import linprog

import morvane

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
from optimal_plan import optimal_plan


def lp_optimum(supply, demand, costs) -> int:
    """The optimal total of the problem balanced with a zero-cost dummy line, by HiGHS."""
    supply, demand = list(supply), list(demand)
    costs = np.array(costs, dtype=np.float64).reshape(len(supply), len(demand))
    surplus = sum(supply) - sum(demand)
    if surplus > 0:
        demand.append(surplus)
        costs = np.hstack([costs, np.zeros((len(supply), 1))])
    elif surplus < 0:
        supply.append(-surplus)
        costs = np.vstack([costs, np.zeros((1, len(demand)))])
    m, n = costs.shape
    cells = np.arange(m * n)
    a_eq = scipy.sparse.csr_array(
        (np.ones(2 * m * n), (np.concatenate([cells // n, m + cells % n]), np.tile(cells, 2))),
        shape=(m + n, m * n),
    )
    result = linprog(
        costs.ravel(), A_eq=a_eq, b_eq=np.array(supply + demand, dtype=np.float64), method="highs"
    )
    assert result.status == 0, result.message
    return round(result.fun)


def check_optimal(supply, demand, costs):
    """optimal_plan's result has morvane's shape, ships everything and costs the LP optimum."""
    total, plan = optimal_plan(supply, demand, costs)
    shape_of = morvane.solve_vam(supply, demand, costs)[1]
    assert [len(row) for row in plan] == [len(row) for row in shape_of]
    m, n = len(supply), len(demand)
    plan_np = np.array(plan, dtype=np.int64)
    assert (plan_np >= 0).all()
    rows, columns = plan_np.sum(axis=1), plan_np.sum(axis=0)
    assert rows[:m].tolist() == list(supply)
    assert columns[:n].tolist() == list(demand)
    assert rows.sum() == max(sum(supply), sum(demand))
    assert total == int((plan_np[:m, :n] * np.array(costs, dtype=np.int64)).sum())
    assert total == lp_optimum(supply, demand, costs)
    return total


def modi_total(supply, demand, costs) -> int:
    _, start = morvane.solve_vam(supply, demand, costs)
    return morvane.optimize_modi(supply, demand, costs, start)[0]


# The families on which VAM + MODI stopped early most often.
def random_5x6(rng):
    return rng.integers(1, 101, 5), rng.integers(1, 101, 6), rng.integers(1, 101, (5, 6))


def tens_4x5(rng):
    return rng.integers(1, 10, 4) * 10, rng.integers(1, 10, 5) * 10, rng.integers(1, 30, (4, 5))


def tall_80x50(rng):
    """More rows than columns: solved transposed."""
    supply, demand, costs = wide_50x80(rng)
    return demand, supply, costs.T


def wide_50x80(rng):
    supply = rng.integers(10, 100, 50)
    total = int(supply.sum()) + int(rng.integers(-500, 501))
    cuts = np.sort(rng.choice(np.arange(1, total), size=79, replace=False))
    demand = np.diff(np.concatenate(([0], cuts, [total])))
    return supply, demand, rng.integers(1, 101, (50, 80))


@pytest.mark.parametrize(
    ("family", "count"), [(random_5x6, 200), (tens_4x5, 80), (wide_50x80, 6), (tall_80x50, 6)]
)
def test_families_where_modi_stops_early(family, count):
    rng = np.random.default_rng(1)
    early = 0
    for _ in range(count):
        supply, demand, costs = (x.tolist() for x in family(rng))
        optimum = check_optimal(supply, demand, costs)
        early += modi_total(supply, demand, costs) != optimum
    assert early > 0  # the family is degenerate enough to matter


quantities = st.sampled_from([0, 1, 2, 3, 5, 10, 20, 30])


@st.composite
def degenerate_problems(draw):
    m = draw(st.integers(1, 6))
    n = draw(st.integers(1, 6))
    supply = draw(st.lists(quantities, min_size=m, max_size=m))
    demand = draw(st.lists(quantities, min_size=n, max_size=n))
    if draw(st.booleans()):  # balance it: the last demand takes up the difference
        demand[-1] = max(0, demand[-1] + sum(supply) - sum(demand))
    costs = draw(
        st.lists(st.lists(st.integers(0, 9), min_size=n, max_size=n), min_size=m, max_size=m)
    )
    return supply, demand, costs


@given(degenerate_problems())
def test_optimal_on_degenerate_problems(problem):
    check_optimal(*problem)


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "expected"),
    [
        # the README's problem: a dummy source, and MODI cycles from Vogel's degenerate start
        (
            [10, 60, 40],
            [50, 40, 50, 40],
            [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]],
            (250, [[0, 0, 10, 0], [50, 10, 0, 0], [0, 0, 0, 40], [0, 30, 40, 0]]),
        ),
        # nothing to ship, zero demands, zero supplies
        ([0, 0], [0], [[1], [2]], (0, [[0], [0]])),
        ([], [], [], (0, [])),
        ([5, 0], [0, 5, 0], [[1, 2, 3], [0, 0, 0]], (10, [[0, 5, 0], [0, 0, 0]])),
        ([], [4], [], (0, [[4]])),
        ([3], [], [[]], (0, [[3]])),
    ],
)
def test_edge_cases(supply, demand, costs, expected):
    assert optimal_plan(supply, demand, costs) == expected


def test_numpy_arrays_as_inputs():
    rng = np.random.default_rng(3)
    supply, demand, costs = tens_4x5(rng)
    assert optimal_plan(supply, demand, costs) == optimal_plan(
        supply.tolist(), demand.tolist(), costs.tolist()
    )


LIMIT = 2**31 - 1


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "message"),
    [
        ([-1, 2], [1], [[1], [1]], "supply holds -1"),
        ([1], [1], [[-3]], "costs holds -3"),
        ([1, 2], [3], [[1]], "costs has 1 rows for 2 supplies"),
        ([1, 2], [3], [[1], [1, 2]], "costs row 1 has 2 entries for 1 demands"),
        # (2m + 2) * total + m, m the shorter side: 6 * 357913941 + 2 > LIMIT, just
        ([357913941, 0], [357913941, 0], [[0, 0], [0, 0]], "too large to scale in 32 bits"),
        ([1, 1], [2], [[LIMIT // 5 + 1], [0]], "costs too large for exact MODI potentials"),
        ([100_000, 1], [100_001], [[30_000], [1]], "the total cost could wrap"),
    ],
)
def test_refuses_what_it_cannot_solve_exactly(supply, demand, costs, message):
    with pytest.raises(ValueError, match=message):
        optimal_plan(supply, demand, costs)


def test_largest_data_that_fit():
    # 6 * 357913940 + 2 = LIMIT - 4: scales, and the plan is still exact
    square = optimal_plan([357913940, 0], [357913940, 0], [[0, 0], [0, 0]])
    assert square == (0, [[357913940, 0], [0, 0]])
    # a tall problem is solved transposed, where m = 1: 4 * 357913941 + 1 fits
    tall = optimal_plan([357913941, 0], [357913941], [[5], [0]])
    assert tall == (5 * 357913941, [[357913941], [0]])
    assert optimal_plan([1, 1], [2], [[LIMIT // 5], [0]]) == (LIMIT // 5, [[1], [1]])


@pytest.mark.parametrize(
    ("fake_modi", "message"),
    [
        # MODI left out: Vogel's scaled start ships everything but is not optimal
        (lambda supply, demand, costs, plan: (0, plan), "stopped before the optimum"),
        # a plan that ships too little
        (lambda supply, demand, costs, plan: (0, [[0] * len(r) for r in plan]), "not a basic"),
    ],
)
def test_the_certificate_catches_a_wrong_plan(monkeypatch, fake_modi, message):
    monkeypatch.setattr(morvane, "optimize_modi", fake_modi)
    with pytest.raises(RuntimeError, match=message):
        optimal_plan(
            [10, 60, 40], [50, 40, 50, 40], [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]]
        )
