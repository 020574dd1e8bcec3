"""Route capacities against OR-Tools' min-cost flow (exact integer optimum and maximum flow):
the engine's bounded network simplex on random, degenerate, masked, sparse and infeasible
problems, every answer checked by its own certificate with bounds; then `capacity=` through
optimal_plan and optimal_solution (unbalanced problems, every shape capacities come in,
labels, marginal values against re-solving, refusals naming the place)."""

from __future__ import annotations

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

from morvane_optimal import _engine, optimal_plan, optimal_solution
from support import assert_proved_optimal

I64 = np.int64
NO_LIMIT = -1


def reference(supply, demand, costs, allowed, capacity):
    """OR-Tools on the same bounded routes: (optimal total or None, maximum flow)."""
    from ortools.graph.python import min_cost_flow

    m, n = costs.shape
    total = int(supply.sum())

    def network():
        flow = min_cost_flow.SimpleMinCostFlow()
        for i in range(m):
            for j in range(n):
                if (allowed is not None and not allowed[i, j]) or capacity[i, j] == 0:
                    continue
                cap = total if capacity[i, j] == NO_LIMIT else int(capacity[i, j])
                flow.add_arc_with_capacity_and_unit_cost(i, m + j, cap, int(costs[i, j]))
        for i in range(m):
            flow.set_node_supply(i, int(supply[i]))
        for j in range(n):
            flow.set_node_supply(m + j, -int(demand[j]))
        return flow

    flow = network()
    optimum = flow.optimal_cost() if flow.solve() == flow.OPTIMAL else None
    flow = network()
    assert flow.solve_max_flow_with_min_cost() == flow.OPTIMAL
    return optimum, flow.maximum_flow()


def certify_bounded(supply, demand, costs, allowed, capacity, flow, u, v):
    """The exact certificate with bounds: flows within 0..capacity on routes only, every
    line shipped, reduced cost >= 0 where a route is below capacity and <= 0 where it
    carries flow. Returns the total."""
    routes = np.ones(costs.shape, bool) if allowed is None else allowed.copy()
    routes &= capacity != 0
    limit = np.where(capacity == NO_LIMIT, np.iinfo(I64).max, capacity)
    return assert_proved_optimal(supply, demand, costs, flow, u.tolist(), v.tolist(), routes, limit)


def solve(supply, demand, costs, allowed, capacity, *, sparse):
    """The engine on dense or CSR input; the flow as a matrix either way."""
    if not sparse:
        return _engine.solve_dense(supply, demand, costs, allowed, capacity=capacity)
    mask = np.ones(costs.shape, bool) if allowed is None else allowed
    rows, columns = mask.nonzero()
    indptr = np.concatenate([[0], np.cumsum(mask.sum(axis=1))]).astype(I64)
    feasible, flow, u, v = _engine.solve_sparse(
        supply,
        demand,
        indptr,
        columns.astype(I64),
        np.ascontiguousarray(costs[rows, columns]),
        np.ascontiguousarray(capacity[rows, columns]),
    )
    matrix = np.zeros(costs.shape, I64)
    matrix[rows, columns] = flow
    return feasible, matrix, u, v


def check(supply, demand, costs, allowed, capacity, *, sparse=False):
    feasible, flow, u, v = solve(supply, demand, costs, allowed, capacity, sparse=sparse)
    optimum, maximum = reference(supply, demand, costs, allowed, capacity)
    if optimum is None:
        assert not feasible
        limit = np.where(capacity == NO_LIMIT, np.iinfo(I64).max, capacity)
        assert (flow >= 0).all() and (flow <= limit).all()
        assert (flow.sum(axis=1) <= supply).all() and (flow.sum(axis=0) <= demand).all()
        assert int(flow.sum()) == maximum
    else:
        assert feasible
        assert certify_bounded(supply, demand, costs, allowed, capacity, flow, u, v) == optimum


