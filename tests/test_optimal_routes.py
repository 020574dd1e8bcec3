"""Forbidden routes (masked and sparse costs) and 64-bit data, against OR-Tools' exact optimum.

A plan never ships on a missing route and its total equals OR-Tools' min-cost flow over the
same routes; when no plan exists, the ValueError names lines whose routes cannot serve them,
checked here to be a true obstruction.
"""

from __future__ import annotations

import re

import numpy as np
import pytest
import scipy.sparse
from hypothesis import given
from hypothesis import strategies as st

from morvane_optimal import optimal_plan, optimal_solution
from support import balanced_exactly, flow_optimum


def check_routes(supply, demand, costs, allowed):
    """The solution over the allowed routes (a list of lists of bools, True = route), proved
    optimal in Python ints and equal to OR-Tools' optimum; the plan as a list of lists."""
    solution = optimal_solution(supply, demand, costs)
    plan = solution.allocation
    if scipy.sparse.issparse(plan):
        assert isinstance(plan, scipy.sparse.csr_array)
        assert plan.nnz == np.count_nonzero(plan.data)  # only the shipping routes are stored
        plan = plan.toarray().tolist()
    dense_costs = costs.toarray() if scipy.sparse.issparse(costs) else np.ma.getdata(costs)
    s, d, c = balanced_exactly(supply, demand, np.asarray(dense_costs).tolist())
    m0, n0 = len(supply), len(demand)
    u, v = solution.u, solution.v
    assert [sum(row) for row in plan] == s
    assert [sum(column) for column in zip(*plan)] == d
    for i, row in enumerate(plan):
        for j, q in enumerate(row):
            route = i >= m0 or j >= n0 or allowed[i][j]
            assert q >= 0
            if not route:
                assert q == 0, f"ships {q} on the missing route ({i}, {j})"
                continue
            reduced = c[i][j] - u[i] - v[j]
            assert reduced >= 0
            assert q == 0 or reduced == 0
    total = sum(q * x for row, c_row in zip(plan, c) for q, x in zip(row, c_row))
    assert solution.total == total == sum(map(int.__mul__, u, s)) + sum(map(int.__mul__, v, d))
    assert solution.total == flow_optimum(supply, demand, c[:m0], allowed)
    assert solution.way == "engine"
    return solution


def sparse_of(costs, allowed, kind=scipy.sparse.csr_array):
    """The routes as a SciPy sparse matrix: the allowed cells stored, zeros included."""
    rows, columns = np.nonzero(allowed)
    return kind((np.asarray(costs)[rows, columns], (rows, columns)), shape=np.shape(costs))


@st.composite
def problems_with_routes(draw, feasible=True):
    """Small, degenerate problems with a route pattern; the pattern keeps every line served
    (each source reaches every destination through some path of routes of enough capacity)
    when `feasible`, by keeping a full row and a full column."""
    m, n = draw(st.integers(1, 6)), draw(st.integers(1, 6))
    quantities = st.sampled_from([0, 1, 2, 5, 10, 30])
    supply = draw(st.lists(quantities, min_size=m, max_size=m))
    demand = draw(st.lists(quantities, min_size=n, max_size=n))
    if draw(st.booleans()):
        demand[-1] = max(0, demand[-1] + sum(supply) - sum(demand))
    costs = np.array(draw(st.lists(st.integers(-5, 9), min_size=m * n, max_size=m * n)))
    allowed = np.array(draw(st.lists(st.booleans(), min_size=m * n, max_size=m * n)))
    return supply, demand, costs.reshape(m, n), allowed.reshape(m, n)


