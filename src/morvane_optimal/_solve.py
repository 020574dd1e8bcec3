"""The engine's call, and the lines that cannot be served when no plan exists.

The engine solves the balanced problem with the interpreter lock released. When no plan ships
every supply and demand over the routes, it returns a maximum flow instead; its residual graph
names the culprits (the max-flow min-cut theorem): the sources reachable from a source left
with supply (along any route forward, back along a route that ships) hold more than the
destinations their routes reach can take, and those destinations receive everything they need
from them. The same search from a destination left short gives the reverse set; the message
names the smaller of the two. With capacities the residual graph leaves out the routes at
their capacity, and those that leave the named lines count with what they carry: the named
lines hold more than the lines they reach can take plus what their full routes carry.
"""

from __future__ import annotations

import importlib
from collections.abc import Callable, Hashable, Sequence
from typing import Any, NamedTuple

import numpy as np

from . import _engine
from ._inputs import exact_sum
from ._problem import BoolArray, Int64Array, Problem, SparseProblem

EngineResult = (
    tuple[bool, Int64Array, Int64Array, Int64Array]
    | tuple[bool, Int64Array, Int64Array, Int64Array, Int64Array | None]
)


def engine_solve(problem: Problem) -> EngineResult:
    """(feasible, flow, u, v) from the engine, as its interface defines them; dense input
    without capacities adds the shipping cells when the engine's last pass over every route
    proved no reduced cost below 0 (flow then holds what each of those cells ships)."""
    bounds = {} if problem.capacity is None else {"capacity": problem.capacity}
    if isinstance(problem, SparseProblem):
        return _engine.solve_sparse(
            problem.supply, problem.demand, problem.indptr, problem.indices, problem.costs, **bounds
        )
    if problem.capacity is not None:
        return _engine.solve_dense(
            problem.supply, problem.demand, problem.costs, problem.allowed, **bounds
        )
    return _engine.solve_dense_cells(problem.supply, problem.demand, problem.costs, problem.allowed)


class Unserved(NamedTuple):
    """Lines that no plan can serve: `lines` on `side` ("sources" or "destinations") hold
    `amount` units in total, and their routes reach only `reached` on the other side, which can
    take or give only `reached_amount` < `amount`."""

    side: str
    lines: list[int]
    amount: int
    reached: list[int]
    reached_amount: int
    # what the lines' routes to the lines not reached carry, all at their capacities
    capped: int = 0

    @property
    def proves(self) -> bool:
        return self.amount > self.reached_amount + self.capped


