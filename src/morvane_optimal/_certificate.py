"""The proof of optimality, checked in exact integers before any plan is returned.

A plan x (flow >= 0, nothing on a missing route, every row shipping its supply s and every
column receiving its demand d) is optimal when potentials u (rows) and v (columns) give every
route a reduced cost c - u - v >= 0, and every route that ships a reduced cost of exactly 0.
For any plan y over the routes, cost(y) = sum(u * s) + sum(v * d) + sum((c - u - v) * y): the
last sum is >= 0 for every y and 0 for x, so no plan costs less than x.

The check is one vectorised pass over the cells (over the routes for sparse input), in int64
where the magnitudes prove that nothing can wrap and in Python ints otherwise.
"""

from __future__ import annotations

from typing import Any

import numpy as np

from ._inputs import INT64_MAX, Int64Array, Problem, largest_magnitude


def _sums_fit(total: int, count: int) -> bool:
    """Whether int64 sums of `count` entries, each checked to be in 0..total, cannot wrap."""
    return total * max(count, 1) <= INT64_MAX


def _exact(values: Int64Array, fits: bool) -> np.ndarray[Any, Any]:
    return values if fits else values.astype(object)


def proves_optimal(problem: Problem, flow: Int64Array, u: Int64Array, v: Int64Array) -> bool:
    """Whether (flow, u, v) is an optimal plan of `problem` with its proof (see the module)."""
    m, n = problem.shape
    s, d, total = problem.supply, problem.demand, problem.total
    if u.shape != (m,) or v.shape != (n,):
        return False
    if flow.shape != (problem.costs.shape if problem.sparse else (m, n)):
        return False
    if flow.size and (int(flow.min()) < 0 or int(flow.max()) > total):
        return False
    # potentials and costs small enough that c - u - v is exact in int64
    reduced_fits = problem.largest_cost + largest_magnitude(u) + largest_magnitude(v) <= INT64_MAX
    if problem.sparse:
        return _proves_sparse(problem, flow, u, v, reduced_fits)
    c = problem.costs
    if problem.allowed is not None and np.any(flow[~problem.allowed]):
        return False
    rows_fit = _sums_fit(total, n)
    columns_fit = _sums_fit(total, m)
    if not np.array_equal(_exact(flow, rows_fit).sum(axis=1), _exact(s, rows_fit)):
        return False
    if not np.array_equal(_exact(flow, columns_fit).sum(axis=0), _exact(d, columns_fit)):
        return False
    exact_c, exact_u, exact_v = (_exact(x, reduced_fits) for x in (c, u, v))
    reduced = exact_c - exact_u[:, None]
    reduced -= exact_v[None, :]
    if problem.allowed is not None:
        reduced[~problem.allowed] = 0
    return bool(reduced.min() >= 0) and not np.any(reduced[flow > 0])


def _proves_sparse(
    problem: Problem, flow: Int64Array, u: Int64Array, v: Int64Array, reduced_fits: bool
) -> bool:
    assert problem.indptr is not None and problem.indices is not None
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
    return bool(reduced.size == 0 or reduced.min() >= 0) and not np.any(reduced[flow > 0])
