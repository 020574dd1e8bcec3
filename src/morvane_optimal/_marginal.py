"""Marginal values: how much the optimal total changes when one line grows by one unit.

One more unit of supply at source i, or of demand at destination j, is balanced the way
morvane balances every problem, by the dummy line:

- supply > demand: one more unit of supply joins the dummy destination's demand (it stays
  unshipped, or displaces a dearer unit that does: the change is <= 0); one more unit of demand
  takes one from it (a real unit must now reach the destination).
- balanced: one more unit of supply makes a dummy destination of demand 1 (as above: <= 0); one
  more unit of demand makes a dummy source of supply 1 (the unit stays unmet, or frees a unit
  met elsewhere: <= 0).
- supply < demand: one more unit of supply takes one from the dummy source's supply (it serves
  demand that went unmet); one more unit of demand joins it (as in the balanced case: <= 0).

Each change is a shortest path in the residual network of the optimal plan (an optimal plan
has no negative cycle there, so shifting one unit along a shortest path gives an optimal plan
of the changed problem): an arc row i -> column j at cost c[i][j] on every route, an arc
column j -> row i at -c[i][j] where the plan ships. One more unit of supply at i is a path from
row i to the dummy line (to any row, then into the dummy destination at cost 0; or into a column
that the dummy source serves); one more unit of demand at j a path from the dummy line to
column j. All sources' changes are one shortest-path search backwards from the dummy line, all
destinations' one search forwards from it.

The certificate's potentials make every arc's reduced cost c - u - v >= 0 (0 on the backward
arcs, which all sit on cells that ship), so Dijkstra's method applies, in exact integers. The
potentials alone do not give the changes: a backward arc exists only where the plan ships, and
on a degenerate optimum (a basic cell that ships 0) the path the potentials assume is not there.

A route that does not exist (a masked cell, an entry a sparse matrix does not store) is not an
arc. When one more unit cannot be placed at all, the change is None.

With capacities the residual network follows the bounds: a route at its capacity has no
forward arc, and the backward arc of a route that ships costs -(c - u - v), which the
certificate makes >= 0 (a full route may price below 0), so Dijkstra's method still applies.
"""

from __future__ import annotations

import heapq
from typing import Any, Literal

import numpy as np
import numpy.typing as npt

Dummy = Literal["row", "column", "both"] | None
Side = Literal["supply", "demand"]

IndexArray = npt.NDArray[np.intp]
# int64 where every sum the search forms fits, object (Python ints) otherwise
Values = npt.NDArray[Any]
Mask = npt.NDArray[np.bool_]
Shape = tuple[int, int]
# the routes of a sparse cost matrix: rows, columns, costs
Sparse = tuple[IndexArray, IndexArray, Values]

_SAFE = 2**62


class _Arcs:
    """The arcs from one side of the network (rows, or columns for the backward search) to the
    other, at their reduced costs, and the backward arcs at 0 where the plan ships.

    Dense routes are a matrix of reduced costs with an optional mask of the routes that exist;
    sparse routes are lists of targets per node (CSR).
    """

    def __init__(
        self,
        weights: Values | None,
        allowed: Mask | None,
        csr: Sparse | None,
        shape: Shape,
        back: tuple[IndexArray, IndexArray, Values],
    ) -> None:
        self.weights = weights  # dense: reduced costs, one row per node of this side
        self.allowed = allowed  # dense: the routes that exist (None: all of them)
        self.csr = csr  # sparse: (pointer, targets, reduced costs)
        self.shape = shape  # nodes on this side, nodes on the other
        # per node of the other side, the nodes it ships with and the backward arcs' reduced
        # costs (CSR)
        self.back = back

    def out(self, a: int) -> tuple[IndexArray, Values]:
        """The targets of node a of this side and the reduced costs of its arcs."""
        if self.csr is not None:
            pointer, targets, weights = self.csr
            return targets[pointer[a] : pointer[a + 1]], weights[pointer[a] : pointer[a + 1]]
        assert self.weights is not None
        row = self.weights[a]
        if self.allowed is None:
            return np.arange(row.size), row
        targets = np.flatnonzero(self.allowed[a])
        return targets, row[targets]


def _group(keys: IndexArray, values: IndexArray, count: int) -> tuple[IndexArray, IndexArray]:
    """`values` grouped by `keys` in 0..count-1, as CSR (pointer, values)."""
    order = np.argsort(keys, kind="stable")
    pointer = np.zeros(count + 1, np.intp)
    np.cumsum(np.bincount(keys, minlength=count), out=pointer[1:])
    return pointer, values[order]


