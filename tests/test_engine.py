"""morvane_optimal._engine, the network-simplex engine, on its own: every answer proved by its
potentials (an exact certificate) and its total compared with SciPy's HiGHS; infeasible
routes give a maximum flow; bad arrays are refused; threads and Ctrl-C."""

from __future__ import annotations

import _thread
import ast
import pathlib
import signal
import threading

import numpy as np
import pytest
import scipy.sparse
from hypothesis import given
from hypothesis import strategies as st
from scipy.optimize import linprog

import morvane_optimal
from morvane_optimal import _engine
from support import assert_proved_optimal, flow_optimum

I64 = np.int64


def balance(rng, supply, demand):
    """Makes the sums equal by adding the difference to one random line."""
    gap = int(supply.sum()) - int(demand.sum())
    if gap > 0:
        demand[rng.integers(len(demand))] += gap
    else:
        supply[rng.integers(len(supply))] -= gap
    return supply.astype(I64), demand.astype(I64)


def problem(
    rng,
    m,
    n,
    *,
    cost_high=20,
    cost_low=0,
    quantity_high=10,
    masked=0.0,
    empty=0.0,
    hub=False,
    monge=None,
):
    supply = rng.integers(0, quantity_high, m) * (rng.random(m) >= empty)
    demand = rng.integers(0, quantity_high, n) * (rng.random(n) >= empty)
    supply, demand = balance(rng, supply, demand)
    costs = rng.integers(cost_low, cost_high, (m, n), dtype=I64)
    if monge is not None:
        # Monge costs (the corner rule's): a convex function of i - j, or i * j (Monge with
        # the columns reversed), or a(i) + b(j) alone, plus a(i) + b(j) drawn at random.
        i, j = np.indices((m, n))
        shape = {"convex": (i - j) ** 2, "inverse": i * j, "additive": 0 * i}[monge]
        costs = shape + costs[:, :1] + costs[:1, :]
    allowed = None if masked == 0 else rng.random((m, n)) >= masked
    if hub:
        # A column that most sources reach at one cost, as a dummy column does: the start
        # hangs the sources from it (or falls back when they cannot fill it).
        j = rng.integers(n)
        costs[:, j] = 0 if allowed is not None else rng.integers(cost_low, cost_high)
        if allowed is not None:
            allowed[:, j] = rng.random(m) >= 0.2
    return supply, demand, costs, allowed


def to_csr(costs, allowed):
    """The allowed cells as CSR arrays, as the Python side hands them over."""
    mask = np.ones(costs.shape, bool) if allowed is None else allowed
    matrix = scipy.sparse.csr_array(mask)
    matrix.sort_indices()
    rows, columns = mask.nonzero()
    return (
        matrix.indptr.astype(I64),
        columns.astype(I64),
        np.ascontiguousarray(costs[rows, columns], dtype=I64),
    )


def highs(supply, demand, costs, allowed, *, maximum_flow=False):
    """HiGHS on the same routes: the optimal total, or None when no plan exists; with
    maximum_flow, the largest quantity the routes can carry."""
    m, n = costs.shape
    rows, columns = (np.ones(costs.shape, bool) if allowed is None else allowed).nonzero()
    k = len(rows)
    if k == 0:
        return 0 if maximum_flow else (0 if supply.sum() == 0 else None)
    a = scipy.sparse.csr_array(
        (np.ones(2 * k), (np.concatenate([rows, m + columns]), np.tile(np.arange(k), 2))),
        shape=(m + n, k),
    )
    b = np.concatenate([supply, demand]).astype(float)
    if maximum_flow:
        result = linprog(-np.ones(k), A_ub=a, b_ub=b, method="highs")
        assert result.status == 0
        return round(-result.fun)
    result = linprog(costs[rows, columns].astype(float), A_eq=a, b_eq=b, method="highs")
    if result.status == 2:
        return None
    assert result.status == 0, result.message
    return result.fun


def certify(supply, demand, costs, allowed, flow, u, v):
    """The exact proof of optimality: a plan on the routes that ships every line, potentials
    with no negative reduced cost on a route and none but 0 where the plan ships."""
    assert flow.dtype == I64 and u.dtype == I64 and v.dtype == I64
    return assert_proved_optimal(supply, demand, costs, flow, u.tolist(), v.tolist(), allowed)


