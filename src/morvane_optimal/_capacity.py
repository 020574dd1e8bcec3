"""Route capacities: read in the shapes costs are read in, and aligned with the balanced
problem's routes.

`capacity` takes what `costs` takes: a table of integers (nested lists, a NumPy array), a
masked array (a masked cell has no limit), a SciPy sparse matrix (its stored entries are the
limits of their routes; a route without an entry has no limit; an entry where costs has no
route is refused) or a pandas DataFrame labelled like the cost table (a missing value has no
limit; matched by label, see `frame_capacity`). Capacities are non-negative integers, read by
the reader of the costs (so a value that is not one is refused naming its place); a route of
capacity 0 is a route that does not exist. The dummy line is never bounded.

The balanced problem holds one capacity per route, aligned with its costs (an (m, n) array for
dense problems, one per route for sparse ones), NO_LIMIT where a route has none.
"""

from __future__ import annotations

import dataclasses
from collections.abc import Hashable, Sequence
from typing import Any

import numpy as np

from . import _frames
from ._frames import _plain as plain_values
from ._inputs import dense_costs, is_sparse, sparse_costs
from ._problem import DenseProblem, Int64Array, Problem, SparseProblem

NO_LIMIT = -1


def with_capacity(problem: Problem, capacity: object) -> Problem:
    """`problem` with its routes' capacities (None: no route is bounded)."""
    if capacity is None:
        return problem
    m0, n0 = problem.given
    m, n = problem.shape
    if isinstance(problem, SparseProblem):
        rows, columns = problem.route_rows(), problem.indices
        real = (rows < m0) & (columns < n0)
        limits = np.full(columns.size, NO_LIMIT, np.int64)
        limits[real] = _route_limits(capacity, m0, n0, rows[real], columns[real])
        return _without_closed_routes(problem, limits)
    table = np.full((m, n), NO_LIMIT, np.int64)
    if is_sparse(capacity):
        indptr, indices, values = sparse_costs(capacity, m0, n0, "capacity")
        entry_rows = np.repeat(np.arange(m0, dtype=np.int64), np.diff(indptr))
        _refuse_negative(values, lambda k: f"capacity[{entry_rows[k]}][{indices[k]}]")
        if problem.allowed is not None:
            _refuse_off_routes(problem.allowed[entry_rows, indices], entry_rows, indices)
        table[entry_rows, indices] = values
    else:
        values, given = dense_costs(capacity, m0, n0, "capacity")
        limited = np.ones((m0, n0), np.bool_) if given is None else given
        _refuse_negative(
            np.where(limited, values, 0), lambda k: f"capacity[{k // n0}][{k % n0}]", flat=True
        )
        table[:m0, :n0] = np.where(limited, values, NO_LIMIT)
    return _without_closed_routes(problem, table)


def _route_limits(
    capacity: object, m0: int, n0: int, rows: Int64Array, columns: Int64Array
) -> Int64Array:
    """The limits of a sparse problem's routes (given as rows and columns, in order)."""
    if not is_sparse(capacity):
        values, given = dense_costs(capacity, m0, n0, "capacity")
        limited = np.ones((m0, n0), np.bool_) if given is None else given
        _refuse_negative(
            np.where(limited, values, 0), lambda k: f"capacity[{k // n0}][{k % n0}]", flat=True
        )
        return np.where(limited[rows, columns], values[rows, columns], NO_LIMIT)
    indptr, indices, values = sparse_costs(capacity, m0, n0, "capacity")
    entry_rows = np.repeat(np.arange(m0, dtype=np.int64), np.diff(indptr))
    _refuse_negative(values, lambda k: f"capacity[{entry_rows[k]}][{indices[k]}]")
    # both lists are sorted by cell: look every route up among the entries
    cells = rows * n0 + columns
    entries = entry_rows * n0 + indices
    at = np.searchsorted(cells, entries)
    on_route = at < cells.size
    on_route[on_route] = cells[at[on_route]] == entries[on_route]
    _refuse_off_routes(on_route, entry_rows, indices)
    limits = np.full(cells.size, NO_LIMIT, np.int64)
    limits[at] = values
    return limits


