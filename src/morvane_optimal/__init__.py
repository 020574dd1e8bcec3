"""The optimal plan of a transportation problem, from morvane's own functions.

    >>> from morvane_optimal import optimal_plan
    >>> optimal_plan([10, 60, 40], [50, 40, 50, 40],
    ...              [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]])
    (250, [[0, 0, 10, 0], [50, 10, 0, 0], [0, 0, 0, 40], [0, 30, 40, 0]])

`optimize_modi` reaches the optimum from a start whose basis is a spanning tree of the rows
and columns; from a degenerate start, which its top-up by position turns into a basis with a
cycle or a gap, it often stops early. `optimal_plan` orders the lines of the problem so that
the top-up itself completes the spanning tree, and checks the plan it returns.

Why it is optimal
-----------------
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
   bound), which the check below catches.
4. *The check.* The plan is returned only with a certificate, verified in exact integers:
   it ships every supply and demand, and potentials u (rows) and v (columns) give every cell
   a reduced cost c - u - v >= 0, equal to 0 on every cell that ships something. Then for any
   plan y, cost(y) = sum(u * supply) + sum(v * demand) + sum((c - u - v) * y) >= that of the
   plan. If a run fails the check, another start is tried (Least Cost, North-West Corner),
   then the textbook perturbation; RuntimeError only when every way fails.

The potentials prove the plan optimal; they are not a price list. u[i] + v[j] is a lower
bound on what one more unit at source i and one more needed at destination j add to the
optimal total (exact when the optimum is not degenerate), and u[i] or v[j] alone says nothing
of one more unit at one line, since the dummy line takes up the difference. The answer to
"what does one more unit here cost?" is `OptimalSolution.marginal_supply` and
`marginal_demand`, computed from the plan by one shortest-path search (`_marginal`).

Limits: morvane computes in 32-bit integers, so the data must keep every quantity, potential
and reduced cost within 2147483647. `optimal_plan` checks up front, and raises ValueError
naming the value too large, that the total supply and total demand and every cost fit in 32
bits and that largest |cost| + min(m, n) * (largest cost - smallest cost) does too (m and n
counting the lines with non-zero supply or demand, the dummy included). The total it returns
is exact, a Python int: unlike morvane's own totals it never wraps.
"""

from __future__ import annotations

import dataclasses
import itertools
import operator
from collections.abc import Callable, Hashable
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Literal, NamedTuple

import numpy as np
import numpy.typing as npt

import morvane
from morvane_optimal import _frames, _marginal  # frames: labels, tables, marginal values

if TYPE_CHECKING:  # the stub's names for what morvane accepts: sequences, NumPy arrays
    from morvane import Matrix, Vector

__all__ = [
    "OptimalSolution",
    "SpanningTreeStart",
    "optimal_plan",
    "optimal_solution",
    "spanning_tree_start",
]

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)

Start = Literal["vam", "least_cost", "nwcr"]
Way = Literal["vam", "least_cost", "nwcr", "scaled", "zero"]
# morvane's constructive function for each start
_METHODS: dict[Start, str] = {
    "vam": "solve_vam",
    "least_cost": "solve_least_cost",
    "nwcr": "solve_nwcr",
}

Int64Array = npt.NDArray[np.int64]
IndexArray = npt.NDArray[np.intp]
# a plan's non-zero cells: rows, columns, quantities
Cells = tuple[IndexArray, IndexArray, Int64Array]


