"""The MODI path: morvane's own functions, from a start ordered into a spanning tree.

`optimize_modi` reaches the optimum from a start whose basis is a spanning tree of the rows
and columns; from a degenerate start, which its top-up by position turns into a basis with a
cycle or a gap, it often stops early. `spanning_tree_start` orders the lines of the problem so
that the top-up itself completes the spanning tree:

1. *The start is a forest.* Lines with zero supply or demand are set aside (they carry nothing
   in any plan). Each step of the three constructive methods ships through an open cell and
   closes its row or its column, so its positive cells never close a cycle: the first-filled
   cell of a cycle would have closed a line that a later cell of the cycle ships through. The
   plan's positive cells form a forest of trees T0, ..., Tk covering every line (every line
   left ships or receives something), so it has m + n - 1 - k positive cells.
2. *The ordering makes the top-up span.* `optimize_modi` tops a start up to m + n - 1 basic
   cells with the first non-positive cells in row-major order. Put a row r of T0 first, and
   first among the columns one column cj of each other tree Tj (j = 1..k). The cells (r, cj)
   join different trees, so they hold 0, and they are the first k cells of row 0: the top-up
   adds exactly them, one edge from T0 to each other tree. The basis is a spanning tree.
3. *A spanning tree stays one.* With a spanning-tree basis the potentials are the unique
   solution on the tree, the loop through the entering cell is the tree path, and the pivot
   swaps one loop cell for the entering cell: again a spanning tree. The iterations end where
   no reduced cost is negative, which for a spanning-tree basis proves optimality, or on a
   run of zero-quantity pivots that brings back a plan seen before (or at morvane's work
   bound), which the certificate catches.

This path computes in morvane's 32-bit arithmetic, so it takes only data that fit there (see
`check_32_bits` and `_check_limits`). `optimal_solution` runs it only should the engine's plan
ever fail its certificate; the classroom traces it through `spanning_tree_start`. morvane
returns no potentials, so the plan's own are rebuilt here: unique on each tree of its positive
cells, the trees then joined by shortest paths between the trees (a Bellman-Ford over the
trees, which only this fallback needs: the engine returns its basis potentials).
"""

from __future__ import annotations

import itertools
from collections.abc import Callable
from typing import Literal, NamedTuple

import numpy as np
import numpy.typing as npt

import morvane

from ._certificate import proves_optimal
from ._inputs import Int64Array, Problem, exact_sum, read_problem

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)

Start = Literal["vam", "least_cost", "nwcr"]
ModiWay = Literal["vam", "least_cost", "nwcr", "scaled"]
# morvane's constructive function for each start
_METHODS: dict[Start, str] = {
    "vam": "solve_vam",
    "least_cost": "solve_least_cost",
    "nwcr": "solve_nwcr",
}

IndexArray = npt.NDArray[np.intp]
# a plan's non-zero cells: rows, columns, quantities
Cells = tuple[IndexArray, IndexArray, Int64Array]


class SpanningTreeStart(NamedTuple):
    """A balanced problem with its lines reordered, and a start that is a spanning tree there.

    `optimize_modi(start.supply, start.demand, start.costs, start.allocation)` starts from a
    spanning-tree basis. `rows` and `columns` hold, for each line of this problem, its index in
    the balanced problem (dummy line included); lines with zero supply or demand are left out.
    """

    supply: Int64Array
    demand: Int64Array
    costs: Int64Array
    allocation: Int64Array
    rows: IndexArray
    columns: IndexArray


class ModiSolution(NamedTuple):
    """The MODI path's plan of a balanced problem, proved optimal by its potentials."""

    total: int
    allocation: Int64Array
    u: Int64Array
    v: Int64Array
    way: ModiWay


def check_32_bits(problem: Problem) -> None:
    """ValueError naming the value unless morvane's 32-bit arithmetic can hold the problem:
    every supply, demand and cost, and the total supply and total demand, within 32 bits;
    ValueError too for forbidden routes, which morvane's functions do not have."""
    if problem.sparse or problem.allowed is not None:
        raise ValueError("the MODI path has no forbidden routes: it takes a full cost matrix")
    m0, n0 = problem.given
    s, d, c = problem.supply[:m0], problem.demand[:n0], problem.costs
    for name, values in (("supply", s), ("demand", d)):
        if values.size and values.max() > INT32_MAX:
            raise ValueError(f"{name} holds {values.max()}, which does not fit in 32 bits")
        if exact_sum(values) > INT32_MAX:
            raise ValueError(
                f"total {name} {exact_sum(values)} is too large: it must fit in 32 bits"
                f" (at most {INT32_MAX})"
            )
    if c.size and (c.min() < INT32_MIN or c.max() > INT32_MAX):
        worst = int(c.min()) if c.min() < INT32_MIN else int(c.max())
        raise ValueError(f"costs holds {worst}, which does not fit in 32 bits")