def _back(
    keys: IndexArray, targets: IndexArray, weights: Values, count: int
) -> tuple[IndexArray, IndexArray, Values]:
    """The backward arcs grouped by their tail: (pointer, heads, reduced costs)."""
    pointer, heads = _group(keys, targets, count)
    return pointer, heads, weights[np.argsort(keys, kind="stable")]


def _shortest_paths(
    arcs: _Arcs,
    start_a: list[tuple[int, int]],
    start_b: list[tuple[int, int]],
    dtype: Any,
) -> tuple[list[int | None], list[int | None]]:
    """Dijkstra's method from several starts with initial keys, over the arcs a -> b at their
    reduced costs and the backward arcs b -> a at 0: the smallest key that reaches each node of
    each side (None where none does)."""
    na, nb = arcs.shape
    dist_a = np.zeros(na, dtype)
    dist_b = np.zeros(nb, dtype)
    seen_a = np.zeros(na, bool)
    seen_b = np.zeros(nb, bool)
    done_a = np.zeros(na, bool)
    done_b = np.zeros(nb, bool)
    back_pointer, back_targets, back_weights = arcs.back
    heap: list[tuple[int, int, int]] = []
    for side, starts, dist, seen in ((0, start_a, dist_a, seen_a), (1, start_b, dist_b, seen_b)):
        for node, key in starts:
            if not seen[node] or key < dist[node]:
                dist[node], seen[node] = key, True
                heap.append((key, side, node))
    heapq.heapify(heap)
    while heap:
        key, side, x = heapq.heappop(heap)
        if side == 0:
            if done_a[x]:
                continue
            done_a[x] = True
            targets, weights = arcs.out(x)
            candidates = weights + key
            better = ~done_b[targets] & (
                ~seen_b[targets] | (candidates < dist_b[targets]).astype(bool)
            )
            targets, candidates = targets[better], candidates[better]
            dist_b[targets] = candidates
            seen_b[targets] = True
            for b, value in zip(targets.tolist(), candidates.tolist()):
                heapq.heappush(heap, (value, 1, b))
        else:
            if done_b[x]:
                continue
            done_b[x] = True
            span = slice(back_pointer[x], back_pointer[x + 1])
            for a, w in zip(back_targets[span].tolist(), back_weights[span].tolist()):
                value = key + w
                if not done_a[a] and (not seen_a[a] or value < dist_a[a]):
                    dist_a[a], seen_a[a] = value, True
                    heapq.heappush(heap, (value, 0, a))
    return (
        [int(d) if ok else None for d, ok in zip(dist_a.tolist(), done_a.tolist())],
        [int(d) if ok else None for d, ok in zip(dist_b.tolist(), done_b.tolist())],
    )


def _plan_cells(allocation: Any) -> tuple[IndexArray, IndexArray, Values, Shape]:
    """The cells of the plan that ship: rows, columns, quantities, and the plan's shape."""
    if hasattr(allocation, "tocoo"):  # a SciPy sparse plan
        coo = allocation.tocoo()
        ships = np.asarray(coo.data) != 0
        rows = np.asarray(coo.row, np.intp)[ships]
        columns = np.asarray(coo.col, np.intp)[ships]
        quantities = np.asarray(coo.data)[ships]
        return rows, columns, quantities, (int(coo.shape[0]), int(coo.shape[1]))
    try:
        plan = np.asarray(allocation, dtype=np.int64)
    except OverflowError:  # quantities beyond int64: Python ints
        plan = np.asarray(allocation, dtype=object)
    if plan.ndim != 2:  # rows without entries
        plan = plan.reshape(len(allocation), 0)
    rows, columns = np.nonzero(plan != 0)
    shape = (plan.shape[0], plan.shape[1])
    return rows.astype(np.intp), columns.astype(np.intp), plan[rows, columns], shape