@dataclass(frozen=True, slots=True)
class OptimalSolution:
    """An optimal plan with its proof.

    `total` is the exact total cost (a Python int, never wrapped) and `allocation` the plan in
    the shape of morvane's results: one row per supply and one entry per demand of the
    balanced problem, the dummy line (a last column of surplus supply or a last row of unmet
    demand, at cost 0) included. `u` (one entry per row) and `v` (one per column) are the
    potentials that prove it optimal: costs[i][j] - u[i] - v[j] is >= 0 for every cell and 0
    for every cell that ships, and total == sum(u[i] * supply[i]) + sum(v[j] * demand[j])
    over the balanced problem; they are normalised to u[0] == 0. They are a proof, not
    prices: u[i] + v[j] only bounds from below what one more unit at source i and one more
    needed at destination j add to the optimal total, and `marginal_supply` and
    `marginal_demand` give the change for one more unit at one line. `way` names the start
    that gave the plan: "vam", "least_cost" or "nwcr" (ordered into a spanning tree),
    "scaled" (the textbook perturbation), or "zero" when there is nothing to ship.

    `source_labels` and `destination_labels` are the labels of pandas input (None without);
    `dummy` says which dummy line the balanced problem has: "column" (a last column takes the
    supply nobody needs), "row" (a last row stands for the demand nobody meets) or None;
    `balanced_costs` holds the costs of the balanced problem, as the solve read them.
    """

    total: int
    allocation: list[list[int]]
    u: list[int]
    v: list[int]
    way: Way
    # --- frames: labels, the dummy line, marginal values, tables and picture ---------------
    source_labels: tuple[Hashable, ...] | None = None
    destination_labels: tuple[Hashable, ...] | None = None
    dummy: Literal["row", "column"] | None = None
    label_names: tuple[Hashable, Hashable] = field(default=(None, None), repr=False)
    balanced_costs: Any = field(default=None, repr=False, compare=False)
    # marginal values once computed, unlabelled (a replace() starts a new one)
    _cache: dict[str, list[int | None]] = field(
        default_factory=dict, init=False, repr=False, compare=False
    )

    @property
    def marginal_supply(self) -> Any:
        """How much the optimal total changes with one more unit of supply at each source.

        One entry per source of the problem as given (not the dummy line), in its order: a
        pandas Series labelled like the input when it had labels, else a list of ints. The
        extra unit is balanced as morvane balances every problem: when supply covers demand
        it stays unshipped or displaces a dearer unit (so the change is <= 0); when demand
        exceeds supply it serves one more unit of demand that went unmet. None where the unit
        cannot be placed at all (routes that do not exist). Computed on first use.
        """
        return _frames.labelled(self._marginal("supply"), self.source_labels, "marginal_supply")

    @property
    def marginal_demand(self) -> Any:
        """How much the optimal total changes with one more unit of demand at each destination.

        As `marginal_supply`, one entry per destination: when supply exceeds demand, one more
        unit must be shipped there (from the supply left over, or by shifting other units);
        when demand already exceeds supply, or the problem is balanced, the unit stays unmet
        or frees a unit that is met elsewhere (the change is <= 0).
        """
        return _frames.labelled(
            self._marginal("demand"), self.destination_labels, "marginal_demand"
        )

    def _marginal(self, side: _marginal.Side) -> list[int | None]:
        if side not in self._cache:
            if self.balanced_costs is None:
                raise ValueError("this solution does not hold its costs (not built by morvane)")
            self._cache[side] = _marginal.marginal_values(
                side, self.allocation, self.balanced_costs, self.u, self.v, self.dummy
            )
        return list(self._cache[side])

    def to_frame(self) -> Any:
        """The plan as a pandas DataFrame: sources as its index, destinations as its columns,
        labelled like the input (0, 1, ... when it had no labels); the dummy line is labelled
        "unshipped" (a last column) or "unmet demand" (a last row). Needs pandas."""
        return _frames.to_frame(self)

    def routes(self, dummy: bool = False) -> Any:
        """The routes that ship, as a long pandas DataFrame with the columns source,
        destination, quantity, unit_cost and cost (quantity * unit_cost), in row-major order;
        the cost column adds up to `total`. The dummy line's cells (cost 0) only with
        `dummy=True`. Needs pandas."""
        return _frames.routes(self, dummy)

    def plot(self, ax: Any = None) -> Any:
        """Draw the plan with matplotlib and return the Axes: sources on the left,
        destinations on the right, one line per route that ships, its width proportional to
        the quantity and labelled with it; the dummy line set apart. Draws on a new figure
        when `ax` is None. Needs matplotlib."""
        from morvane_optimal._plot import plot  # imports matplotlib

        return plot(self, ax)

    # --- end frames ----------------------------------------------------------------------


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


def optimal_plan(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, list[list[int]]]:
    """The exact total cost and an optimal allocation, in the shape morvane returns.

    Takes what morvane's functions take (sequences or NumPy arrays of integers; `costs` one
    row of len(demand) entries per supply), with non-negative supplies and demands; costs may
    be negative. Raises TypeError for data that are not integers, ValueError for another shape,
    a negative supply or demand, or data too large for 32-bit arithmetic (see the module's
    docstring), and RuntimeError only if no way found a plan that passed the optimality check.
    """
    solution = optimal_solution(supply, demand, costs)
    return solution.total, solution.allocation


