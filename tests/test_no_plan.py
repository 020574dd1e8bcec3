"""A network with no plan is refused before the simplex pivots, from a maximum flow over the
routes; the lines named must be those of any maximum flow (the smallest minimum cut), so the
message is the same whichever one the engine found.

The reference is SciPy's maximum flow (a different algorithm) on the same routes.
"""

from __future__ import annotations

import numpy as np
import pytest
import scipy.sparse
from hypothesis import given, settings
from hypothesis import strategies as st
from scipy.sparse.csgraph import maximum_flow
from scipy.spatial import cKDTree

from morvane_optimal import _engine, _solve, optimal_plan
from morvane_optimal._inputs import read_problem


def scipy_maximum_flow(problem):
    """A maximum flow over the routes (one quantity per route) by SciPy, and its value."""
    m, n = problem.shape
    rows = problem.route_rows()
    big = int(problem.supply.sum()) + 1
    tails = np.concatenate([np.zeros(m, np.int64), 1 + rows, 1 + m + np.arange(n)])
    heads = np.concatenate([1 + np.arange(m), 1 + m + problem.indices, np.full(n, m + n + 1)])
    capacity = np.concatenate([problem.supply, np.full(rows.size, big), problem.demand])
    graph = scipy.sparse.csr_array(
        (capacity.astype(np.int32), (tails, heads)), shape=(m + n + 2, m + n + 2)
    )
    result = maximum_flow(graph, 0, m + n + 1)
    # the routes' flows picked out, never the whole matrix dense (large networks use it too)
    picked = result.flow.tocsr()[1 + rows, 1 + m + problem.indices]
    dense = picked.toarray() if scipy.sparse.issparse(picked) else np.asarray(picked)
    flow = dense.ravel().astype(np.int64)
    return flow, int(result.flow_value)


@st.composite
def sparse_problems(draw):
    """Sparse routes with quantities that often cannot all be shipped: lines without routes,
    one line asking for more than its routes reach, surplus both ways (a dummy line)."""
    m, n = draw(st.integers(1, 14)), draw(st.integers(1, 14))
    seed = draw(st.integers(0, 2**32 - 1))
    rng = np.random.default_rng(seed)
    mask = rng.random((m, n)) < draw(st.sampled_from([0.05, 0.15, 0.3]))
    supply = rng.integers(0, draw(st.integers(1, 30)), m)
    demand = rng.integers(0, draw(st.integers(1, 30)), n)
    if draw(st.booleans()):
        demand[rng.integers(n)] += draw(st.integers(1, 100))
    costs = rng.integers(-5, 20, (m, n))
    return supply, demand, scipy.sparse.csr_array((costs[mask], np.nonzero(mask)), shape=(m, n))


@pytest.mark.slow  # a long differential run
@settings(max_examples=500, deadline=None)
@given(sparse_problems())
def test_the_engine_refuses_with_a_maximum_flow_and_the_lines_of_any_maximum_flow(args):
    problem = read_problem(*args)
    feasible, flow, u, v = _engine.solve_sparse(
        problem.supply, problem.demand, problem.indptr, problem.indices, problem.costs
    )
    reference, value = scipy_maximum_flow(problem)
    rows = problem.route_rows()
    assert feasible == (value == problem.total)
    if feasible:
        return
    # a flow over the routes within every supply and demand, as large as SciPy's
    assert flow.min(initial=0) >= 0
    assert np.all(np.bincount(rows, flow, problem.supply.size) <= problem.supply)
    assert np.all(np.bincount(problem.indices, flow, problem.demand.size) <= problem.demand)
    assert int(flow.sum()) == value
    assert not u.any() and not v.any()
    lines = _solve.unserved(problem, flow)
    assert lines == _solve.unserved(problem, reference)
    with pytest.raises(ValueError) as refused:
        optimal_plan(*args)
    assert str(refused.value) == _solve.infeasible_message(problem, lines)