@given(problems_with_routes(), st.sampled_from(["masked", "csr", "coo", "csr_matrix"]))
def test_forbidden_routes_against_or_tools(problem, form):
    supply, demand, costs, allowed = problem
    if form == "masked":
        given_costs = np.ma.masked_array(costs, mask=~allowed)
    else:
        kind = {
            "csr": scipy.sparse.csr_array,
            "coo": scipy.sparse.coo_array,
            "csr_matrix": scipy.sparse.csr_matrix,
        }[form]
        given_costs = sparse_of(costs, allowed, kind)
    if flow_optimum(supply, demand, costs, allowed.tolist()) is None:
        with pytest.raises(ValueError, match="no plan ships every supply and demand"):
            optimal_plan(supply, demand, given_costs)
        return
    check_routes(supply, demand, given_costs, allowed.tolist())


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("share", [0.1, 0.5, 0.9])
def test_larger_random_routes(seed, share):
    rng = np.random.default_rng(seed)
    m, n = 40, 60
    supply = rng.integers(0, 6, m) * 10
    demand = rng.integers(0, 5, n) * 10
    costs = rng.integers(-100, 1000, (m, n))
    allowed = rng.random((m, n)) < share
    allowed[:, 0] = allowed[0] = True  # every line reaches line 0 of the other side
    supply[0] = demand[0] = 10 * (m + n) * 5  # which can take anything
    masked = np.ma.masked_array(costs, mask=~allowed)
    dense = check_routes(supply, demand, masked, allowed.tolist())
    sparse = check_routes(supply, demand, sparse_of(costs, allowed), allowed.tolist())
    assert dense.total == sparse.total


def test_an_explicit_zero_is_a_free_route_and_a_missing_entry_is_no_route():
    costs = scipy.sparse.csr_array(
        (np.array([0, 5, 5]), np.array([1, 0, 1]), np.array([0, 1, 3])), shape=(2, 2)
    )  # row 0: only (0, 1) at 0; row 1: both at 5
    assert costs.nnz == 3
    total, plan = optimal_plan([4, 4], [4, 4], costs)
    assert total == 20
    assert plan.toarray().tolist() == [[0, 4], [4, 0]]
    # the same through a dense matrix: the zero is a route too, (0, 0) is none
    masked = np.ma.masked_array([[99, 0], [5, 5]], mask=[[1, 0], [0, 0]])
    assert optimal_plan([4, 4], [4, 4], masked) == (20, [[0, 4], [4, 0]])


def test_sparse_duplicates_add_up_and_the_input_is_left_unchanged():
    rows, columns, data = np.array([0, 0, 1]), np.array([0, 0, 1]), np.array([2, 3, 1])
    coo = scipy.sparse.coo_array((data, (rows, columns)), shape=(2, 2))
    csr = scipy.sparse.csr_array((data, columns, np.array([0, 2, 3])), shape=(2, 2))
    assert not csr.has_canonical_format
    for costs in (coo, csr):
        assert optimal_plan([1, 1], [1, 1], costs)[0] == 5 + 1
        assert costs.nnz == 3  # left as given, duplicates and all


@pytest.mark.parametrize(
    ("supply", "demand", "shape"), [([5, 5], [3, 4], (2, 3)), ([3, 4], [5, 5], (3, 2))]
)
def test_the_dummy_line_reaches_every_line_of_a_sparse_problem(supply, demand, shape):
    costs = scipy.sparse.csr_array(np.array([[1, 0], [0, 4]]))  # routes (0, 0), (1, 1) only
    solution = optimal_solution(supply, demand, costs)
    assert solution.allocation.shape == shape
    plan = solution.allocation.toarray()
    assert plan[0, 1] == plan[1, 0] == 0
    assert (plan.sum(axis=1).tolist(), plan.sum(axis=0).tolist()) == balanced_exactly(
        supply, demand, [[1, 0], [0, 4]]
    )[:2]
    assert len(solution.u) == shape[0] and len(solution.v) == shape[1]