class _Kept:
    """The lines of a balanced problem that ship or receive something."""

    def __init__(self, problem: Problem) -> None:
        self.balanced = problem.supply, problem.demand, problem.costs
        self.rows: IndexArray = np.flatnonzero(problem.supply)
        self.columns: IndexArray = np.flatnonzero(problem.demand)

    def kept(self) -> tuple[Int64Array, Int64Array, Int64Array]:
        """Supply, demand and costs of the kept lines, where MODI runs (the others carry
        nothing and come back as zeros), after checking that its arithmetic cannot wrap."""
        s, d, c = self.balanced
        if c.shape != (self.rows.size, self.columns.size):
            c = c[np.ix_(self.rows, self.columns)]
        _check_limits(c)
        return s[self.rows], d[self.columns], c


def spanning_tree_start(
    supply: object, demand: object, costs: object, start: Start = "vam"
) -> SpanningTreeStart:
    """The problem and a constructive start, ordered so that `optimize_modi` spans a tree.

    `start` names the constructive method: "vam", "least_cost" or "nwcr". Same arguments as
    `optimal_plan`, without forbidden routes and within morvane's 32-bit arithmetic
    (ValueError naming the value otherwise); ValueError also when nothing is to be shipped.
    """
    problem = read_problem(supply, demand, costs)
    check_32_bits(problem)
    lines = _Kept(problem)
    if lines.rows.size == 0:
        raise ValueError("nothing to ship: every supply and demand is 0")
    s, d, c = lines.kept()
    ordered = _ordered_start(s, d, c, start)
    if ordered is None:  # pragma: no cover - the constructive plans are forests
        raise RuntimeError(f"the {start} plan is not a forest")
    columns, allocation = ordered
    return SpanningTreeStart(
        s, d[columns], c[:, columns], allocation, lines.rows, lines.columns[columns]
    )


def modi_solution(problem: Problem) -> ModiSolution | None:
    """The plan of the first way of the MODI path that passes the certificate, on a dense
    balanced problem with something to ship; None when none does. ValueError (naming the
    value) for data beyond morvane's 32 bits."""
    check_32_bits(problem)
    lines = _Kept(problem)
    c = problem.costs
    kept = lines.kept()
    ways: list[tuple[ModiWay, Callable[[], Cells | None]]] = [
        ("vam", lambda: _ordered_plan(*kept, "vam")),
        ("least_cost", lambda: _ordered_plan(*kept, "least_cost")),
        ("nwcr", lambda: _ordered_plan(*kept, "nwcr")),
        ("scaled", lambda: _scaled_plan(*kept)),
    ]
    for way, run in ways:
        plan = run()
        if plan is None:
            continue
        i, j, q = plan
        if q.size and q.min() < 0:
            continue
        potentials = _potentials(kept[2], i, j)
        if potentials is None:
            continue
        u, v = _with_set_aside_lines(c, lines.rows, lines.columns, *potentials)
        i, j = lines.rows[i], lines.columns[j]
        allocation = np.zeros(c.shape, np.int64)
        np.add.at(allocation, (i, j), q)
        if not proves_optimal(problem, allocation, u, v):
            continue
        total = sum(x * y for x, y in zip(q.tolist(), c[i, j].tolist()))
        return ModiSolution(total, allocation, u, v, way)
    return None


def _check_limits(c: Int64Array) -> None:
    """ValueError unless MODI's potentials and reduced costs cannot wrap on `c` (no zero lines).

    On a spanning tree, a reduced cost c[i][j] - u[i] - v[j] is the alternating sum of the costs
    around the loop that (i, j) closes: at most min(m, n) differences of two costs. A potential
    is such a sum of differences along the path from row 0, plus one cost for a column.
    """
    m, n = c.shape
    low, high = int(c.min()), int(c.max())
    bound = max(-low, high) + min(m, n) * (high - low)
    if bound > INT32_MAX:
        raise ValueError(
            f"costs too large for exact MODI potentials in 32 bits: largest |cost| + min(m, n)"
            f" * (largest cost - smallest cost) = {bound} > {INT32_MAX}"
            f" (m = {m}, n = {n} lines with non-zero supply or demand)"
        )