def test_a_long_chain_of_augmenting_paths():
    """Source i reaches destination i, then i - 1; the last source holds 3 units more than its
    share, destination 0 asks for them. The greedy start fills each source's own destination,
    and every unit after it moves along the whole chain, back along each route that ships,
    until the chain is full: no plan."""
    k = 300
    rows = np.repeat(np.arange(k), 2)[1:]
    cols = np.repeat(np.arange(k), 2)[1:] - np.arange(2 * k - 1) % 2
    order = np.lexsort((np.arange(rows.size), rows))
    costs = scipy.sparse.csr_array(
        (np.ones(rows.size, np.int64), (rows[order], cols[order])), shape=(k, k)
    )
    supply = np.full(k, 2, np.int64)
    supply[-1] += 3
    demand = np.full(k, 2, np.int64)
    demand[-1] = 0
    demand[0] += 5
    problem = read_problem(supply, demand, costs)
    feasible, flow, _, _ = _engine.solve_sparse(
        problem.supply, problem.demand, problem.indptr, problem.indices, problem.costs
    )
    reference, value = scipy_maximum_flow(problem)
    assert not feasible
    assert int(flow.sum()) == value
    assert _solve.unserved(problem, flow) == _solve.unserved(problem, reference)


def nearest_depots(rng, size, routes):
    """(supply, demand, csr costs): each shop (column) linked to its nearest depots (rows) on
    a plane, every shop's demand held by one of its own depots (so a plan exists)."""
    depots, shops = rng.random((size, 2)), rng.random((size, 2))
    _, nearest = cKDTree(depots).query(shops, k=routes)
    rows, cols = nearest.ravel(), np.repeat(np.arange(size), routes)
    costs = scipy.sparse.csr_array(
        (rng.integers(1, 1000, rows.size), (rows, cols)), shape=(size, size)
    )
    demand = rng.integers(1, 30, size)
    supply = np.bincount(nearest[np.arange(size), rng.integers(0, routes, size)], demand, size)
    return supply.astype(np.int64), demand.astype(np.int64), costs


def ortools_total(problem):
    """OR-Tools' optimal total over the routes, or None when it finds no plan."""
    from ortools.graph.python import min_cost_flow

    m, n = problem.shape
    flow = min_cost_flow.SimpleMinCostFlow()
    big = np.full(problem.indices.size, int(problem.supply.sum()) + 1, np.int64)
    flow.add_arcs_with_capacity_and_unit_cost(
        problem.route_rows(), m + problem.indices, big, problem.costs
    )
    flow.set_nodes_supplies(np.arange(m + n), np.concatenate([problem.supply, -problem.demand]))
    status = flow.solve()
    return int(flow.optimal_cost()) if status == flow.OPTIMAL else None


# Networks large enough that the search for a plan runs beside the simplex (on two cores):
# without a plan the search stops the simplex, and the answer is as when it runs first; with
# one the simplex's optimum stands.
@pytest.mark.parametrize("case", ["a plan", "one shop asks too much", "a region emptied"])
def test_large_networks_with_and_without_a_plan(case):
    rng = np.random.default_rng(
        ["a plan", "one shop asks too much", "a region emptied"].index(case)
    )
    supply, demand, costs = nearest_depots(rng, 30_000, 3)
    if case == "one shop asks too much":
        demand[rng.integers(demand.size)] += 1000
        supply[rng.integers(supply.size)] += 1000
    elif case == "a region emptied":
        emptied = rng.random(supply.size) < 0.02
        moved = int(supply[emptied].sum())
        supply[emptied] = 0
        supply[rng.integers(supply.size)] += moved
    problem = read_problem(supply, demand, costs)
    feasible, flow, u, v = _engine.solve_sparse(
        problem.supply, problem.demand, problem.indptr, problem.indices, problem.costs
    )
    expected = ortools_total(problem)
    assert feasible == (expected is not None)
    if feasible:
        assert optimal_plan(supply, demand, costs)[0] == expected
        return
    reference, value = scipy_maximum_flow(problem)
    assert int(flow.sum()) == value
    assert np.all(np.bincount(problem.route_rows(), flow, supply.size) <= supply)
    assert np.all(np.bincount(problem.indices, flow, demand.size) <= demand)
    assert not u.any() and not v.any()
    lines = _solve.unserved(problem, flow)
    assert lines == _solve.unserved(problem, reference)
    with pytest.raises(ValueError) as refused:
        optimal_plan(supply, demand, costs)
    assert str(refused.value) == _solve.infeasible_message(problem, lines)