def test_a_large_sparse_problem_runs_in_memory_of_its_routes():
    """20 000 x 20 001, 8 routes per source and a last column that takes the surplus at a high
    cost: a dense matrix would take 3.2 GB. (The test is about memory and the sparse plan; the
    bench times the harder patterns.)"""
    rng = np.random.default_rng(7)
    m = n = 20_000
    per_row = 8
    rows = np.repeat(np.arange(m), per_row)
    columns = (rows + rng.integers(0, n, rows.size)) % n
    columns[::per_row] = np.arange(m)  # a route to the destination of the same index
    costs = rng.integers(1, 1000, rows.size)
    rows, columns = np.append(rows, np.arange(m)), np.append(columns, np.full(m, n))
    costs = np.append(costs, np.full(m, 10**6))
    routes = scipy.sparse.coo_array((costs, (rows, columns)), (m, n + 1))
    supply = rng.integers(60, 161, m)
    demand = rng.integers(0, 61, n + 1)  # each source can serve its own destination
    demand[n] = supply.sum() - demand[:n].sum()
    solution = optimal_solution(supply, demand, routes)
    plan = solution.allocation
    assert plan.shape == (m, n + 1)
    assert np.array_equal(plan.sum(axis=1), supply)
    assert np.array_equal(plan.sum(axis=0), demand)
    shipped = plan.tocoo()
    assert np.isin(shipped.row * (n + 1) + shipped.col, rows * (n + 1) + columns).all()


# ---------------------------------------------------------------------------
# 64-bit data
# ---------------------------------------------------------------------------


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("shape", [(6, 9), (30, 20), (80, 80)])
def test_costs_to_10_to_the_12_and_supplies_to_a_million(seed, shape):
    rng = np.random.default_rng(seed)
    m, n = shape
    supply = rng.integers(0, 10**6 + 1, m)
    demand = rng.integers(0, 10**6 + 1, n)
    costs = rng.integers(-(10**12), 10**12 + 1, (m, n))
    allowed = rng.random((m, n)) < 0.7
    check_routes(supply, demand, costs, np.ones((m, n), bool).tolist())
    allowed[:, 0] = allowed[0] = True
    supply[0] = demand[0] = 10**6 * (m + n)  # line 0 can take anything: a plan exists
    check_routes(supply, demand, np.ma.masked_array(costs, mask=~allowed), allowed.tolist())


huge_costs = st.sampled_from([0, 1, -1, 10**12, 10**12 + 1, -(10**12), 3 * 10**11, 2**40])
huge_quantities = st.sampled_from([0, 1, 10**6, 10**6 - 1, 5 * 10**5, 999_999])


@given(st.data())
def test_tie_heavy_64_bit_data_against_or_tools(data):
    m, n = data.draw(st.integers(1, 5)), data.draw(st.integers(1, 5))
    supply = data.draw(st.lists(huge_quantities, min_size=m, max_size=m))
    demand = data.draw(st.lists(huge_quantities, min_size=n, max_size=n))
    costs = np.array(data.draw(st.lists(huge_costs, min_size=m * n, max_size=m * n)))
    allowed = np.array(data.draw(st.lists(st.booleans(), min_size=m * n, max_size=m * n)))
    allowed = allowed.reshape(m, n) | data.draw(st.booleans())  # all routes, or some
    costs = costs.reshape(m, n)
    masked = np.ma.masked_array(costs, mask=~allowed)
    if flow_optimum(supply, demand, costs, allowed.tolist()) is None:
        with pytest.raises(ValueError, match="no plan ships every supply and demand"):
            optimal_plan(supply, demand, masked)
        return
    check_routes(supply, demand, masked, allowed.tolist())


def test_a_total_past_2_to_the_63_is_exact():
    supply, demand = [10**6] * 20, [10**6] * 20
    costs = np.full((20, 20), 10**12, np.int64)
    costs[np.arange(20), np.arange(20)] = 10**12 - 1
    solution = optimal_solution(supply, demand, costs)
    assert solution.total == 20 * 10**6 * (10**12 - 1)
    assert solution.total > 2**64 and isinstance(solution.total, int)


# ---------------------------------------------------------------------------
# No plan
# ---------------------------------------------------------------------------

NO_PLAN = "no plan ships every supply and demand over the routes given: "


