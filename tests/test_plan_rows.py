"""The engine's helpers around a solve. `_engine.dense_rows` builds the plan's rows users get
(lists of Python ints, as NumPy's tolist of the plan would); `solve_dense_cells` hands back the
cells that ship with their quantities instead of an m x n plan where its own pass proved the
plan; `largest_magnitude` reads the largest |cost| in one pass, and `copy_into` copies plain
int64 costs in the same pass; the engine copies its costs into 32 bits in the pass that bounds
them."""

from __future__ import annotations

import gc

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

from morvane_optimal import _engine
from morvane_optimal._inputs import largest_magnitude, read_problem

I64 = np.int64


def expected_rows(m, n, cells, quantities):
    plan = np.zeros((m, n), I64)
    for cell, quantity in zip(cells, quantities):  # a cell named twice: its last quantity
        plan.ravel()[cell] = quantity
    return plan.tolist()


@st.composite
def plans(draw):
    m, n = draw(st.integers(0, 9)), draw(st.integers(0, 9))
    cells = draw(st.lists(st.integers(0, m * n - 1), max_size=20)) if m * n else []
    values = st.one_of(st.integers(-(2**63), 2**63 - 1), st.integers(-3, 3))
    quantities = draw(st.lists(values, min_size=len(cells), max_size=len(cells)))
    return m, n, np.array(cells, I64), np.array(quantities, I64)


@given(plans())
def test_rows_are_the_plans_tolist(plan):
    m, n, cells, quantities = plan
    rows = _engine.dense_rows(m, n, cells, quantities)
    assert rows == expected_rows(m, n, cells, quantities)
    assert type(rows) is list
    assert all(type(row) is list and len(row) == n for row in rows)
    assert all(type(x) is int for row in rows for x in row)


@pytest.mark.parametrize(("m", "n"), [(1, 1), (1, 7), (7, 1), (5, 6), (40, 300)])
def test_cells_on_the_edges_and_huge_quantities(m, n):
    # both corners, every row's first and last cell, the last row whole
    cells = sorted(
        {0, m * n - 1}
        | {i * n for i in range(m)}
        | {i * n + n - 1 for i in range(m)}
        | set(range((m - 1) * n, m * n))
    )
    quantities = np.array([2**62 - k for k in range(len(cells))], I64)
    rows = _engine.dense_rows(m, n, np.array(cells, I64), quantities)
    assert rows == expected_rows(m, n, cells, quantities)
    assert rows[-1][-1] == 2**62 - len(cells) + 1


def test_each_row_is_a_list_of_its_own():
    rows = _engine.dense_rows(4, 3, np.array([4], I64), np.array([9], I64))
    assert len({id(row) for row in rows}) == 4
    rows[0][0] = 5
    rows[2].append(1)
    assert rows == [[5, 0, 0], [0, 9, 0], [0, 0, 0, 1], [0, 0, 0]]
    # the rows are ordinary lists, seen by the garbage collector like any other
    assert all(gc.is_tracked(row) for row in rows) and gc.is_tracked(rows)
    rows[1].append(rows)  # a cycle, collected once dropped
    del rows
    gc.collect()


def test_many_rows_across_collections():
    # more lists than a young generation holds: every row is complete and correct after the
    # collections their allocation starts
    m, n = 5000, 3
    cells = np.arange(0, m * n, 7, dtype=I64)
    quantities = cells + 1
    rows = _engine.dense_rows(m, n, cells, quantities)
    gc.collect()
    assert rows == expected_rows(m, n, cells, quantities)


EMPTY = np.zeros(0, I64)


@pytest.mark.parametrize(
    ("args", "error", "message"),
    [
        ((2, 2, EMPTY), TypeError, "takes 4 arguments"),
        ((2.0, 2, EMPTY, EMPTY), TypeError, "m must be an int"),
        ((2, None, EMPTY, EMPTY), TypeError, "n must be an int"),
        ((-1, 2, EMPTY, EMPTY), ValueError, "m must be >= 0"),
        ((2, 2**70, EMPTY, EMPTY), ValueError, "n is too large"),
        ((2, 2, [0], [1]), TypeError, "cells must be a NumPy array"),
        ((2, 2, np.array([0], np.int32), np.array([1], I64)), TypeError, "cells must have dtype"),
        ((2, 2, np.array([0], I64), np.array([1.0])), TypeError, "quantities must have dtype"),
        ((2, 2, np.zeros((1, 1), I64), np.array([1], I64)), ValueError, "one-dimensional"),
        ((2, 2, np.arange(4, dtype=I64)[::2], np.ones(2, I64)), ValueError, "C-contiguous"),
        ((2, 2, np.array([0, 1], I64), np.array([1], I64)), ValueError, "shape"),
        ((2, 2, np.array([4], I64), np.array([1], I64)), ValueError, "flat indices"),
        ((2, 2, np.array([-1], I64), np.array([1], I64)), ValueError, "flat indices"),
        ((3, 0, np.array([0], I64), np.array([1], I64)), ValueError, "flat indices"),
        ((0, 3, np.array([0], I64), np.array([1], I64)), ValueError, "flat indices"),
        ((1, 2**61, EMPTY, EMPTY), MemoryError, None),
    ],
)
def test_bad_arguments_are_refused(args, error, message):
    with pytest.raises(error, match=message):
        _engine.dense_rows(*args)