def solve_both(supply, demand, costs, allowed):
    """The dense and the sparse entry on the same routes; both answers as dense plans."""
    dense = _engine.solve_dense(supply, demand, costs, allowed)
    indptr, indices, values = to_csr(costs, allowed)
    feasible, entries, u, v = _engine.solve_sparse(supply, demand, indptr, indices, values)
    plan = np.zeros(costs.shape, I64)
    rows = np.repeat(np.arange(len(supply)), np.diff(indptr))
    plan[rows, indices] = entries
    return dense, (feasible, plan, u, v)


# Shapes: small squares, and few lines against many (the engine keeps the many destinations
# as leaves, and solves the transposed problem when sources are the many).
SQUARE = ((1, 9), (1, 9))
FEW_MANY = ((1, 4), (10, 41))
MANY_FEW = ((10, 41), (1, 4))
# Two sources and at least 1024 destinations: solved by one sort instead of the simplex.
TWO_MANY = ((2, 3), (1024, 1400))
MANY_TWO = ((1024, 1400), (2, 3))
FAMILIES = {
    "random": dict(),
    "negative costs": dict(cost_low=-30, cost_high=30),
    "tie-heavy": dict(cost_high=2),
    "all equal": dict(cost_low=7, cost_high=8),
    "zero lines": dict(quantity_high=2),
    "mostly empty lines": dict(empty=0.8),
    "mostly empty lines, masked": dict(empty=0.7, masked=0.3),
    "few sources, empty lines": dict(shape=FEW_MANY, empty=0.6),
    "masked": dict(masked=0.3),
    "sparse": dict(masked=0.7, quantity_high=3),
    "few sources": dict(shape=FEW_MANY),
    "few sources, ties": dict(shape=FEW_MANY, cost_high=3, quantity_high=3),
    "few sources, masked": dict(shape=FEW_MANY, masked=0.4),
    "few destinations": dict(shape=MANY_FEW),
    "few destinations, masked": dict(shape=MANY_FEW, masked=0.4),
    "sparse, a cost-0 hub column": dict(masked=0.7, hub=True),
    "few destinations, a hub column": dict(shape=MANY_FEW, masked=0.7, hub=True),
    "few sources, a hub column": dict(shape=FEW_MANY, masked=0.5, hub=True),
    "dense, a hub column": dict(hub=True),
    "dense, a hub column, ties": dict(hub=True, cost_high=3, quantity_high=4),
    "dense masked, a hub column": dict(masked=0.2, hub=True),
    "few sources, a dense hub column": dict(shape=FEW_MANY, hub=True),
    "monge": dict(monge="convex"),
    "monge, negative, empty lines": dict(monge="convex", cost_low=-30, empty=0.4),
    "inverse monge": dict(monge="inverse"),
    "inverse monge, round quantities": dict(monge="inverse", quantity_high=3),
    "a(i) + b(j)": dict(monge="additive", quantity_high=4),
    "few destinations, inverse monge": dict(shape=MANY_FEW, monge="inverse"),
    "monge, masked": dict(monge="convex", masked=0.2),
    "two sources": dict(shape=TWO_MANY),
    "two sources, ties": dict(shape=TWO_MANY, cost_high=3, quantity_high=3),
    "two sources, signed, empty lines": dict(shape=TWO_MANY, cost_low=-30, cost_high=30, empty=0.5),
    "two destinations, ties": dict(shape=MANY_TWO, cost_high=3),
    "two sources, masked": dict(shape=TWO_MANY, masked=0.3),
}


@pytest.mark.parametrize("family", FAMILIES)
def test_optimal_and_certified_against_highs(family):
    rng = np.random.default_rng(sorted(FAMILIES).index(family))
    settings = dict(FAMILIES[family])
    rows, columns = settings.pop("shape", SQUARE)
    for _ in range(60):
        m, n = rng.integers(*rows), rng.integers(*columns)
        supply, demand, costs, allowed = problem(rng, m, n, **settings)
        expected = highs(supply, demand, costs, allowed)
        for feasible, flow, u, v in solve_both(supply, demand, costs, allowed):
            assert feasible == (expected is not None)
            if feasible:
                assert certify(supply, demand, costs, allowed, flow, u, v) == round(expected)