def unserved(problem: Problem, flow: Int64Array) -> Unserved:
    """A set of lines that cannot be served, from the engine's maximum flow."""
    m, n = problem.shape
    s, d = problem.supply, problem.demand
    capacity = problem.capacity
    # routes at their capacity: no residual arc forward
    full = None if capacity is None else (capacity >= 0) & (flow >= capacity)
    if isinstance(problem, SparseProblem):
        rows = problem.route_rows()
        columns = problem.indices
        shipped = np.diff(np.concatenate([[0], np.cumsum(flow)])[problem.indptr])
        received = np.zeros(n, np.int64)
        np.add.at(received, columns, flow)
        forward = _sparse_reachable(m, n, rows, columns, flow, shipped < s, False, full)
        backward = _sparse_reachable(m, n, rows, columns, flow, received < d, True, full)
        row_routes = np.diff(problem.indptr) > 0
        column_routes = np.bincount(columns, minlength=n) > 0

        # what the full routes from rows r to columns c carry
        def capped(r: BoolArray, c: BoolArray) -> int:
            if full is None or capacity is None:
                return 0
            cut = full & r[rows] & c[columns]
            return exact_sum(capacity[cut])
    else:
        allowed = problem.allowed
        ships = flow > 0
        shipped, received = flow.sum(axis=1), flow.sum(axis=0)
        open_routes = allowed
        if full is not None and full.any():
            open_routes = ~full if allowed is None else allowed & ~full

        def reach_columns(r: BoolArray) -> BoolArray:
            if open_routes is None:
                return np.full(n, r.any())
            return open_routes[r].any(axis=0)

        def reach_rows(c: BoolArray) -> BoolArray:
            if open_routes is None:
                return np.full(m, c.any())
            return open_routes[:, c].any(axis=1)

        forward = _reachable(shipped < s, reach_columns, lambda c: ships[:, c].any(axis=1))
        backward = _reachable(received < d, reach_rows, lambda r: ships[r].any(axis=0))
        row_routes = allowed.any(axis=1) if allowed is not None else np.ones(m, np.bool_)
        column_routes = allowed.any(axis=0) if allowed is not None else np.ones(n, np.bool_)

        def capped(r: BoolArray, c: BoolArray) -> int:
            if full is None or capacity is None:
                return 0
            cut = full & r[:, None] & c[None, :]
            return exact_sum(capacity[cut])

    (r, c), (c2, r2) = forward, backward
    sources = Unserved(
        "sources", _indices(r), exact_sum(s[r]), _indices(c), exact_sum(d[c]), capped(r, ~c)
    )
    destinations = Unserved(
        "destinations",
        _indices(c2),
        exact_sum(d[c2]),
        _indices(r2),
        exact_sum(s[r2]),
        capped(~r2, c2),  # into the named destinations from sources not reached
    )
    # lines with something to ship or receive and no route at all: the plainest proof
    stranded = [
        Unserved(side, _indices(lines), exact_sum(values[lines]), [], 0)
        for side, lines, values in (
            ("sources", (s > 0) & ~row_routes, s),
            ("destinations", (d > 0) & ~column_routes, d),
        )
        if lines.any()
    ]
    # else the smaller proof (sources on a tie); each is one when its lines hold more than
    # the lines they reach can take
    candidates = stranded or [x for x in (sources, destinations) if x.proves]
    return min(candidates or [sources], key=lambda x: len(x.lines) + len(x.reached))


def _indices(mask: BoolArray) -> list[int]:
    return [int(i) for i in np.flatnonzero(mask)]


def _reachable(
    first: BoolArray,
    out: Callable[[BoolArray], BoolArray],
    back: Callable[[BoolArray], BoolArray],
) -> tuple[BoolArray, BoolArray]:
    """Lines reachable from `first` (one side) and the other side's lines they reach, a
    frontier at a time: every line enters a frontier once, so the search is O(m * n)."""
    seen = first.copy()
    frontier = first
    other: BoolArray | None = None
    while frontier.any():
        new = out(frontier)
        if other is None:
            other = np.zeros(new.size, np.bool_)
        new &= ~other
        other |= new
        if not new.any():
            break
        frontier = back(new) & ~seen
        seen |= frontier
    return seen, other if other is not None else np.zeros(0, np.bool_)


def _sparse_reachable(
    m: int,
    n: int,
    rows: Int64Array,
    columns: Int64Array,
    flow: Int64Array,
    first: BoolArray,
    reverse: bool,
    full: BoolArray | None = None,
) -> tuple[BoolArray, BoolArray]:
    """`_reachable` over the routes as a graph: rows 0..m-1, columns m..m+n-1, a start node;
    routes at their capacity (`full`) have no forward arc."""
    scipy_sparse: Any = importlib.import_module("scipy.sparse")
    csgraph: Any = importlib.import_module("scipy.sparse.csgraph")

    ships = flow > 0
    open_routes = np.ones(rows.size, np.bool_) if full is None else ~full
    tails = [rows[open_routes], columns[ships] + m]
    heads = [columns[open_routes] + m, rows[ships]]
    if reverse:
        tails, heads = heads, tails
    starts = np.flatnonzero(first) + (m if reverse else 0)
    tails.append(np.full(starts.size, m + n))
    heads.append(starts)
    graph = scipy_sparse.csr_array(
        (
            np.ones(sum(t.size for t in tails), np.int8),
            (np.concatenate(tails), np.concatenate(heads)),
        ),
        shape=(m + n + 1, m + n + 1),
    )
    order = csgraph.breadth_first_order(graph, m + n, directed=True, return_predecessors=False)
    seen = np.zeros(m + n + 1, np.bool_)
    seen[order] = True
    row_side, column_side = seen[:m], seen[m : m + n]
    return (column_side, row_side) if reverse else (row_side, column_side)