@st.composite
def bounded_problems(draw):
    m = draw(st.integers(1, 6))
    n = draw(st.integers(1, 6))
    # Round numbers make ties and degenerate pivots; small ones make capacities bind.
    unit = draw(st.sampled_from([1, 5]))
    supply = np.array(draw(st.lists(st.integers(0, 6), min_size=m, max_size=m)), I64) * unit
    demand = np.array(draw(st.lists(st.integers(0, 6), min_size=n, max_size=n)), I64) * unit
    gap = int(supply.sum() - demand.sum())
    if gap > 0:
        demand[draw(st.integers(0, n - 1))] += gap
    else:
        supply[draw(st.integers(0, m - 1))] -= gap
    cells = st.lists(st.integers(-4, 9), min_size=m * n, max_size=m * n)
    costs = np.array(draw(cells), I64).reshape(m, n)
    caps = st.lists(
        st.sampled_from([NO_LIMIT, 0, 1, 2, 3, 5, 10, 30]), min_size=m * n, max_size=m * n
    )
    capacity = np.array(draw(caps), I64).reshape(m, n)
    allowed = None
    if draw(st.booleans()):
        bits = draw(st.lists(st.booleans(), min_size=m * n, max_size=m * n))
        allowed = np.array(bits, bool).reshape(m, n)
    return supply, demand, costs, allowed, capacity


@given(bounded_problems(), st.booleans())
def test_differential_against_min_cost_flow(case, sparse):
    check(*case, sparse=sparse)


@pytest.mark.parametrize(
    ("m", "n", "cost_high", "cap_high", "masked"),
    [
        (30, 30, 100, 40, 0.0),  # square (solved transposed)
        (8, 60, 50, 30, 0.0),  # few sources, many destinations (leaves)
        (60, 8, 50, 30, 0.0),  # the reverse
        (25, 40, 5, 10, 0.0),  # few cost values: ties everywhere
        (30, 30, 100, 40, 0.5),  # masked, held dense
        (40, 40, 100, 40, 0.85),  # masked, held as routes
        (20, 30, 10**12, 40, 0.0),  # costs held in 64 bits
    ],
)
@pytest.mark.parametrize("sparse", [False, True])
def test_larger_random_problems(m, n, cost_high, cap_high, masked, sparse):
    rng = np.random.default_rng(m * 1000 + n + cost_high)
    for _ in range(4):
        supply = rng.integers(0, 40, m).astype(I64)
        demand = rng.multinomial(int(supply.sum()), np.ones(n) / n).astype(I64)
        costs = rng.integers(0, cost_high, (m, n)).astype(I64)
        capacity = rng.integers(0, cap_high, (m, n)).astype(I64)
        capacity[rng.random((m, n)) < 0.3] = NO_LIMIT
        allowed = None if masked == 0 else rng.random((m, n)) >= masked
        check(supply, demand, costs, allowed, capacity, sparse=sparse)


def test_capacities_that_bind_nothing_give_the_unbounded_answer():
    rng = np.random.default_rng(5)
    supply = rng.integers(1, 20, 12).astype(I64)
    demand = rng.multinomial(int(supply.sum()), np.ones(9) / 9).astype(I64)
    costs = rng.integers(0, 50, (12, 9)).astype(I64)
    plain = _engine.solve_dense(supply, demand, costs, None)
    for capacity in (np.full(costs.shape, NO_LIMIT, I64), np.full(costs.shape, supply.sum(), I64)):
        bounded = _engine.solve_dense(supply, demand, costs, None, capacity)
        assert bounded[0] and all((a == b).all() for a, b in zip(plain[1:], bounded[1:]))


