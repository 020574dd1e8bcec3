"""The proof of optimality, checked in exact integers before any plan is returned.

A plan x (flow >= 0, nothing on a missing route, every row shipping its supply s and every
column receiving its demand d) is optimal when potentials u (rows) and v (columns) give every
route a reduced cost c - u - v >= 0, and every route that ships a reduced cost of exactly 0.
For any plan y over the routes, cost(y) = sum(u * s) + sum(v * d) + sum((c - u - v) * y): the
last sum is >= 0 for every y and 0 for x, so no plan costs less than x.

With capacities (0 <= x <= cap on each bounded route), the same identity holds with the
bounds' complementary slackness: the plan is optimal when every route below its capacity has
a reduced cost >= 0 and every route that ships one <= 0 (so == 0 strictly between the bounds).
Against any plan y within the bounds, (c - u - v) * (y - x) >= 0 on every route: where the
reduced cost is negative x is at its capacity and y below it, where positive x is 0.

The check is one vectorised pass over the cells (over the routes for sparse input), in int64
where the magnitudes prove that nothing can wrap and in Python ints otherwise.

The engine's own last pass is that pass on dense input: its pricing stops only after reading
every route and finding no reduced cost below 0 (exact 64-bit integers within the engine's
bound), and it names the cells that ship with their quantities (every other cell ships 0: no
m * n plan is made). Given those cells (`scanned`), the check here reads only them: the
quantities, every row's and column's sum, no cell off the routes, and a reduced cost of exactly
0 on each; reading all m * n costs again took several times the engine's whole solve on large
problems.
"""

from __future__ import annotations

from typing import Any

import numpy as np

from ._inputs import INT64_MAX, largest_magnitude
from ._problem import DenseProblem, Int64Array, Problem, SparseProblem


def _sums_fit(total: int, count: int) -> bool:
    """Whether int64 sums of `count` entries, each checked to be in 0..total, cannot wrap."""
    return total * max(count, 1) <= INT64_MAX


def _exact(values: Int64Array, fits: bool) -> np.ndarray[Any, Any]:
    return values if fits else values.astype(object)


def proves_optimal(problem: Problem, flow: Int64Array, u: Int64Array, v: Int64Array) -> bool:
    """Whether (flow, u, v) is an optimal plan of `problem` with its proof (see the module)."""
    return certify(problem, flow, u, v) is not None


def certify(
    problem: Problem,
    flow: Int64Array,
    u: Int64Array,
    v: Int64Array,
    scanned: Int64Array | None = None,
) -> Int64Array | None:
    """The shipping cells of `flow` (flat indices; route indices for sparse input) when
    (flow, u, v) is an optimal plan of `problem` with its proof, else None. `scanned`: the
    shipping cells named by the engine after its pass over every route (see the module), on
    dense input; `flow` then holds what each of them ships."""
    m, n = problem.shape
    if u.shape != (m,) or v.shape != (n,):
        return None
    # potentials and costs small enough that c - u - v is exact in int64
    reduced_fits = problem.largest_cost + largest_magnitude(u) + largest_magnitude(v) <= INT64_MAX
    if isinstance(problem, DenseProblem) and scanned is not None:
        return _certify_scanned(problem, flow, u, v, scanned, reduced_fits)
    sparse = isinstance(problem, SparseProblem)
    if flow.shape != (problem.costs.shape if sparse else (m, n)):
        return None
    if isinstance(problem, DenseProblem):
        return _certify_dense(problem, flow, u, v, reduced_fits)
    if flow.size and (int(flow.min()) < 0 or int(flow.max()) > problem.total):
        return None
    return np.flatnonzero(flow) if _proves_sparse(problem, flow, u, v, reduced_fits) else None


# cells per block of the dense check: its temporaries stay in the cache
_BLOCK = 1 << 15