def _routes(
    costs: Any, shape: Shape, dummy: Dummy, capacity: Any = None
) -> tuple[Values | None, Mask | None, Sparse | None, Values | None]:
    """The balanced costs as (dense costs, mask of existing routes or None, None) or, for a
    sparse matrix, (None, None, (rows, columns, costs)); the dummy line reaches every line.
    Last, the routes' capacities in the same layout (-1: none), or None."""
    m, n = shape
    if hasattr(costs, "tocoo"):
        coo = costs.tocoo()
        rows = np.asarray(coo.row, np.intp)
        columns = np.asarray(coo.col, np.intp)
        data = np.asarray(coo.data)
        limits = None if capacity is None else np.asarray(capacity)
        real = (rows < m - (dummy == "row")) & (columns < n - (dummy == "column"))
        rows, columns, data = rows[real], columns[real], data[real].astype(object)
        extra = 0
        if dummy == "row":
            rows = np.concatenate([rows, np.full(n, m - 1, np.intp)])
            columns = np.concatenate([columns, np.arange(n, dtype=np.intp)])
            data = np.concatenate([data, np.zeros(n, object)])
            extra = n
        elif dummy == "column":
            rows = np.concatenate([rows, np.arange(m, dtype=np.intp)])
            columns = np.concatenate([columns, np.full(m, n - 1, np.intp)])
            data = np.concatenate([data, np.zeros(m, object)])
            extra = m
        if limits is not None:
            limits = np.concatenate([limits[real], np.full(extra, -1, limits.dtype)])
        return None, None, (rows, columns, data), limits
    allowed: Mask | None = None
    if isinstance(costs, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(costs)
        if mask.any():
            allowed = ~mask
            if dummy == "row":
                allowed[-1, :] = True
            elif dummy == "column":
                allowed[:, -1] = True
        costs = np.ma.getdata(costs)
    dense = np.asarray(costs)
    if dense.dtype.kind not in "iu":
        dense = np.array(dense.tolist(), dtype=object).reshape(m, n)
    return dense, allowed, None, None if capacity is None else np.asarray(capacity)


def marginal_values(
    side: Side,
    allocation: Any,
    costs: Any,
    u: list[int],
    v: list[int],
    dummy: Dummy,
    capacity: Any = None,
) -> list[int | None]:
    """The change of the optimal total when one source (side "supply") or one destination
    ("demand") of the user's problem grows by one unit, in the order of the user's lines.

    `allocation`, `costs`, `u` and `v` are those of the balanced problem (dummy line included,
    `dummy` saying which it is), `u` and `v` pricing every route at a reduced cost >= 0 and
    every cell that ships at 0. None where the unit cannot be placed (forbidden routes).
    `capacity`, when routes are bounded, is the balanced problem's (an (m, n) array, or one
    per route of a sparse `costs`, -1 where a route has no limit); the potentials then price
    every route below its capacity at >= 0 and every cell that ships at <= 0.
    """
    rows, columns, quantities, shape = _plan_cells(allocation)
    m, n = shape
    if (m, n) != (len(u), len(v)):
        raise ValueError(f"the plan is {m} x {n}, the potentials {len(u)} and {len(v)} long")
    real_m = m - (dummy in ("row", "both"))
    real_n = n - (dummy in ("column", "both"))
    # priced dummy lines are routes like any other, at their costs
    dense, allowed, sparse, limits = _routes(
        costs, shape, None if dummy == "both" else dummy, capacity
    )
    u_big, v_big = max(map(abs, u), default=0), max(map(abs, v), default=0)
    row_potential = np.array(u, dtype=object)
    column_potential = np.array(v, dtype=object)

    # Reduced costs c - u - v, in int64 when every key the search forms fits in it
    if sparse is not None:
        sr, sc, sd = sparse
        reduced: Values = sd - row_potential[sr] - column_potential[sc]
        big = max((abs(x) for x in reduced.tolist()), default=0)
    else:
        assert dense is not None
        if dense.dtype != object and int(np.abs(dense).max(initial=0)) + u_big + v_big < _SAFE:
            reduced = dense.astype(np.int64) - np.array(u, np.int64)[:, None]
            reduced -= np.array(v, np.int64)[None, :]
        else:
            reduced = dense.astype(object) - row_potential[:, None] - column_potential[None, :]
        big = int(np.abs(reduced).max(initial=0)) if reduced.size else 0
    dtype: Any = np.int64 if (m + n + 2) * (big + u_big + v_big + 1) < _SAFE else object
    reduced = reduced.astype(dtype)

    # The residual network: no forward arc on a route at its capacity; the backward arc of a
    # cell that ships at -(its reduced cost). And the certificate's promise, which the search
    # relies on: forward arcs at >= 0, backward ones at >= 0.
    if sparse is not None:
        route_cells = sparse[0].astype(np.int64) * n + sparse[1]
        order = np.argsort(route_cells, kind="stable")
        plan_cells = rows.astype(np.int64) * n + columns
        at = np.searchsorted(route_cells[order], plan_cells)
        found = at < route_cells.size
        found[found] = route_cells[order][at[found]] == plan_cells[found]
        valid = bool(np.all(found))
        ships = order[at[found]] if valid else np.zeros(0, np.intp)
        full = np.zeros(route_cells.size, np.bool_)
        if limits is not None and valid:
            flow = np.zeros(route_cells.size, quantities.dtype)
            flow[ships] = quantities
            full = (limits >= 0) & (flow >= limits)
        shipped = reduced[ships]
        valid = valid and bool(np.all(reduced[~full] >= 0)) and not np.any(shipped > 0)
        if full.any():
            sparse = (sparse[0][~full], sparse[1][~full], sparse[2][~full])
            reduced = reduced[~full]
    else:
        shipped = reduced[rows, columns]
        on_routes = allowed is None or bool(np.all(allowed[rows, columns]))
        if limits is not None:
            plan = np.zeros(shape, quantities.dtype)
            plan[rows, columns] = quantities
            full = (limits >= 0) & (plan >= limits)
            if full.any():
                allowed = ~full if allowed is None else allowed & ~full
        nonnegative = reduced >= 0 if allowed is None else (reduced >= 0) | ~allowed
        valid = on_routes and bool(np.all(nonnegative)) and not np.any(shipped > 0)
    if not valid:
        raise RuntimeError(
            "the potentials do not price every route below its capacity at >= 0 and the plan"
            " at <= 0"
        )
    back_weights = (-shipped).astype(dtype)

    if side == "supply":
        # Backwards from the dummy line: arcs column -> row at the reduced costs, row -> column
        # at 0 where the plan ships. h(row i) = -u[i], h(column j) = v[j]: a start y gets the key
        # (true distance from y to the dummy line) + h(y); row i then ends at key - h(i).
        back = _back(rows, columns, back_weights, m)
        if sparse is not None:
            pointer, values = _group(sparse[1], np.arange(sparse[1].size, dtype=np.intp), n)
            arcs = _Arcs(None, None, (pointer, sparse[0][values], reduced[values]), (n, m), back)
        else:
            arcs = _Arcs(reduced.T, None if allowed is None else allowed.T, None, (n, m), back)
        starts_a: list[tuple[int, int]]
        starts_b: list[tuple[int, int]]
        if dummy == "both":  # into the dummy destination itself, over its priced routes
            starts_a, starts_b = [(n - 1, v[n - 1])], []
        elif dummy == "row":  # into the dummy source through a column it serves, at cost 0
            served = columns[rows == m - 1].tolist()
            starts_a, starts_b = [(j, v[j]) for j in served], []
        else:  # any row into the dummy destination (there, or a new one), at cost 0
            starts_a, starts_b = [], [(i, -u[i]) for i in range(m)]
        _, to_rows = _shortest_paths(arcs, starts_a, starts_b, dtype)
        return [None if d is None else d + u[i] for i, d in enumerate(to_rows[:real_m])]

    # Forwards from the dummy line: arcs row -> column at the reduced costs, column -> row at 0
    # where the plan ships. A start y gets the key (true distance) - h(y); column j ends at
    # key + h(j).
    back = _back(columns, rows, back_weights, n)
    if sparse is not None:
        pointer, values = _group(sparse[0], np.arange(sparse[0].size, dtype=np.intp), m)
        arcs = _Arcs(None, None, (pointer, sparse[1][values], reduced[values]), (m, n), back)
    else:
        arcs = _Arcs(reduced, allowed, None, (m, n), back)
    if dummy == "both":  # out of the dummy source itself, over its priced routes
        starts_a, starts_b = [(m - 1, u[m - 1])], []
    elif dummy == "column":  # out of the dummy destination through a row that ships to it
        shipping = rows[columns == n - 1].tolist()
        starts_a, starts_b = [(i, u[i]) for i in shipping], []
    else:  # out of the dummy source (there, or a new one) into any column, at cost 0
        starts_a, starts_b = [], [(j, -v[j]) for j in range(n)]
    _, to_columns = _shortest_paths(arcs, starts_a, starts_b, dtype)
    return [None if d is None else d + v[j] for j, d in enumerate(to_columns[:real_n])]