def test_a_route_at_capacity_can_price_negative():
    # The cheap route is full; the plan pays for the dear one, and the full route's reduced
    # cost is negative (the certificate allows it only there).
    supply = np.array([10], I64)
    demand = np.array([10], I64)
    costs = np.array([[1]], I64)
    feasible, flow, u, v = _engine.solve_dense(supply, demand, costs, None, np.array([[10]], I64))
    assert feasible and flow.tolist() == [[10]]
    supply = np.array([6, 4], I64)
    demand = np.array([10], I64)
    costs = np.array([[1], [9]], I64)
    capacity = np.array([[6], [NO_LIMIT]], I64)
    feasible, flow, u, v = _engine.solve_dense(supply, demand, costs, None, capacity)
    assert feasible and flow.tolist() == [[6], [4]]
    # Two destinations: the cheap route takes 3 of the 5 units it would carry unbounded.
    supply = np.array([5, 5], I64)
    demand = np.array([5, 5], I64)
    costs = np.array([[0, 9], [3, 4]], I64)
    capacity = np.array([[3, NO_LIMIT], [NO_LIMIT, NO_LIMIT]], I64)
    feasible, flow, u, v = _engine.solve_dense(supply, demand, costs, None, capacity)
    assert feasible and flow.tolist() == [[3, 2], [2, 3]]
    assert certify_bounded(supply, demand, costs, None, capacity, flow, u, v) == 36
    assert costs[0, 0] - u[0] - v[0] == -8


def test_too_little_capacity_leaves_a_maximum_flow():
    supply = np.array([4, 4], I64)
    demand = np.array([4, 4], I64)
    costs = np.zeros((2, 2), I64)
    capacity = np.array([[1, 1], [1, 0]], I64)
    feasible, flow, u, v = _engine.solve_dense(supply, demand, costs, None, capacity)
    assert not feasible and int(flow.sum()) == 3 and flow[1, 1] == 0
    assert not u.any() and not v.any()


@pytest.mark.parametrize(
    ("capacity", "error", "message"),
    [
        (np.array([[-2, 1]], I64), ValueError, "negative capacity: -2"),
        (np.array([[1, 1]], np.int32), TypeError, "capacity must have dtype int64"),
        (np.array([1, 1], I64), ValueError, r"capacity must have shape \(1, 2\)"),
        ([[1, 1]], TypeError, "capacity must be a NumPy array"),
    ],
)
def test_bad_capacities_are_refused(capacity, error, message):
    with pytest.raises(error, match=message):
        _engine.solve_dense(
            np.array([2], I64), np.array([1, 1], I64), np.array([[1, 2]], I64), None, capacity
        )


def test_capacity_is_the_one_optional_argument():
    args = (np.array([2], I64), np.array([2], I64), np.array([[1]], I64), None)
    assert _engine.solve_dense(*args, None)[0]
    with pytest.raises(TypeError, match="unexpected keyword"):
        _engine.solve_dense(*args, capacities=None)
    with pytest.raises(TypeError, match="optional capacity"):
        _engine.solve_dense(*args, None, capacity=None)


# --- optimal_plan and optimal_solution with capacity= --------------------------------------


def balanced_reference(supply, demand, costs, allowed, capacity):
    """OR-Tools' optimum of the problem balanced as morvane balances it (an unbounded dummy
    line at cost 0), or None when no plan fits."""
    supply, demand = np.array(supply, I64), np.array(demand, I64)
    costs, capacity = np.array(costs, I64), np.array(capacity, I64)
    m, n = costs.shape
    allowed = np.ones((m, n), bool) if allowed is None else np.array(allowed, bool)
    surplus = int(supply.sum() - demand.sum())
    if surplus > 0:
        demand = np.append(demand, surplus)
        costs, capacity = (
            np.hstack([costs, np.zeros((m, 1), I64)]),
            np.hstack([capacity, np.full((m, 1), NO_LIMIT, I64)]),
        )
        allowed = np.hstack([allowed, np.ones((m, 1), bool)])
    elif surplus < 0:
        supply = np.append(supply, -surplus)
        costs, capacity = (
            np.vstack([costs, np.zeros((1, n), I64)]),
            np.vstack([capacity, np.full((1, n), NO_LIMIT, I64)]),
        )
        allowed = np.vstack([allowed, np.ones((1, n), bool)])
    return reference(supply, demand, costs, allowed, capacity)[0]


def outcome(supply, demand, costs, capacity):
    try:
        return optimal_plan(supply, demand, costs, capacity=capacity)[0]
    except ValueError as error:
        assert str(error).startswith("no plan ships every supply and demand"), error
        return None