def optimal_solution(supply: Vector, demand: Vector, costs: Matrix) -> OptimalSolution:
    """`optimal_plan` with the potentials that prove the plan optimal: an `OptimalSolution`.

    Also takes pandas objects (supplies and demands as Series, costs as a DataFrame) and keeps
    their labels for `to_frame`, `routes`, `marginal_supply` and `marginal_demand`; a Series
    given with a cost table is matched to it by label (see `morvane_optimal._frames`).
    """
    # --- frames: pandas input gives up its values and keeps its labels --------------------
    supply, demand, costs, labels = _frames.unwrap(supply, demand, costs)
    solution = _unlabelled_solution(supply, demand, costs)
    rows = len(solution.u)
    dummy: Literal["row", "column"] | None = (
        "row" if rows > len(supply) else "column" if len(solution.v) > len(demand) else None
    )
    if labels is None:
        return dataclasses.replace(solution, dummy=dummy)
    return dataclasses.replace(
        solution,
        dummy=dummy,
        source_labels=labels.sources,
        destination_labels=labels.destinations,
        label_names=labels.names,
    )


def _unlabelled_solution(supply: Vector, demand: Vector, costs: Matrix) -> OptimalSolution:
    # --- end frames (the body below is optimal_solution's, unchanged but for balanced_costs)
    problem = _Problem(supply, demand, costs)
    s, d, c = problem.balanced
    m, n = c.shape
    if problem.rows.size == 0:  # nothing to ship: the plan of zeros, at 0, is the only one
        u = np.zeros(m, np.int64)
        v = c.min(axis=0) if m else np.zeros(n, np.int64)
        return OptimalSolution(
            0,
            np.zeros((m, n), np.int64).tolist(),
            u.tolist(),
            v.tolist(),
            "zero",
            balanced_costs=c,  # frames
        )
    kept = problem.kept()
    ways: list[tuple[Way, Callable[[], Cells | None]]] = [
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
        potentials = _certificate(kept[2], i, j)
        if potentials is None:
            continue
        u, v = _with_set_aside_lines(c, problem.rows, problem.columns, *potentials)
        i, j = problem.rows[i], problem.columns[j]
        if not _proved_optimal(s, d, c, i, j, q, u, v):
            continue
        allocation = np.zeros((m, n), np.int64)
        allocation[i, j] = q
        total = sum(map(operator.mul, q.tolist(), c[i, j].tolist()))
        return OptimalSolution(
            total,
            allocation.tolist(),
            u.tolist(),
            v.tolist(),
            way,
            balanced_costs=c,  # frames
        )
    raise RuntimeError(
        "no plan passed the optimality check (tried: "
        + ", ".join(way for way, _ in ways)
        + "); please report this problem"
    )


def spanning_tree_start(
    supply: Vector, demand: Vector, costs: Matrix, start: Start = "vam"
) -> SpanningTreeStart:
    """The problem and a constructive start, ordered so that `optimize_modi` spans a tree.

    `start` names the constructive method: "vam", "least_cost" or "nwcr". Same arguments and
    errors as `optimal_plan`; ValueError also when nothing is to be shipped.
    """
    problem = _Problem(supply, demand, costs)
    if problem.rows.size == 0:
        raise ValueError("nothing to ship: every supply and demand is 0")
    s, d, c = problem.kept()
    ordered = _ordered_start(s, d, c, start)
    if ordered is None:  # pragma: no cover - the constructive plans are forests
        raise RuntimeError(f"the {start} plan is not a forest")
    columns, allocation = ordered
    return SpanningTreeStart(
        s, d[columns], c[:, columns], allocation, problem.rows, problem.columns[columns]
    )


class _Problem:
    """The balanced problem, and the lines of it that ship or receive something."""

    def __init__(self, supply: Vector, demand: Vector, costs: Matrix) -> None:
        self.balanced = _balanced(supply, demand, costs)
        self.rows: IndexArray = np.flatnonzero(self.balanced[0])
        self.columns: IndexArray = np.flatnonzero(self.balanced[1])

    def kept(self) -> tuple[Int64Array, Int64Array, Int64Array]:
        """Supply, demand and costs of the kept lines, where MODI runs (the others carry
        nothing and come back as zeros), after checking that its arithmetic cannot wrap."""
        s, d, c = self.balanced
        if c.shape != (self.rows.size, self.columns.size):
            c = c[np.ix_(self.rows, self.columns)]
        _check_limits(c)
        return s[self.rows], d[self.columns], c


# ---------------------------------------------------------------------------
# Input: morvane's arguments as int64 arrays, balanced as morvane balances them
# ---------------------------------------------------------------------------


def _integers(values: object, name: str, ndim: int) -> Int64Array:
    """`values` as an int64 array of `ndim` dimensions; TypeError or ValueError otherwise."""
    array: Int64Array | None
    if isinstance(values, str):
        raise TypeError(f"{name} must be a sequence of integers, not str")
    try:
        array = np.asarray(values)
    except ValueError:  # rows of different lengths
        array = None
    if array is None or array.dtype.kind == "O":
        array = _object_integers(values, name, ndim)
    if array.ndim != ndim and not (array.size == 0 and array.ndim <= ndim):
        raise ValueError(f"{name} must have {ndim} dimension{'s' * (ndim > 1)}")
    if array.dtype.kind not in "biu" and array.size:
        raise TypeError(f"{name} must hold integers, not {array.dtype}")
    if array.dtype.kind == "u" and array.size and array.max() > INT32_MAX:
        raise ValueError(f"{name} holds {array.max()}, which does not fit in 32 bits")
    return array.astype(np.int64, copy=False)


def _object_integers(values: object, name: str, ndim: int) -> Int64Array:
    """The slow path: Python integers too large for int64, or ragged rows."""
    if ndim == 2:
        rows = list(values)  # type: ignore[call-overload]
        if rows:
            width = len(rows[0])
            for i, row in enumerate(rows):
                if len(row) != width:
                    raise ValueError(f"{name} row {i} has {len(row)} entries, row 0 has {width}")
        flat = [operator.index(value) for row in rows for value in row]
        shape: tuple[int, ...] = (len(rows), len(rows[0]) if rows else 0)
    else:
        flat = [operator.index(value) for value in values]  # type: ignore[attr-defined]
        shape = (len(flat),)
    for value in flat:
        if not INT32_MIN <= value <= INT32_MAX:
            raise ValueError(f"{name} holds {value}, which does not fit in 32 bits")
    return np.array(flat, dtype=np.int64).reshape(shape)


def _balanced(
    supply: Vector, demand: Vector, costs: Matrix
) -> tuple[Int64Array, Int64Array, Int64Array]:
    """Supply, demand and costs of the balanced problem: the dummy line last, at cost 0."""
    s = _integers(supply, "supply", 1)
    d = _integers(demand, "demand", 1)
    m, n = s.size, d.size
    c = _integers(costs, "costs", 2)
    if c.size == 0 and m * n == 0 and len(c) == m:
        c = c.reshape(m, n)
    if c.shape != (m, n):
        raise ValueError(
            f"costs has shape {c.shape[0]} x {c.shape[1] if c.ndim == 2 else 0}: it needs one"
            f" row of {n} entries (one per demand) for each of the {m} supplies"
        )
    for name, values in (("supply", s), ("demand", d)):
        if values.size and values.min() < 0:
            raise ValueError(f"{name} holds {values.min()}: supplies and demands must be >= 0")
    for name, values in (("supply", s), ("demand", d)):
        if values.size and values.max() > INT32_MAX:  # before summing, which could wrap
            raise ValueError(f"{name} holds {values.max()}, which does not fit in 32 bits")
        if int(values.sum()) > INT32_MAX:
            raise ValueError(
                f"total {name} {int(values.sum())} is too large: it must fit in 32 bits"
                f" (at most {INT32_MAX})"
            )
    if c.size and (c.min() < INT32_MIN or c.max() > INT32_MAX):
        worst = int(c.min()) if c.min() < INT32_MIN else int(c.max())
        raise ValueError(f"costs holds {worst}, which does not fit in 32 bits")
    surplus = int(s.sum()) - int(d.sum())
    if surplus > 0:
        d = np.append(d, surplus)
        c = np.hstack([c, np.zeros((m, 1), np.int64)])
    elif surplus < 0:
        s = np.append(s, -surplus)
        c = np.vstack([c, np.zeros((1, n), np.int64)])
    return s, d, c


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
# The certificate
# ---------------------------------------------------------------------------


def _certificate(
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


def _proved_optimal(
    s: Int64Array,
    d: Int64Array,
    c: Int64Array,
    i: IndexArray,
    j: IndexArray,
    q: Int64Array,
    u: Int64Array,
    v: Int64Array,
) -> bool:
    """The check, in exact integers: the plan ships s and d, and u, v prove it optimal.

    For any plan y that ships s and d, cost(y) = u.s + v.d + sum((c - u - v) * y). With every
    reduced cost c - u - v >= 0 this is at least u.s + v.d, which the plan attains when it
    ships only through cells of reduced cost 0.
    """
    m, n = c.shape
    if q.size and q.min() < 0:
        return False
    rows = np.zeros(m, np.int64)
    columns = np.zeros(n, np.int64)
    np.add.at(rows, i, q)
    np.add.at(columns, j, q)
    if not (np.array_equal(rows, s) and np.array_equal(columns, d)):
        return False
    reduced = c - u[:, None] - v[None, :]
    return bool(reduced.min() >= 0) and not np.any(reduced[i, j])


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