# the labels of the sources and of the destinations, where the input had them
Names = tuple[Sequence[Hashable] | None, Sequence[Hashable] | None]


def _names(
    side: str, lines: list[int], dummy: int | None, labels: Sequence[Hashable] | None = None
) -> str:
    word = side if len(lines) != 1 else side[:-1]

    def name(i: int) -> str:
        if i == dummy:
            dummy_label = "unmet demand" if side == "sources" else "unshipped"
            return f"{i} (the dummy)" if labels is None else f"{dummy_label!r} (the dummy)"
        return str(i) if labels is None else repr(labels[i])

    shown = [name(i) for i in lines[:20]]
    if len(lines) > 20:
        shown.append(f"... ({len(lines)} in all)")
    return f"{word} {', '.join(shown)}"


def infeasible_message(problem: Problem, lines: Unserved, names: Names = (None, None)) -> str:
    """Why no plan exists, in words: the lines that cannot be served, by their labels where
    the input had them."""
    labels = {"sources": names[0], "destinations": names[1]}
    m0, n0 = problem.given
    m, n = problem.shape
    dummies = {"sources": m0 if m > m0 else None, "destinations": n0 if n > n0 else None}
    other_side = "destinations" if lines.side == "sources" else "sources"
    one = len(lines.lines) == 1
    own = _names(lines.side, lines.lines, dummies[lines.side], labels[lines.side])
    amount = f"{lines.amount} units" + ("" if one else " in all")
    its = "its" if one else "their"
    if lines.side == "sources":
        what = f"{own} {'holds' if one else 'hold'} {amount}, but"
        if lines.reached:
            other = _names(other_side, lines.reached, dummies[other_side], labels[other_side])
            what += f" {its} routes reach only {other}, which can take"
    else:
        what = f"{own} {'needs' if one else 'need'} {amount}, but"
        if lines.reached:
            other = _names(other_side, lines.reached, dummies[other_side], labels[other_side])
            what += f" only {other} {'reaches' if len(lines.reached) == 1 else 'reach'}"
            what += f" {'it' if one else 'them'}, which can supply"
    if lines.reached:
        what += f" {lines.reached_amount}"
        if lines.capped:
            what += f", and {its} other routes are full at their capacities ({lines.capped})"
    elif lines.capped:
        what += f" {its} routes carry at most {lines.capped} at their capacities"
    else:
        what += " has no route" if one else " have no route"
    return f"no plan ships every supply and demand over the routes given: {what}"


def solve(
    problem: Problem, names: Names = (None, None)
) -> tuple[Int64Array, Int64Array, Int64Array, Int64Array | None]:
    """(flow, u, v, cells): the engine's optimal plan and potentials. When the engine's own
    pass proved every reduced cost >= 0, `cells` are the flat indices of the cells that ship
    and `flow` what each ships; else `cells` is None and `flow` the plan in the costs' shape.
    ValueError naming lines when no plan exists. A problem without rows or columns has the
    empty plan, which the engine is not asked for."""
    m, n = problem.shape
    if m == 0 or n == 0:
        empty = np.zeros(problem.costs.shape, np.int64)
        return empty, np.zeros(m, np.int64), np.zeros(n, np.int64), None
    try:
        feasible, flow, u, v, *scanned = engine_solve(problem)
    except MemoryError as error:
        if error.args:
            raise
        routes = problem.indices.size if isinstance(problem, SparseProblem) else m * n
        raise MemoryError(
            f"not enough memory for the engine to solve this {m} x {n} problem"
            f" ({routes} routes, balanced)"
        ) from None
    if not feasible:
        lines = unserved(problem, flow)
        # The proof that no plan exists, checked whatever the flow: every route of the named
        # lines leads into `reached` (the search follows them all), which cannot take them.
        if not lines.proves:
            raise RuntimeError(
                "the engine found no plan, but the lines it left unserved can be served;"
                " please report this problem"
            )
        raise ValueError(infeasible_message(problem, lines, names))
    return flow, u, v, scanned[0] if scanned else None