def test_no_rows_and_no_columns():
    assert _engine.dense_rows(0, 5, EMPTY, EMPTY) == []
    assert _engine.dense_rows(3, 0, EMPTY, EMPTY) == [[], [], []]


# ---------------------------------------------------------------------------
# solve_dense_cells against solve_dense, which always writes the m x n plan
# ---------------------------------------------------------------------------


def cases():
    rng = np.random.default_rng(11)
    for m, n, masked in [(6, 9, 0.0), (30, 20, 0.5), (2, 1100, 0.0), (1, 40, 0.0), (9, 9, 0.9)]:
        for _ in range(4):
            # two sources shipping to every one of 1100 destinations: a rule of its own
            supply = rng.integers(*((2000, 5000) if m == 2 else (0, 20)), m).astype(I64)
            demand = np.bincount(rng.integers(0, n, int(supply.sum())), minlength=n).astype(I64)
            costs = rng.integers(0, 50, (m, n), dtype=I64)
            allowed = None if not masked else rng.random((m, n)) >= masked
            yield supply, demand, costs, allowed


@pytest.mark.parametrize("args", list(cases()))
def test_the_cells_are_the_dense_plans(args):
    feasible, flow, u, v = _engine.solve_dense(*args)
    answer = _engine.solve_dense_cells(*args)
    assert answer[0] == feasible
    assert np.array_equal(answer[2], u) and np.array_equal(answer[3], v)
    shipped, cells = answer[1], answer[4]
    # no plan (a maximum flow), or the two sources' rule (not proved by a pass)
    assert (cells is None) == (not feasible or args[0].size == 2)
    if cells is None:
        assert np.array_equal(shipped, flow)
    else:
        assert feasible
        assert cells.dtype == I64 and shipped.dtype == I64 and shipped.shape == cells.shape
        assert np.array_equal(cells, np.flatnonzero(flow))
        assert np.array_equal(shipped, flow.ravel()[cells])


# ---------------------------------------------------------------------------
# The largest |cost|, the bound every solve is checked against, in one native pass
# ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "values",
    [
        [],
        [[]],
        [0],
        [-(2**63)],
        [2**63 - 1, -(2**63) + 1],
        [[3, -7], [5, 2]],
        [-1] * 33 + [-2],  # past any vector width, at the end
    ],
)
def test_largest_magnitude(values):
    array = np.array(values, I64)
    expected = max((abs(x) for x in array.ravel().tolist()), default=0)
    assert _engine.largest_magnitude(array) == expected
    assert largest_magnitude(array) == expected


def test_largest_magnitude_of_random_arrays_and_other_layouts():
    rng = np.random.default_rng(3)
    for size in (1, 7, 64, 1001):
        array = rng.integers(-(2**63), 2**63, size, dtype=I64)
        expected = max(abs(x) for x in array.tolist())
        assert _engine.largest_magnitude(array) == expected
        assert largest_magnitude(array[::-1]) == expected  # a view in another order
    with pytest.raises(TypeError, match="values must have dtype int64"):
        _engine.largest_magnitude(np.zeros(3, np.int32))
    with pytest.raises(ValueError, match="C-contiguous"):
        _engine.largest_magnitude(np.zeros((4, 4), I64)[:, ::2])


# ---------------------------------------------------------------------------
# Costs copied into 32 bits in the pass that bounds them (every cell a route)
# ---------------------------------------------------------------------------