# ---------------------------------------------------------------------------
# The ordered start, and the run from it
# ---------------------------------------------------------------------------


def _plan_cells(plan: list[list[int]], m: int, n: int) -> Cells | None:
    """The non-zero cells of morvane's m x n plan as (rows, columns, quantities); None if the
    plan has another shape."""
    if len(plan) != m or any(len(row) != n for row in plan):
        return None
    # morvane's quantities are 32-bit: int32 reads the list faster than int64
    flat = np.fromiter(itertools.chain.from_iterable(plan), dtype=np.int32, count=m * n)
    cells = np.flatnonzero(flat)
    return cells // n, cells % n, flat[cells].astype(np.int64)


def _ordered_start(
    s: Int64Array, d: Int64Array, c: Int64Array, start: Start
) -> tuple[IndexArray, Int64Array] | None:
    """The column order and the start with its columns in that order (the rows keep theirs);
    None if the start is not a forest."""
    m, n = c.shape
    _, plan = getattr(morvane, _METHODS[start])(s, d, c)
    cells = _plan_cells(plan, m, n)
    if cells is None or (cells[2].size and cells[2].min() < 0):
        return None
    i, j, q = cells
    # Trees of the forest: union-find over rows 0..m-1 and columns m..m+n-1.
    parent = list(range(m + n))

    def root(x: int) -> int:
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for row, column in zip(i.tolist(), (j + m).tolist()):
        a, b = root(row), root(column)
        if a == b:
            return None  # a cycle: the ordering argument does not apply
        parent[a] = b
    labels = np.fromiter((root(x) for x in range(m + n)), dtype=np.intp, count=m + n)
    # Row 0 stays first, so its tree is T0 and the rows keep their order; first among the
    # columns comes one column of every other tree, in the order of their first columns.
    tree = labels[0]
    column_labels = labels[m:]
    _, first_columns = np.unique(column_labels, return_index=True)
    leaders = np.sort(first_columns[column_labels[first_columns] != tree])
    rest = np.ones(n, bool)
    rest[leaders] = False
    columns = np.concatenate([leaders, np.flatnonzero(rest)])
    allocation = np.zeros((m, n), np.int64)
    position = np.empty(n, np.intp)
    position[columns] = np.arange(n)
    allocation[i, position[j]] = q
    return columns, allocation


def _ordered_plan(s: Int64Array, d: Int64Array, c: Int64Array, start: Start) -> Cells | None:
    """MODI from the ordered start: the plan's non-zero cells (rows, columns, quantities)."""
    ordered = _ordered_start(s, d, c, start)
    if ordered is None:
        return None
    columns, allocation = ordered
    _, plan = morvane.optimize_modi(s, d[columns], c[:, columns], allocation)
    cells = _plan_cells(plan, s.size, d.size)
    if cells is None:
        return None
    i, j, q = cells
    return i, columns[j], q


