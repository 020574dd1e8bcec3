"""A price on unmet demand and on unshipped supply, and costs with decimals read exactly:
against HiGHS on a formulation of their own, and marginal values against solving again."""

from __future__ import annotations

import re
from decimal import Decimal

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st
from scipy.optimize import linprog

from morvane_optimal import optimal_plan, optimal_solution

pd = pytest.importorskip("pandas")
sp = pytest.importorskip("scipy.sparse")


def priced_optimum(supply, demand, costs, allowed, shortage, surplus):
    """min sum(c x) + sum(shortage * unmet) + sum(surplus * unshipped), every source shipping
    at most its supply and every destination receiving at most its demand: HiGHS on the
    inequality form, with the constant part added back."""
    m, n = len(supply), len(demand)
    c = (
        np.array(costs, float)
        - np.array(shortage, float)[None, :]
        - np.array(surplus, float)[:, None]
    )
    rows = np.zeros((m + n, m * n))
    for i in range(m):
        rows[i, i * n : (i + 1) * n] = 1
    for j in range(n):
        rows[m + j, j::n] = 1
    bounds = [(0, None) if allowed[i][j] else (0, 0) for i in range(m) for j in range(n)]
    result = linprog(
        c.ravel(), A_ub=rows, b_ub=np.array(supply + demand, float), bounds=bounds, method="highs"
    )
    assert result.status == 0, result.message
    constant = sum(map(int.__mul__, shortage, demand)) + sum(map(int.__mul__, surplus, supply))
    return round(result.fun) + constant


@st.composite
def priced_problems(draw):
    m, n = draw(st.integers(1, 5)), draw(st.integers(1, 5))
    cost = st.integers(-5, 40)
    costs = [draw(st.lists(cost, min_size=n, max_size=n)) for _ in range(m)]
    allowed = [draw(st.lists(st.booleans(), min_size=n, max_size=n)) for _ in range(m)]
    supply = draw(st.lists(st.integers(0, 25), min_size=m, max_size=m))
    demand = draw(st.lists(st.integers(0, 25), min_size=n, max_size=n))
    shortage = draw(st.lists(st.sampled_from([0, 3, 10, 20, 50]), min_size=n, max_size=n))
    surplus = draw(st.lists(st.integers(-3, 15), min_size=m, max_size=m))
    kind = draw(st.sampled_from(["dense", "masked", "sparse"]))
    return supply, demand, costs, allowed, shortage, surplus, kind


def as_kind(costs, allowed, kind):
    if kind == "dense":
        return [[c if a else 10**6 for c, a in zip(r, ar)] for r, ar in zip(costs, allowed)]
    if kind == "masked":
        return np.ma.masked_array(costs, mask=~np.array(allowed, bool))
    data = np.array(costs) * np.array(allowed)
    rows, cols = np.nonzero(np.array(allowed, bool))
    return sp.coo_array((data[rows, cols], (rows, cols)), shape=np.shape(costs))


@given(priced_problems())
def test_shortage_and_surplus_costs_against_highs(case):
    supply, demand, costs, allowed, shortage, surplus, kind = case
    if kind == "dense":  # every route, at its cost
        allowed = [[True] * len(demand) for _ in supply]
    solution = optimal_solution(
        supply, demand, as_kind(costs, allowed, kind), shortage_cost=shortage, surplus_cost=surplus
    )
    assert solution.total == priced_optimum(supply, demand, costs, allowed, shortage, surplus)
    plan = np.asarray(solution.allocation.toarray() if kind == "sparse" else solution.allocation)
    m, n = len(supply), len(demand)
    assert plan.shape == (m + 1, n + 1) and solution.dummy == "both"
    assert (plan[:m, :].sum(axis=1) == supply).all() and (plan[:, :n].sum(axis=0) == demand).all()
    assert not plan[:m, :n][~np.array(allowed, bool).reshape(m, n)].any()


@given(priced_problems())
def test_marginal_values_with_prices_are_solving_again(case):
    supply, demand, costs, allowed, shortage, surplus, kind = case
    given_costs = as_kind(costs, allowed, "masked" if kind == "dense" else kind)

    def solve(s, d):
        return optimal_solution(
            s, d, given_costs, shortage_cost=shortage, surplus_cost=surplus
        ).total

    solution = optimal_solution(
        supply, demand, given_costs, shortage_cost=shortage, surplus_cost=surplus
    )
    for i in range(len(supply)):
        more = supply[:i] + [supply[i] + 1] + supply[i + 1 :]
        assert solution.marginal_supply[i] == solve(more, demand) - solution.total
    for j in range(len(demand)):
        more = demand[:j] + [demand[j] + 1] + demand[j + 1 :]
        assert solution.marginal_demand[j] == solve(supply, more) - solution.total