@pytest.mark.parametrize(("m", "n"), [(1, 5), (5, 1), (7, 7), (9, 40), (40, 9), (33, 65), (65, 33)])
@pytest.mark.parametrize("high", [30, 2**31 - 1, 2**31, 2**40])
@pytest.mark.parametrize("empty", [0.0, 0.3])
def test_costs_held_in_one_pass_give_the_networks_of_the_general_way(m, n, high, empty):
    # An all-True mask takes the general way (a pass for the bound, then the copy; the lines
    # without quantity left out and their cells copied apart) to the same network: the answers
    # are the same to the last potential, on either side of 32 bits, the largest cost in a
    # kept line or in one left out.
    rng = np.random.default_rng(m * 100 + n + int(empty * 10))
    for _ in range(5):
        total = 3 * (m + n)
        supply = 1 + np.bincount(rng.integers(0, m, total - m), minlength=m).astype(I64)
        demand = 1 + np.bincount(rng.integers(0, n, total - n), minlength=n).astype(I64)
        for line in (supply, demand):  # lines without quantity, their share moved to line 0
            if line.size > 1:
                gone = rng.random(line.size) < empty
                gone[0] = False
                line[0] += line[gone].sum()
                line[gone] = 0
        costs = rng.integers(-high, high + 1, (m, n), dtype=I64)
        costs.ravel()[rng.integers(0, m * n)] = -high  # the bound, on its negative side
        one_pass = _engine.solve_dense(supply, demand, costs, None)
        general = _engine.solve_dense(supply, demand, costs, np.ones((m, n), np.bool_))
        assert one_pass[0] and general[0]
        for ours, theirs in zip(one_pass[1:], general[1:]):
            assert np.array_equal(ours, theirs)


@pytest.mark.parametrize(
    ("supply", "demand", "costs"),
    [
        # beyond 32 bits in a row left out, then in a column left out: 64-bit networks
        ([0, 3, 2], [2, 3], [[2**40, -5], [1, 2], [3, 1]]),
        ([3, 2], [2, 0, 3], [[1, -(2**35), 2], [3, 2**31, 1]]),
        ([0, 5], [5, 0], [[-(2**31) + 1, 0], [7, 2**31 - 1]]),  # within 32 bits
    ],
)
def test_a_large_cost_in_a_line_left_out_counts(supply, demand, costs):
    args = [np.array(x, I64) for x in (supply, demand, costs)]
    one_pass = _engine.solve_dense(*args, None)
    general = _engine.solve_dense(*args, np.ones(args[2].shape, np.bool_))
    for ours, theirs in zip(one_pass, general):
        assert np.array_equal(ours, theirs)


def test_costs_beyond_the_bound_are_refused_the_same_way():
    costs = np.array([[2**59, 0], [0, 0]], I64)
    ones = np.ones(2, I64)
    with pytest.raises(ValueError) as one_pass:
        _engine.solve_dense(ones, ones, costs, None)
    with pytest.raises(ValueError) as general:
        _engine.solve_dense(ones, ones, costs, np.ones((2, 2), np.bool_))
    assert str(one_pass.value) == str(general.value)
    assert "costs too large for the engine" in str(one_pass.value)


# ---------------------------------------------------------------------------
# Plain int64 costs: copied and bounded in one pass (read_problem)
# ---------------------------------------------------------------------------


def test_copy_into():
    source = np.array([[5, -(2**63)], [2**63 - 1, 0]], I64)
    target = np.full(4, 9, I64)
    assert _engine.copy_into(source, target) == 2**63
    assert target.tolist() == source.ravel().tolist()
    assert _engine.copy_into(EMPTY, np.zeros((0, 3), I64)) == 0
    for args, error in [
        ((source, np.zeros(3, I64)), "as many elements"),
        ((source, source), "must not overlap"),
        ((source[0], source.ravel()[1:3]), "must not overlap"),
        ((source, np.zeros(4, np.int32)), "target must have dtype int64"),
        ((source, np.zeros((2, 2), I64).T), "C-contiguous"),
    ]:
        with pytest.raises((TypeError, ValueError), match=error):
            _engine.copy_into(*args)
    frozen = np.zeros(4, I64)
    frozen.flags.writeable = False
    with pytest.raises(ValueError):
        _engine.copy_into(source, frozen)


@pytest.mark.parametrize(("m", "n"), [(0, 3), (3, 0), (1, 1), (4, 7), (30, 20)])
def test_plain_int64_costs_are_read_as_any_other_layout(m, n):
    rng = np.random.default_rng(m + n)
    supply = rng.integers(0, 9, m)
    demand = rng.integers(0, 9, n)
    costs = rng.integers(-(10**15), 10**15, (m, n), dtype=I64)
    plain = read_problem(supply, demand, costs)
    general = read_problem(supply, demand, np.asfortranarray(costs))  # copied the general way
    assert plain.largest_cost == general.largest_cost
    assert plain.costs.flags.c_contiguous and plain.costs.dtype == I64
    assert np.array_equal(plain.costs, general.costs)
    before = plain.costs.copy()
    costs[...] = 1  # the caller's array, changed afterwards
    assert np.array_equal(plain.costs, before)
