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


def certify(problem: Problem, flow: Int64Array, u: Int64Array, v: Int64Array) -> Int64Array | None:
    """The shipping cells of `flow` (flat indices; route indices for sparse input) when
    (flow, u, v) is an optimal plan of `problem` with its proof, else None."""
    m, n = problem.shape
    if u.shape != (m,) or v.shape != (n,):
        return None
    sparse = isinstance(problem, SparseProblem)
    if flow.shape != (problem.costs.shape if sparse else (m, n)):
        return None
    # potentials and costs small enough that c - u - v is exact in int64
    reduced_fits = problem.largest_cost + largest_magnitude(u) + largest_magnitude(v) <= INT64_MAX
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