def test_a_price_on_unmet_demand_in_words_and_labels():
    costs = pd.DataFrame(
        [[4, 9], [8, 7]], index=["Oslo", "Rome"], columns=["Dublin", "Milan"], dtype=float
    )
    stock = pd.Series([50, 40], index=["Rome", "Oslo"][::-1])
    orders = pd.Series([40, 30], index=["Milan", "Dublin"])
    lost_sale = pd.Series({"Milan": 6, "Dublin": 5})
    solution = optimal_solution(stock, orders, costs, shortage_cost=lost_sale)
    assert solution.total == 30 * 4 + 40 * 6  # Milan's demand goes unmet: 6 < 7
    table = solution.to_frame()
    assert list(table.index) == ["Oslo", "Rome", "unmet demand"]
    assert list(table.columns) == ["Dublin", "Milan", "unshipped"]
    assert table.loc["unmet demand", "Milan"] == 40 and table.loc["Rome", "unshipped"] == 40
    assert set(solution.routes(dummy=True)["source"]) == {"Oslo", "Rome", "unmet demand"}
    assert solution.marginal_demand["Milan"] == 6
    with pytest.raises(ValueError, match="shortage_cost has no value for the destination 'Milan'"):
        optimal_solution(stock, orders, costs, shortage_cost=pd.Series({"Dublin": 5}))
    with pytest.raises(ValueError, match="shortage_cost has 3 entries: it needs one per line"):
        optimal_solution([1, 1], [1, 1], [[1, 1], [1, 1]], shortage_cost=[1, 2, 3])


@st.composite
def cents(draw):
    m, n = draw(st.integers(1, 4)), draw(st.integers(1, 4))
    values = st.integers(-2000, 99999)
    costs = [draw(st.lists(values, min_size=n, max_size=n)) for _ in range(m)]
    supply = draw(st.lists(st.integers(0, 30), min_size=m, max_size=m))
    demand = draw(st.lists(st.integers(0, 30), min_size=n, max_size=n))
    return supply, demand, costs


@given(cents(), st.sampled_from(["float", "Decimal", "str-frame", "sparse"]))
def test_decimals_are_the_exact_optimum_in_cents(case, kind):
    supply, demand, costs = case
    if kind == "float":
        given_costs = [[c / 100 for c in row] for row in costs]
    elif kind == "Decimal":
        given_costs = [[Decimal(c).scaleb(-2) for c in row] for row in costs]
    elif kind == "str-frame":
        given_costs = pd.DataFrame([[c / 100 for c in row] for row in costs])
    else:
        given_costs = sp.csr_array(np.array(costs) / 100)
    if kind == "sparse":  # zero entries are not stored: routes that do not exist
        try:
            in_cents = optimal_plan(supply, demand, sp.csr_array(np.array(costs)))[0]
        except ValueError as no_plan:  # a line whose costs are all 0 has no route at all
            with pytest.raises(ValueError, match=re.escape(str(no_plan))):
                optimal_plan(supply, demand, given_costs, decimals=2)
            return
    else:
        in_cents = optimal_plan(supply, demand, costs)[0]
    total, _ = optimal_plan(supply, demand, given_costs, decimals=2)
    assert total == Decimal(in_cents).scaleb(-2) and isinstance(total, Decimal)
    solution = optimal_solution(supply, demand, given_costs, decimals=2)
    assert sum(solution.routes()["cost"], Decimal(0)) == total
    assert all(isinstance(x, Decimal) for x in solution.u + solution.v)


@pytest.mark.parametrize(
    ("costs", "decimals", "error", "message"),
    [
        (
            [[12.345]],
            2,
            ValueError,
            r"^costs\[0\]\[0\] is 12.345, not a multiple of 0.01 \(decimals=2\)",
        ),
        ([[Decimal("0.001")]], 2, ValueError, r"is Decimal\('0.001'\), not a multiple of 0.01"),
        (np.array([[0.1]]), 0, TypeError, r"^costs\[0\]\[0\] is 0.1, not an integer"),
        ([[10**17]], 2, ValueError, r"which in units of 10\*\*-2 \(decimals=2\) does not fit"),
        ([[float("nan")]], 2, TypeError, r"is nan, not an integer"),
        ([[1]], -1, ValueError, r"^decimals is -1: it must be an integer from 0 to 18"),
    ],
)
def test_decimals_refuse_what_is_not_a_multiple(costs, decimals, error, message):
    with pytest.raises(error, match=message):
        optimal_plan([1], [1], costs, decimals=decimals)


def test_decimals_keep_large_values_exact():
    # 0.1 + 0.2 in floats is not 0.3; read as cents it is
    assert optimal_plan([1, 1], [2], [[0.1], [0.2]], decimals=2)[0] == Decimal("0.30")
    big = 10**14 + 0.25  # a float whose shortest form has two decimals
    assert optimal_plan([1], [1], [[big]], decimals=2)[0] == Decimal("100000000000000.25")
    assert optimal_plan([1], [1], [[Decimal("123456789012.34")]], decimals=2)[0] == Decimal(
        "123456789012.34"
    )