def _refuse_negative(values: Int64Array, place: Any, flat: bool = False) -> None:
    if values.size and int(values.min()) < 0:
        k = int(np.argmin(values.ravel() if flat else values))
        raise ValueError(
            f"{place(k)} is {values.ravel()[k]}: capacities must be >= 0 (a missing value has"
            f" no limit)"
        )


def _refuse_off_routes(on_route: Any, rows: Int64Array, columns: Int64Array) -> None:
    if not np.all(on_route):
        k = int(np.argmin(on_route))
        raise ValueError(
            f"capacity[{rows[k]}][{columns[k]}] bounds a route that costs does not have"
            f" (a sparse capacity matrix stores entries only where costs has routes)"
        )


def _without_closed_routes(problem: Problem, limits: Int64Array) -> Problem:
    """The problem with its capacities, routes of capacity 0 taken out."""
    closed = limits == 0
    if not closed.any():
        return dataclasses.replace(problem, capacity=limits)
    if isinstance(problem, DenseProblem):
        allowed = ~closed if problem.allowed is None else problem.allowed & ~closed
        costs = np.where(allowed, problem.costs, 0)
        return dataclasses.replace(problem, costs=costs, allowed=allowed, capacity=limits)
    kept = ~closed
    before = np.concatenate([[0], np.cumsum(kept)])
    return dataclasses.replace(
        problem,
        costs=np.ascontiguousarray(problem.costs[kept]),
        indices=np.ascontiguousarray(problem.indices[kept]),
        indptr=np.ascontiguousarray(before[problem.indptr], dtype=np.int64),
        capacity=np.ascontiguousarray(limits[kept]),
    )


def frame_capacity(
    capacity: Any,
    sources: Sequence[Hashable] | None,
    destinations: Sequence[Hashable] | None,
) -> Any:
    """A capacity DataFrame as a masked table in the cost table's order: matched by label when
    the costs have labels (a line the frame does not name has no limit; a label the costs do
    not have is refused), by position otherwise; a missing value has no limit."""
    if sources is not None and destinations is not None:
        for labels, given, what in (
            (sources, capacity.index, "source"),
            (destinations, capacity.columns, "destination"),
        ):
            if given.has_duplicates:
                label = given[given.duplicated()][0]
                raise ValueError(f"capacity has the {what} label {label!r} twice")
            known = set(labels)
            extra = [label for label in given if label not in known]
            if extra:
                raise ValueError(
                    f"capacity has a {what} {extra[0]!r} that the costs do not have"
                    f" (capacity is matched to the cost table by label)"
                )
        capacity = capacity.reindex(index=list(sources), columns=list(destinations))
    missing = capacity.isna().to_numpy()
    table = plain_values(capacity.where(~missing, 0), "capacity")
    if isinstance(table, list):
        table = np.array(table, dtype=object).reshape(missing.shape)
    return np.ma.masked_array(table, mask=missing)


def capacity_argument(capacity: Any, labels: _frames.Labels | None) -> Any:
    """The capacities as the reader takes them: a DataFrame matched to the cost table (by
    label where it has labels), a table of routes' capacity column, or `capacity` as given."""
    route_capacity = None if labels is None else labels.route_capacity
    if route_capacity is not None:
        if capacity is not None:
            raise ValueError(
                "capacity is given twice: as the routes' capacity column and as capacity="
            )
        return route_capacity
    if type(capacity).__module__.startswith("pandas") and hasattr(capacity, "reindex"):
        if getattr(capacity, "ndim", 2) != 2:
            raise ValueError("capacity must be a table (a DataFrame), not a Series")
        return frame_capacity(
            capacity,
            None if labels is None else labels.sources,
            None if labels is None else labels.destinations,
        )
    return capacity