@st.composite
def user_problems(draw):
    """Small problems of any balance; capacities with no limit written as None."""
    m = draw(st.integers(1, 5))
    n = draw(st.integers(1, 5))
    amounts = st.sampled_from([0, 1, 2, 3, 5, 10])
    supply = draw(st.lists(amounts, min_size=m, max_size=m))
    demand = draw(st.lists(amounts, min_size=n, max_size=n))
    cells = st.lists(st.integers(-3, 9), min_size=n, max_size=n)
    costs = draw(st.lists(cells, min_size=m, max_size=m))
    limit = st.sampled_from([None, None, 0, 1, 2, 3, 5])
    capacity = [draw(st.lists(limit, min_size=n, max_size=n)) for _ in range(m)]
    return supply, demand, costs, capacity


def shaped(costs, capacity, shape):
    """The costs and capacities as a user would give them: (costs, capacity, allowed)."""
    limits = np.array([[-1 if c is None else c for c in row] for row in capacity], I64)
    missing = limits == NO_LIMIT
    if shape == "masked":
        return costs, np.ma.masked_array(limits, mask=missing), None
    if shape == "sparse":
        rows, columns = np.nonzero(np.ones(limits.shape, bool))
        matrix = scipy_sparse().coo_array(
            (np.array(costs, I64)[rows, columns], (rows, columns)), shape=limits.shape
        )
        kept = ~missing
        bounds = scipy_sparse().coo_array((limits[kept], np.nonzero(kept)), shape=limits.shape)
        return matrix, bounds, None
    # forbidden routes where the capacity is 0, given by a mask on the costs
    allowed = limits != 0
    masked_costs = np.ma.masked_array(np.array(costs, I64), mask=~allowed)
    return masked_costs, np.ma.masked_array(limits, mask=missing | ~allowed), allowed


def scipy_sparse():
    import scipy.sparse

    return scipy.sparse


@given(user_problems(), st.sampled_from(["masked", "sparse", "closed"]))
def test_optimal_plan_equals_the_min_cost_flow_optimum(problem, shape):
    supply, demand, costs, capacity = problem
    limits = [[-1 if c is None else c for c in row] for row in capacity]
    expected = balanced_reference(supply, demand, costs, None, limits)
    given_costs, given_capacity, _ = shaped(costs, capacity, shape)
    assert outcome(supply, demand, given_costs, given_capacity) == expected


def grown(values, index):
    return [q + (k == index) for k, q in enumerate(values)]


@given(user_problems(), st.sampled_from(["masked", "sparse"]))
def test_marginal_values_with_capacities_equal_re_solving(problem, shape):
    supply, demand, costs, capacity = problem
    given_costs, limits, _ = shaped(costs, capacity, shape)
    total = outcome(supply, demand, given_costs, limits)
    if total is None:
        return
    solution = optimal_solution(supply, demand, given_costs, capacity=limits)

    def change(s, d):
        after = outcome(s, d, given_costs, limits)
        return None if after is None else after - total

    assert solution.marginal_supply == [
        change(grown(supply, i), demand) for i in range(len(supply))
    ]
    assert solution.marginal_demand == [
        change(supply, grown(demand, j)) for j in range(len(demand))
    ]


def test_a_labelled_problem_with_capacities_and_shuffled_lines():
    pd = pytest.importorskip("pandas")
    costs = pd.DataFrame(
        [[4, 6, 9], [5, 3, 8]], index=["Lyon", "Oslo"], columns=["Ana", "Ben", "Cy"]
    )
    supply = pd.Series({"Oslo": 40, "Lyon": 30})
    demand = pd.Series({"Cy": 20, "Ben": 30, "Ana": 20})
    # Lyon -> Ana takes at most 5; Oslo -> Ben at most 10; the rest unbounded (NaN)
    capacity = pd.DataFrame({"Ben": [np.nan, 10], "Ana": [5, np.nan]}, index=["Lyon", "Oslo"])
    solution = optimal_solution(supply, demand, costs, capacity=capacity)
    limits = [[5, -1, -1], [-1, 10, -1]]
    expected = balanced_reference([30, 40], [20, 30, 20], costs.to_numpy(), None, limits)
    assert solution.total == expected
    frame = solution.to_frame()
    assert frame.loc["Lyon", "Ana"] <= 5 and frame.loc["Oslo", "Ben"] <= 10
    routes = solution.routes()
    assert int(routes["cost"].sum()) == solution.total
    assert list(solution.marginal_supply.index) == ["Lyon", "Oslo"]