def _certify_dense(
    problem: DenseProblem, flow: Int64Array, u: Int64Array, v: Int64Array, reduced_fits: bool
) -> Int64Array | None:
    """The dense check, a block of rows at a time."""
    m, n = problem.shape
    total, allowed, capacity = problem.total, problem.allowed, problem.capacity
    rows_fit = _sums_fit(total, n)
    columns_fit = _sums_fit(total, m)
    received = _exact(np.zeros(n, np.int64), columns_fit)
    exact_u, exact_v = _exact(u, reduced_fits), _exact(v, reduced_fits)
    ships = []
    step = max(1, _BLOCK // max(n, 1))
    for start in range(0, m, step):
        stop = min(start + step, m)
        block = flow[start:stop]
        if block.size and (block.min() < 0 or block.max() > total):  # no line sum can wrap
            return None
        if not np.array_equal(
            _exact(block, rows_fit).sum(axis=1), _exact(problem.supply[start:stop], rows_fit)
        ):
            return None
        received += _exact(block, columns_fit).sum(axis=0)
        reduced = _exact(problem.costs[start:stop], reduced_fits) - exact_u[start:stop, None]
        reduced -= exact_v[None, :]
        if allowed is not None:
            routes = allowed[start:stop]
            if np.any(block[~routes]):
                return None
            reduced[~routes] = 0
        cells = np.flatnonzero(block)
        if capacity is None:
            if (reduced.size and reduced.min() < 0) or np.any(reduced.ravel()[cells]):
                return None
        elif not _bounds_hold(block, capacity[start:stop], reduced, cells):
            return None
        ships.append(cells + start * n)
    if not np.array_equal(received, _exact(problem.demand, columns_fit)):
        return None
    return np.concatenate(ships) if ships else np.zeros(0, np.intp)


def _certify_scanned(
    problem: DenseProblem,
    quantities: Int64Array,
    u: Int64Array,
    v: Int64Array,
    cells: Int64Array,
    reduced_fits: bool,
) -> Int64Array | None:
    """The dense check on the shipping cells alone and what each ships, every reduced cost
    >= 0 having been proved by the engine's pass (see the module)."""
    m, n = problem.shape
    if cells.ndim != 1 or quantities.shape != cells.shape:
        return None
    if cells.size and (cells.min() < 0 or cells.max() >= m * n):
        return None
    if cells.size > 1 and not (cells[1:] > cells[:-1]).all():
        return None
    if cells.size and (quantities.min() <= 0 or quantities.max() > problem.total):
        return None
    rows, columns = np.divmod(cells, n)
    if problem.allowed is not None and not problem.allowed.ravel()[cells].all():
        return None
    fits = _sums_fit(problem.total, cells.size)
    for lines, count, expected in ((rows, m, problem.supply), (columns, n, problem.demand)):
        sums = _exact(np.zeros(count, np.int64), fits)
        np.add.at(sums, lines, _exact(quantities, fits))
        if not np.array_equal(sums, _exact(expected, fits)):
            return None
    reduced = _exact(problem.costs.ravel()[cells], reduced_fits) - _exact(u, reduced_fits)[rows]
    reduced -= _exact(v, reduced_fits)[columns]
    return cells if not np.any(reduced) else None


def _proves_sparse(
    problem: SparseProblem, flow: Int64Array, u: Int64Array, v: Int64Array, reduced_fits: bool
) -> bool:
    n = problem.demand.size
    columns = problem.indices
    rows = problem.route_rows()
    fits = _sums_fit(problem.total, flow.size)
    running = np.concatenate([[0], np.cumsum(_exact(flow, fits))])
    if not np.array_equal(
        running[problem.indptr[1:]] - running[problem.indptr[:-1]], _exact(problem.supply, fits)
    ):
        return False
    received = np.zeros(n, object if not fits else np.int64)
    np.add.at(received, columns, _exact(flow, fits))
    if not np.array_equal(received, _exact(problem.demand, fits)):
        return False
    c, exact_u, exact_v = (_exact(x, reduced_fits) for x in (problem.costs, u, v))
    reduced = c - exact_u[rows]
    reduced -= exact_v[columns]
    if problem.capacity is not None:
        return _bounds_hold(flow, problem.capacity, reduced, np.flatnonzero(flow))
    return bool(reduced.size == 0 or reduced.min() >= 0) and not np.any(reduced[flow > 0])


def _bounds_hold(
    flow: Int64Array, capacity: Int64Array, reduced: np.ndarray[Any, Any], cells: Int64Array
) -> bool:
    """Flows within their capacities (-1: none), reduced costs >= 0 below the capacity and
    <= 0 where the plan ships (`cells`, flat indices of `flow`)."""
    bounded = capacity >= 0
    if np.any(flow[bounded] > capacity[bounded]):
        return False
    below = ~bounded | (flow < capacity)
    return not np.any(reduced[below] < 0) and not np.any(reduced.ravel()[cells] > 0)