def structured_costs(rng, m, n, kind, high):
    """Costs with structure: points on a plane (cheap routes near each line, the optimum a few
    rounds of candidates away), i*j (anti-Monge: every line's cheapest routes are on the wrong
    side of the optimum), (i-j)^2 (Monge), equal costs."""
    if kind == "plane":
        a, b = rng.random((m, 2)), rng.random((n, 2))
        return np.rint(np.hypot(*(a[:, None] - b[None, :]).transpose(2, 0, 1)) * high)
    i, j = np.indices((m, n))
    if kind == "i*j":
        return i * j * (high // (m * n) + 1)
    if kind == "(i-j)^2":
        return (i - j) ** 2
    return np.full((m, n), high)


# Dense shapes large enough for the shortlist pricing (candidate routes per line, full scans,
# the dense pricing when the candidates do not fit): rounds with violations, the hand-over,
# forbidden cells held dense, 64-bit costs near the bound, degenerate and empty lines.
LARGE_FAMILIES = {
    "random": dict(),
    "plane": dict(kind="plane"),
    "plane, round quantities": dict(kind="plane", quantity_high=3),
    "i*j": dict(kind="i*j"),
    "(i-j)^2": dict(kind="(i-j)^2"),
    "equal costs": dict(kind="equal"),
    "ties": dict(cost_high=3),
    "masked": dict(masked=0.3),
    "plane, masked": dict(kind="plane", masked=0.5),
    "empty lines": dict(empty=0.3),
    "64-bit": dict(cost_low=-(2**50), cost_high=2**50, quantity_high=10**6),
    "64-bit plane": dict(kind="plane", cost_high=2**50),
    "at the bound": dict(cost_low=-(2**52), cost_high=2**52),
    "assignment": dict(quantity_high=1),
    "a hub column": dict(hub=True),
}


@pytest.mark.parametrize("family", LARGE_FAMILIES)
def test_large_dense_families_against_highs(family):
    rng = np.random.default_rng(100 + sorted(LARGE_FAMILIES).index(family))
    settings = dict(LARGE_FAMILIES[family])
    kind = settings.pop("kind", None)
    high = settings.get("cost_high", 1000)
    for _ in range(3):
        m, n = rng.integers(64, 110), rng.integers(64, 110)
        if family == "assignment":
            m = n
        supply, demand, costs, allowed = problem(rng, m, n, **settings)
        if family == "assignment":
            supply, demand = np.ones(m, I64), np.ones(n, I64)
        if kind is not None:
            costs = structured_costs(rng, m, n, kind, high).astype(I64)
        if family == "at the bound":
            largest = 2**60 // (m + n + 2) - 1
            costs[rng.random((m, n)) < 0.2] = largest * rng.choice([-1, 1])
        expected = highs(supply, demand, costs, allowed)
        feasible, flow, u, v = _engine.solve_dense(supply, demand, costs, allowed)
        assert feasible == (expected is not None)
        if feasible:
            total = certify(supply, demand, costs, allowed, flow, u, v)
            assert total == pytest.approx(expected, rel=1e-9, abs=0.5)


@st.composite
def small_problems(draw):
    m = draw(st.integers(1, 7))
    n = draw(st.integers(1, 7))
    quantities = st.integers(0, 6)
    supply = np.array(draw(st.lists(quantities, min_size=m, max_size=m)), I64)
    demand = np.array(draw(st.lists(quantities, min_size=n, max_size=n)), I64)
    # Balanced by a last line's share, so that ties and zero lines stay common.
    gap = int(supply.sum() - demand.sum())
    (demand if gap > 0 else supply)[-1] += abs(gap)
    costs = np.array(draw(st.lists(st.integers(-9, 9), min_size=m * n, max_size=m * n)), I64)
    mask = draw(st.one_of(st.none(), st.lists(st.booleans(), min_size=m * n, max_size=m * n)))
    allowed = None if mask is None else np.array(mask).reshape(m, n)
    return supply, demand, costs.reshape(m, n), allowed


@given(small_problems())
def test_differential_small_problems(case):
    supply, demand, costs, allowed = case
    expected = highs(supply, demand, costs, allowed)
    for feasible, flow, u, v in solve_both(supply, demand, costs, allowed):
        assert feasible == (expected is not None)
        if feasible:
            assert certify(supply, demand, costs, allowed, flow, u, v) == round(expected)
        else:
            assert flow.sum() == highs(supply, demand, costs, allowed, maximum_flow=True)


@pytest.mark.parametrize("shape", [SQUARE, FEW_MANY, MANY_FEW])
@pytest.mark.parametrize("masked", [0.5, 0.8, 1.0])
def test_infeasible_routes_give_a_maximum_flow(masked, shape):
    rng = np.random.default_rng(int(masked * 10))
    infeasible = 0
    for _ in range(60):
        m, n = rng.integers(*shape[0]), rng.integers(*shape[1])
        supply, demand, costs, allowed = problem(rng, m, n, masked=masked)
        if highs(supply, demand, costs, allowed) is not None:
            continue
        infeasible += 1
        largest = highs(supply, demand, costs, allowed, maximum_flow=True)
        for feasible, flow, u, v in solve_both(supply, demand, costs, allowed):
            assert not feasible
            assert (flow >= 0).all() and (flow[~allowed] == 0).all()
            assert (flow.sum(1) <= supply).all() and (flow.sum(0) <= demand).all()
            assert flow.sum() == largest
            assert not u.any() and not v.any()
    assert infeasible >= 10


def nearest_routes(rng, m, n, k):
    """Each destination linked to its k nearest sources on a plane (distances as costs): the
    sparse networks users bring."""
    sources, destinations = rng.random((m, 2)), rng.random((n, 2))
    distance = np.hypot(*(sources[:, None] - destinations[None, :]).transpose(2, 0, 1))
    nearest = np.argsort(distance, axis=0)[:k]
    allowed = np.zeros((m, n), bool)
    allowed[nearest, np.arange(n)] = True
    return np.rint(distance * 1000).astype(I64), allowed


# Sparse networks where many lines hold nothing (the engine solves the others and fills in
# the empty lines' potentials from their routes): tight (each destination's demand held by
# one of its own sources), loose, and without a plan; from 1 route per destination to enough
# for the longer pricing blocks of networks with many routes per line.
@pytest.mark.parametrize("case", ["tight", "loose", "no plan"])
@pytest.mark.parametrize("empty", [0.3, 0.7])
def test_sparse_networks_with_empty_lines_against_ortools(case, empty):
    rng = np.random.default_rng(["tight", "loose", "no plan"].index(case) + int(empty * 10))
    for _ in range(8):
        m, n = rng.integers(40, 160), rng.integers(40, 160)
        costs, allowed = nearest_routes(rng, m, n, int(rng.integers(1, 13)))
        demand = rng.integers(1, 20, n) * (rng.random(n) >= empty)
        # each destination's demand held by one of its own sources, drawn at random
        holder = np.array([rng.choice(np.flatnonzero(allowed[:, j])) for j in range(n)])
        if case == "loose":
            holder = rng.integers(0, m, n)
        supply = np.bincount(holder, demand, m).astype(I64)
        if case == "no plan":
            demand[rng.integers(n)] += 5
            supply[rng.integers(m)] += 5
        if case != "tight" and rng.random() < 0.5:
            # sources emptied too, the difference made up by one line
            supply, demand = balance(rng, supply * (rng.random(m) >= empty), demand)
        demand = demand.astype(I64)
        expected = flow_optimum(supply.tolist(), demand.tolist(), costs.tolist(), allowed.tolist())
        _, (feasible, flow, u, v) = solve_both(supply, demand, costs, allowed)
        assert feasible == (expected is not None)
        if feasible:
            assert certify(supply, demand, costs, allowed, flow, u, v) == expected
        else:
            assert flow.sum() == highs(supply, demand, costs, allowed, maximum_flow=True)
            assert not u.any() and not v.any()


def test_one_line_shapes_and_empty_problem():
    # One source, one destination, nothing to ship: the potentials still certify.
    for m, n in [(1, 1), (1, 6), (6, 1)]:
        rng = np.random.default_rng(m * 7 + n)
        supply, demand, costs, _ = problem(rng, m, n)
        for q in [supply, supply * 0]:
            d = demand if q is supply else demand * 0
            feasible, flow, u, v = _engine.solve_dense(q, d, costs, None)
            assert feasible
            certify(q, d, costs, None, flow, u, v)


def test_sixty_four_bit_data_exact():
    # Costs to 10**12 and quantities to 10**6: totals past 2**63, the certificate in Python ints.
    rng = np.random.default_rng(64)
    for m, n in [(3, 4), (7, 5), (12, 12)]:
        supply, demand, costs, allowed = problem(
            rng, m, n, cost_low=-(10**12), cost_high=10**12, quantity_high=10**6
        )
        total = certify(
            supply, demand, costs, None, *_engine.solve_dense(supply, demand, costs, None)[1:]
        )
        assert total == pytest.approx(highs(supply, demand, costs, None), rel=1e-9)
        allowed = rng.random((m, n)) > 0.3
        result = _engine.solve_dense(supply, demand, costs, allowed)
        if result[0]:
            certify(supply, demand, costs, allowed, *result[1:])


@pytest.mark.parametrize(("m", "n"), [(3, 3), (2, 9), (9, 2), (6, 7), (40, 70)])
def test_costs_at_the_bound(m, n):
    # The largest costs limit_ok accepts, both signs, quantities to 2**40: the potentials and
    # reduced costs come closest to overflowing here (the sanitizer build checks every sum).
    # On the larger shape the pivots shift the rest of the tree rather than a subtree of more
    # than half of it, and the root's potential drifts until it is recentred.
    largest = 2**60 // (m + n + 2) - 1
    assert _engine.limit_ok(largest, m, n, 2**62)
    rng = np.random.default_rng(m * 10 + n)
    for _ in range(20):
        supply, demand, costs, _ = problem(
            rng, m, n, cost_low=-largest, cost_high=largest + 1, quantity_high=2**40
        )
        costs[rng.random((m, n)) < 0.3] = largest * rng.choice([-1, 1])
        result = _engine.solve_dense(supply, demand, costs, None)
        assert result[0]
        certify(supply, demand, costs, None, *result[1:])
        allowed = rng.random((m, n)) > 0.4
        result = _engine.solve_dense(supply, demand, costs, allowed)
        if result[0]:
            certify(supply, demand, costs, allowed, *result[1:])


def test_large_degenerate_problems_certified():
    # Larger trees: assignment with structured costs and round-number quantities, where
    # degenerate pivots dominate.
    n = 120
    i, j = np.indices((n, n))
    ones = np.ones(n, I64)
    for costs in [i * j, abs(i - j), (i * 7 + j * 3) % 10]:
        certify(
            ones,
            ones,
            costs.astype(I64),
            None,
            *_engine.solve_dense(ones, ones, costs.astype(I64), None)[1:],
        )
    rng = np.random.default_rng(5)
    supply = np.full(80, 150, I64)
    demand = np.full(300, 40, I64)
    costs = rng.integers(0, 1000, (80, 300), dtype=I64)
    allowed = rng.random((80, 300)) > 0.5
    result = _engine.solve_dense(supply, demand, costs, allowed)
    assert result[0]
    total = certify(supply, demand, costs, allowed, *result[1:])
    assert total == round(highs(supply, demand, costs, allowed))


@pytest.mark.parametrize("kind", ["random", "distances", "i*j"])
def test_million_cell_matrices_certified_and_repeatable(kind):
    # The shortlist on a million cells: the distances tie often, and i*j hands over to the
    # dense pricing after stalled scans; the same call twice gives the same plan.
    m, n = 1030, 1040
    rng = np.random.default_rng(7)
    supply, demand = balance(rng, rng.integers(1, 50, m), rng.integers(1, 50, n))
    if kind == "random":
        costs = rng.integers(0, 10**6, (m, n), dtype=I64)
    elif kind == "distances":
        a, b = rng.random((m, 2)) * 300, rng.random((n, 2)) * 300
        costs = np.rint(np.hypot(*(a[:, None, :] - b[None, :, :]).transpose(2, 0, 1))).astype(I64)
    else:
        costs = np.multiply.outer(np.arange(m), (np.arange(n) * 7) % n).astype(I64)
    first = _engine.solve_dense(supply, demand, costs, None)
    assert first[0]
    certify(supply, demand, costs, None, *first[1:])
    again = _engine.solve_dense(supply, demand, costs, None)
    for x, y in zip(first[1:], again[1:], strict=True):
        assert np.array_equal(x, y)


def test_stub_lists_the_module_functions_and_parameters():
    # Installed beside the module, or in the package's sources (a development build).
    (stub,) = [
        path / "_engine.pyi"
        for path in map(pathlib.Path, morvane_optimal.__path__)
        if (path / "_engine.pyi").exists()
    ][:1]
    tree = ast.parse(stub.read_text())
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    public = sorted(name for name in dir(_engine) if not name.startswith("_"))
    assert sorted(functions) == public
    # The module's own docstrings carry the signatures (METH_FASTCALL functions have none).
    for name, node in functions.items():
        args, defaults = node.args.args, node.args.defaults
        plain = [arg.arg for arg in args[: len(args) - len(defaults)]]
        optional = [
            f"{arg.arg}={ast.unparse(default)}"
            for arg, default in zip(args[len(args) - len(defaults) :], defaults, strict=True)
        ]
        parameters = ", ".join(plain + optional)
        assert getattr(_engine, name).__doc__.startswith(f"{name}({parameters})")


def test_limit_ok_is_the_documented_bound():
    assert _engine.limit_ok(2**60 // 12 - 1, 5, 5, 2**62)
    assert not _engine.limit_ok(2**60 // 12, 5, 5, 2**62)
    assert not _engine.limit_ok(0, 1, 1, 2**62 + 1)
    assert not _engine.limit_ok(2**64, 1, 1, 1)
    assert not _engine.limit_ok(-1, 1, 1, 1)


GOOD = (np.array([2, 3], I64), np.array([5], I64), np.array([[1], [2]], I64))


@pytest.mark.parametrize(
    ("args", "error", "message"),
    [
        ((GOOD[0].astype(np.int32), *GOOD[1:], None), TypeError, "supply must have dtype int64"),
        ((GOOD[0], GOOD[1], GOOD[2].astype(float), None), TypeError, "costs must have dtype int64"),
        ((list(GOOD[0]), *GOOD[1:], None), TypeError, "supply must be a NumPy array"),
        ((*GOOD, np.ones((2, 1), np.int8)), TypeError, "allowed must have dtype bool"),
        (
            (GOOD[0], GOOD[1], np.ones((1, 2), I64), None),
            ValueError,
            r"costs must have shape \(2, 1\)",
        ),
        ((GOOD[0], GOOD[1], np.ones((2, 2), I64)[:, :1], None), ValueError, "C-contiguous"),
        ((*GOOD, np.ones((2, 2), bool)), ValueError, r"allowed must have shape \(2, 1\)"),
        ((np.array([6, -1], I64), *GOOD[1:], None), ValueError, "negative supply: -1"),
        ((GOOD[0], np.array([6], I64), GOOD[2], None), ValueError, "unbalanced"),
        (
            (np.zeros(0, I64), np.zeros(1, I64), np.zeros((0, 1), I64), None),
            ValueError,
            "at least one",
        ),
        ((GOOD[0], GOOD[1], np.array([[2**59], [0]], I64), None), ValueError, "costs too large"),
        (
            (np.array([2**62, 1], I64), np.array([2**62 + 1], I64), GOOD[2], None),
            ValueError,
            "exceeds 2\\*\\*62",
        ),
    ],
)
def test_bad_dense_arrays_refused(args, error, message):
    with pytest.raises(error, match=message):
        _engine.solve_dense(*args)


@pytest.mark.parametrize(
    ("indptr", "indices", "message"),
    [
        ([0, 1], [0, 0], r"indptr must have shape \(3,\)"),
        ([1, 1, 2], [0, 0], "start at 0"),
        ([0, 3, 2], [0, 0], "must not decrease"),
        ([0, 1, 2], [0, 1], "column index out of range: 1"),
        ([0, 2, 2], [0, 0], "strictly increasing"),
    ],
)
def test_bad_sparse_arrays_refused(indptr, indices, message):
    with pytest.raises(ValueError, match=message):
        _engine.solve_sparse(
            GOOD[0], GOOD[1], np.array(indptr, I64), np.array(indices, I64), np.ones(2, I64)
        )


def test_threads_solve_in_parallel_correctly():
    rng = np.random.default_rng(11)
    problems = [problem(rng, 150, 170, quantity_high=30) for _ in range(4)]
    results = [None] * 4

    def work(k):
        results[k] = _engine.solve_dense(*problems[k][:3], None)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for (supply, demand, costs, _), (feasible, flow, u, v) in zip(problems, results, strict=True):
        assert feasible
        certify(supply, demand, costs, None, flow, u, v)


def test_ctrl_c_stops_a_long_solve():
    # A solve of a second or more; interrupts come every 50 ms from a moment after it starts
    # (while the costs are read, or while the engine pivots without the interpreter lock).
    # One interrupt was seen to go unanswered in a loaded sanitizer run, so they repeat; the
    # handler raises for the first that lands only, so that none strays into the next test.
    n = 4000
    costs = np.multiply.outer(np.arange(n, dtype=I64), np.arange(n, dtype=I64))
    costs[:3, :3] = 0  # not Monge (i * j alone is solved at once by the corner rule)
    ones = np.ones(n, I64)
    landed = []

    def once(signum, frame):
        if not landed:
            landed.append(signum)
            raise KeyboardInterrupt

    stop = threading.Event()

    def interrupt():
        while not stop.wait(0.05):
            _thread.interrupt_main()

    previous = signal.signal(signal.SIGINT, once)
    sender = threading.Thread(target=interrupt)
    try:
        sender.start()
        with pytest.raises(KeyboardInterrupt):
            _engine.solve_dense(ones, ones, costs, None)
    finally:
        stop.set()
        sender.join()
        signal.signal(signal.SIGINT, previous)