def test_no_plan_fits_the_capacities_names_the_lines_by_label():
    pd = pytest.importorskip("pandas")
    costs = pd.DataFrame([[1, 2], [3, 4]], index=["north", "south"], columns=["x", "y"])
    supply = pd.Series({"north": 10, "south": 10})
    demand = pd.Series({"x": 12, "y": 8})
    capacity = pd.DataFrame({"x": [5, 5]}, index=["north", "south"])
    with pytest.raises(ValueError, match=r"destination 'x' needs 12 units, but .*capacit"):
        optimal_solution(supply, demand, costs, capacity=capacity)


@pytest.mark.parametrize(
    ("capacity", "error", "message"),
    [
        ([[1, -2], [1, 1]], ValueError, r"capacity\[0\]\[1\] is -2: capacities must be >= 0"),
        ([[1, 2.5], [1, 1]], TypeError, r"capacity\[0\]\[1\] is 2.5"),
        ([[1, 1]], ValueError, "capacity"),
        ([[1, True], [1, 1]], TypeError, "capacity"),
    ],
)
def test_bad_capacities_are_refused_naming_the_place(capacity, error, message):
    with pytest.raises(error, match=message):
        optimal_plan([2, 2], [2, 2], [[1, 2], [3, 4]], capacity=capacity)


def test_a_sparse_capacity_off_the_cost_routes_is_refused():
    sp = scipy_sparse()
    costs = sp.csr_array(np.array([[1, 0], [0, 2]]))  # routes (0, 0) and (1, 1)
    capacity = sp.csr_array(np.array([[0, 3], [0, 0]]))
    with pytest.raises(ValueError, match=r"capacity\[0\]\[1\] bounds a route that costs does not"):
        optimal_plan([1, 1], [1, 1], costs, capacity=capacity)


def test_routes_as_rows_with_a_capacity_column_are_the_matrix_problem():
    pd = pytest.importorskip("pandas")
    routes = pd.DataFrame(
        {
            "source": ["Oslo", "Lyon", "Lyon", "Oslo", "Lyon"],
            "destination": ["Ben", "Ana", "Cy", "Ana", "Ben"],
            "cost": [3, 4, 9, 5, 6],
            "capacity": [10, 5, np.nan, np.nan, np.nan],
        }
    )
    supply = pd.Series({"Lyon": 45, "Oslo": 25})
    demand = pd.Series({"Ana": 20, "Ben": 30, "Cy": 20})
    solution = optimal_solution(supply, demand, routes)
    costs = np.ma.masked_array([[4, 6, 9], [5, 3, 0]], mask=[[0, 0, 0], [0, 0, 1]])
    limits = np.ma.masked_array([[5, 0, 0], [0, 10, 0]], mask=[[0, 1, 1], [1, 0, 1]])
    assert solution.total == optimal_plan([45, 25], [20, 30, 20], costs, capacity=limits)[0]
    with pytest.raises(ValueError, match="capacity is given twice"):
        optimal_solution(supply, demand, routes, capacity=limits)
    # Oslo reaches Ana (20 units) and Ben through a lane of 10: not 40
    with pytest.raises(
        ValueError,
        match=r"source 'Oslo' holds 40 units, but its routes reach only destination 'Ana',"
        r" which can take 20, and its other routes are full at their capacities \(10\)",
    ):
        optimal_solution(pd.Series({"Lyon": 30, "Oslo": 40}), demand, routes)
