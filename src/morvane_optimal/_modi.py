"""A start ordered into a spanning tree, from which morvane's `optimize_modi` reaches the optimum.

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
`check_32_bits` and `_check_limits`). The classroom traces it (`morvane_steps.optimal_plan`) and
the MODI benchmark times `optimize_modi` from it.
"""

from __future__ import annotations

import itertools
from typing import Literal, NamedTuple

import numpy as np
import numpy.typing as npt

import morvane

from ._inputs import exact_sum, read_problem
from ._problem import DenseProblem, Int64Array, Problem

INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)

Start = Literal["vam", "least_cost", "nwcr"]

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


def check_32_bits(problem: Problem) -> DenseProblem:
    """ValueError naming the value unless morvane's 32-bit arithmetic can hold the problem:
    every supply, demand and cost, and the total supply and total demand, within 32 bits;
    ValueError too for forbidden routes, which morvane's functions do not have."""
    if not isinstance(problem, DenseProblem) or problem.allowed is not None:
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
    return problem


class _Kept:
    """The lines of a balanced problem that ship or receive something."""

    def __init__(self, problem: DenseProblem) -> None:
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
    problem = check_32_bits(read_problem(supply, demand, costs))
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
# The ordered start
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
    # the steps' list of starts and their union-find: one of each for both companions
    from morvane_steps._run import STARTS
    from morvane_steps._tree import Forest

    m, n = c.shape
    _, plan = getattr(morvane, STARTS[start])(s, d, c)
    cells = _plan_cells(plan, m, n)
    if cells is None or (cells[2].size and cells[2].min() < 0):
        return None
    i, j, q = cells
    # Trees of the forest: rows 0..m-1 and columns m..m+n-1.
    forest = Forest(m + n)
    for row, column in zip(i.tolist(), (j + m).tolist()):
        if not forest.join(row, column):
            return None  # a cycle: the ordering argument does not apply
    labels = np.fromiter((forest.root(x) for x in range(m + n)), dtype=np.intp, count=m + n)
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