def _scaled_plan(s: Int64Array, d: Int64Array, c: Int64Array) -> Cells | None:
    """The textbook perturbation, where it fits in 32 bits; None where it does not.

    With K = 2m + 2 (m the shorter side, solved as rows), supplies K*s + 1 and demands K*d, the
    last demand plus m, no basic solution is degenerate: a tree's rows and columns balance only
    when they are all of them. MODI then runs from VAM's start to an optimal basis, and each
    entry divided by K, rounded, is that basis's solution of the problem itself.
    """
    transposed = s.size > d.size
    if transposed:
        s, d, c = d, s, c.T
    m = s.size
    k = 2 * m + 2
    total = int(s.sum())
    if k * total + m > INT32_MAX:
        return None
    scaled_supply = k * s + 1
    scaled_demand = k * d
    scaled_demand[-1] += m
    _, start = morvane.solve_vam(scaled_supply, scaled_demand, c)
    _, scaled = morvane.optimize_modi(scaled_supply, scaled_demand, c, start)
    cells = _plan_cells(scaled, s.size, d.size)
    if cells is None:
        return None
    i, j, q = cells
    q = (q + k // 2) // k
    keep = q != 0
    i, j, q = i[keep], j[keep], q[keep]
    return (j, i, q) if transposed else (i, j, q)


# ---------------------------------------------------------------------------
# The plan's potentials, rebuilt from its positive cells
# ---------------------------------------------------------------------------


def _potentials(
    c: Int64Array, i: IndexArray, j: IndexArray
) -> tuple[Int64Array, Int64Array] | None:
    """Potentials (u, v) that price every cell at >= 0 and the cells (i, j) at 0, or None.

    On each tree of the cells (i, j) the potentials are fixed up to a constant a (u + a on its
    rows, v - a on its columns); the constants must satisfy a[s] - a[t] <= the smallest reduced
    cost between the rows of tree s and the columns of tree t: difference constraints, which
    Bellman-Ford solves or proves infeasible (a negative cycle). Every line of `c` must lie on
    a cell (i, j), as it does once the lines without supply or demand are set aside.
    """
    u0, v0, tree = _tree_potentials(c, i, j)
    if np.any(c[i, j] - u0[i] - v0[j]):  # the cells hold a cycle of non-zero cost
        return None
    m = c.shape[0]
    rows_tree, columns_tree = tree[:m], tree[m:]
    trees = int(tree.max()) + 1
    shift = np.zeros(trees, np.int64)
    if trees > 1:
        reduced = c - u0[:, None] - v0[None, :]
        row_order = np.argsort(rows_tree, kind="stable")
        column_order = np.argsort(columns_tree, kind="stable")
        row_trees, row_starts = np.unique(rows_tree[row_order], return_index=True)
        column_trees, column_starts = np.unique(columns_tree[column_order], return_index=True)
        between = np.minimum.reduceat(reduced[row_order], row_starts, axis=0)
        between = np.minimum.reduceat(between[:, column_order], column_starts, axis=1)
        # a[s] <= a[t] + between[s, t]: shortest paths from a source joined to every tree at 0
        for _ in range(trees + 1):
            lowest = (between + shift[column_trees][None, :]).min(axis=1)
            lowered = np.minimum(shift[row_trees], lowest)
            if np.array_equal(lowered, shift[row_trees]):
                break
            shift[row_trees] = lowered
        else:
            return None  # a negative cycle: no such potentials, the plan is not optimal
    return u0 + shift[rows_tree], v0 - shift[columns_tree]


def _tree_potentials(
    c: Int64Array, i: IndexArray, j: IndexArray
) -> tuple[Int64Array, Int64Array, IndexArray]:
    """Potentials on each tree of the cells (i, j), rooted at 0, and each line's tree number."""
    m, n = c.shape
    neighbours: list[list[tuple[int, int]]] = [[] for _ in range(m + n)]
    for row, column, cell in zip(i.tolist(), (j + m).tolist(), c[i, j].tolist()):
        neighbours[row].append((column, cell))
        neighbours[column].append((row, cell))
    potential = [0] * (m + n)
    tree = [-1] * (m + n)
    trees = 0
    for first in range(m + n):
        if tree[first] >= 0:
            continue
        tree[first] = trees
        pending = [first]
        while pending:
            x = pending.pop()
            for y, cell in neighbours[x]:
                if tree[y] < 0:
                    tree[y] = trees
                    potential[y] = cell - potential[x]  # u[row] + v[column] = cost
                    pending.append(y)
        trees += 1
    values = np.array(potential, np.int64)
    return values[:m], values[m:], np.array(tree, np.intp)


def _with_set_aside_lines(
    c: Int64Array, row_lines: IndexArray, column_lines: IndexArray, u: Int64Array, v: Int64Array
) -> tuple[Int64Array, Int64Array]:
    """Potentials for every line: the kept lines' own, and for a line without supply or demand
    the largest that keeps its reduced costs >= 0; normalised to u[0] == 0."""
    m, n = c.shape
    full_u = np.zeros(m, np.int64)
    full_v = np.zeros(n, np.int64)
    full_u[row_lines] = u
    full_v[column_lines] = v
    if column_lines.size < n:
        empty = np.setdiff1d(np.arange(n), column_lines)
        full_v[empty] = (c[np.ix_(row_lines, empty)] - u[:, None]).min(axis=0)
    if row_lines.size < m:
        empty = np.setdiff1d(np.arange(m), row_lines)
        full_u[empty] = (c[empty] - full_v[None, :]).min(axis=1)
    full_v += full_u[0]
    full_u -= full_u[0]
    return full_u, full_v