@pytest.mark.parametrize(
    ("supply", "demand", "mask", "message"),
    [
        ([5, 5], [5, 5], [[0, 1], [0, 1]], "destination 1 needs 5 units, but has no route"),
        ([5, 5], [5, 5], [[1, 1], [0, 0]], "source 0 holds 5 units, but has no route"),
        (
            [5, 5, 5],
            [5, 5, 5],
            [[0, 1, 1], [0, 1, 1], [0, 0, 0]],
            "sources 0, 1 hold 10 units in all, but their routes reach only destination 0,"
            " which can take 5",
        ),
        # the smaller of the two sets is named; sources on a tie
        (
            [5, 5, 5],
            [5, 5, 5],
            [[0, 0, 1], [1, 1, 0], [1, 1, 0]],
            "sources 1, 2 hold 10 units in all, but their routes reach only destination 2,"
            " which can take 5",
        ),
        (
            [5, 5, 5, 5],
            [5, 5, 5, 5],
            [[0, 0, 1, 1], [1, 1, 0, 0], [1, 1, 0, 0], [1, 1, 0, 0]],
            "destinations 0, 1 need 10 units in all, but only source 0 reaches them, which can"
            " supply 5",
        ),
        # the dummy destination takes surplus supply: it cannot take a source's own demand
        (
            [5, 5],
            [5, 2],
            [[1, 1], [0, 0]],
            "source 0 holds 5 units, but its routes reach only destination 2 (the dummy),"
            " which can take 3",
        ),
        (
            [5, 5],
            [7, 5],
            [[0, 1], [0, 1]],
            "destination 1 needs 5 units, but only source 2 (the dummy) reaches it, which can"
            " supply 2",
        ),
    ],
)
def test_no_plan_names_the_lines_that_cannot_be_served(supply, demand, mask, message):
    costs = np.ones(np.shape(mask), np.int64)
    for given_costs in (
        np.ma.masked_array(costs, mask=mask),
        sparse_of(costs, ~np.array(mask, bool)),
    ):
        with pytest.raises(ValueError) as error:
            optimal_plan(supply, demand, given_costs)
        assert str(error.value) == NO_PLAN + message


@given(problems_with_routes())
def test_the_named_lines_cannot_be_served(problem):
    """Whatever the message names is an obstruction: the named lines hold more than every line
    their routes reach can take together."""
    supply, demand, costs, allowed = problem
    if flow_optimum(supply, demand, costs, allowed.tolist()) is not None:
        return
    s, d, _ = balanced_exactly(supply, demand, costs.tolist())
    m0, n0 = allowed.shape
    routes = np.ones((len(s), len(d)), bool)
    routes[:m0, :n0] = allowed
    for given_costs in (np.ma.masked_array(costs, mask=~allowed), sparse_of(costs, allowed)):
        with pytest.raises(ValueError) as error:
            optimal_plan(supply, demand, given_costs)
        text = str(error.value)
        assert text.startswith(NO_PLAN)
        head, tail = text[len(NO_PLAN) :].split(", but ")
        side = head.split()[0]
        named = [int(x) for x in re.findall(r"\d+", re.split(r" (?:holds?|needs?) ", head)[0])]
        reaching = re.search(r"only (.*?)(?:, which| reach)", tail)
        reached = [int(x) for x in re.findall(r"\d+", reaching[1])] if reaching else []
        if side.startswith("source"):
            reach = np.flatnonzero(routes[named].any(axis=0))
            assert sum(s[i] for i in named) > sum(d[j] for j in reach)
        else:
            reach = np.flatnonzero(routes[:, named].any(axis=1))
            assert sum(d[j] for j in named) > sum(s[i] for i in reach)
        assert reached == reach.tolist()


def test_no_plan_is_claimed_only_with_its_proof(monkeypatch):
    """An engine that reports no plan where one exists (its flow not a maximum) is caught."""
    from morvane_optimal import _solve

    def engine(problem):
        m, n = problem.shape
        flow = np.zeros((m, n), np.int64)
        return False, flow, np.zeros(m, np.int64), np.zeros(n, np.int64)

    monkeypatch.setattr(_solve, "engine_solve", engine)
    with pytest.raises(RuntimeError, match="the engine found no plan, but"):
        optimal_plan([5, 5], [5, 5], np.ma.masked_array([[1, 2], [3, 4]], mask=[[0, 1], [0, 0]]))
