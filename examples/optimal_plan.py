"""The optimal plan of a transportation problem, from morvane's own functions.

`optimize_modi` reaches the optimum from a start whose positive cells form a spanning tree of
the rows and columns. On ordinary integer data (round numbers, many equal quantities) a start
is often degenerate, with fewer positive cells, and MODI may then stop early at a plan that is
not optimal. `optimal_plan` below removes the
degeneracy by the textbook perturbation, in integers, and returns a plan that is optimal.

    python3.12 examples/optimal_plan.py

The recipe, for non-negative integer data:

1. Balance the problem as morvane does (a dummy destination column or a dummy source row of
   zero costs, appended last), so that morvane adds no line of its own to the scaled problem.
   When the balanced problem has more rows than columns, solve its transpose instead (the
   supplies become the demands): below, m is the number of rows of the problem solved, the
   smaller side, and it sets K. Columns with demand 0 take no part (they carry 0 in every
   plan) and come back as zeros.
2. Scale with K = 2m + 2: supplies K*s_i + 1, demands K*d_j, the last demand plus m. This is
   the problem with supplies s_i + e and last demand d_n + m*e, e = 1/K, multiplied by K.
3. `solve_vam`, then `optimize_modi` from its plan, on the scaled problem.
4. Round each entry divided by K to the nearest integer.

Why it is optimal. Take any basis B (a spanning tree of rows and columns). Removing one cell
of B splits the tree in two; the cell's quantity in the basic solution is the supply of the
rows on the side of its row minus the demand of the columns on that side. Scaled, for a side
with row set I and column set J, that is K*(s(I) - d(J)) + (|I| - m*[last column in J]).

* No degeneracy: the second term lies in [-m, m] and K > 2m, so the quantity is 0 only when
  both terms are 0: s(I) = d(J) and either I is empty (J is then a non-empty set of columns
  other than the last, with d(J) = 0) or I holds every row (then the other side is such a set
  of columns). Every kept column has a positive demand, so neither can happen: every basic
  solution of the scaled problem has all its basic cells positive.
* VAM's start is a spanning tree: each step ships through an open cell and closes its row or
  column, so the positive cells form a forest (the first-filled cell of a cycle would close a
  line that a later cell of the cycle uses). Each tree of that forest ships exactly its own
  rows' supplies to its own columns, so its scaled supplies and demands balance, with the
  same expression as above; by the first point only the whole problem does that, so the
  forest is one tree of all rows and columns: m + n - 1 positive cells.
* MODI then moves from basic solution to basic solution, each non-degenerate: the loop through
  the entering cell is unique, theta > 0, exactly one cell leaves (a second minus corner at
  theta would stay basic at 0), and the cost falls by theta times the reduced cost, so no
  basis comes back and the iterations end with no negative reduced cost: an optimal basis B
  of the scaled problem. (morvane's backstop, a budget of iterations, could in principle end
  a very long run first; the final check below would then raise.)
* Rounding: the scaled basic solution of B is K*x + t, where x is B's basic solution of the
  unscaled problem and every entry of t, the second term above, lies in [-m, m], below K/2.
  So rounding gives x exactly; x >= 0 (an entry of -1 or less would scale to K*(-1) + m < 0),
  x ships every supply and demand, and the reduced costs of B, which depend on the costs
  alone, are all >= 0: x is optimal for the unscaled problem too.

All of this holds while no 32-bit value wraps: scaled quantities stay within
(2m + 2) * total supply + m, potentials within (m + n - 1) * largest cost and reduced costs
within (2(m + n) - 1) * largest cost, for non-negative costs. `optimal_plan` checks those
bounds up front and raises ValueError when they do not hold. Before returning, it checks the
plan with exact Python integers: it ships every supply and demand, and potentials on its
basis price every cell at a reduced cost >= 0 (the optimality certificate).
"""

from __future__ import annotations

import operator
from collections.abc import Iterable
from itertools import compress
from typing import TYPE_CHECKING

import morvane

if TYPE_CHECKING:  # the stub's names for what morvane accepts: sequences, NumPy arrays
    from morvane import Matrix, Vector

INT32_MAX = 2**31 - 1


def optimal_plan(supply: Vector, demand: Vector, costs: Matrix) -> tuple[int, list[list[int]]]:
    """Total cost and an optimal allocation, in the shape morvane returns (dummy line included).

    `supply`, `demand` and `costs` hold non-negative integers (NumPy integers too); `costs` has
    one row per supply of one entry per demand. Raises ValueError for data of another shape or
    sign, and when the data are too large for 32-bit arithmetic: the scaled total
    (2m + 2) * total supply + m, (2(m + n) - 1) * largest cost (the MODI potentials) and the
    plan's total (largest cost * total supply) must not exceed 2147483647, where m is the
    smaller and n the larger of the numbers of rows and columns of the balanced problem. The
    total is exact.
    """
    s = _non_negative(supply, "supply")
    d = _non_negative(demand, "demand")
    if len(costs) != len(s):
        raise ValueError(f"costs has {len(costs)} rows for {len(s)} supplies")
    c = []
    for i, row in enumerate(costs):
        if len(row) != len(d):
            raise ValueError(f"costs row {i} has {len(row)} entries for {len(d)} demands")
        c.append(_non_negative(row, "costs"))

    # Balance as morvane does: the dummy line goes last and costs 0.
    total_supply, total_demand = sum(s), sum(d)
    if total_supply > total_demand:
        d.append(total_supply - total_demand)
        for row in c:
            row.append(0)
    elif total_demand > total_supply:
        s.append(total_demand - total_supply)
        c.append([0] * len(d))
    rows, columns = len(s), len(d)
    total = max(total_supply, total_demand)
    if total == 0:  # nothing to ship
        return 0, [[0] * columns for _ in range(rows)]
    # The perturbation goes on the shorter side, where K is smaller: with more rows than
    # columns, the transposed problem is solved (supplies and demands swap roles).
    transposed = columns < rows
    if transposed:
        s, d, c = d, s, [list(column) for column in zip(*c)]
    m, n = len(s), len(d)
    k = 2 * m + 2
    largest_cost = max(max(row) for row in c)
    if k * total + m > INT32_MAX:
        raise ValueError(
            f"too large to scale in 32 bits: (2m + 2) * total supply + m = {k * total + m}"
            f" > {INT32_MAX} (m = {m}, the shorter side of the balanced problem)"
        )
    if (2 * (m + n) - 1) * largest_cost > INT32_MAX:
        raise ValueError(
            f"costs too large for exact MODI potentials in 32 bits: (2(m + n) - 1) * largest"
            f" cost = {(2 * (m + n) - 1) * largest_cost} > {INT32_MAX}"
        )
    if largest_cost * total > INT32_MAX:
        raise ValueError(
            f"the total cost could wrap in 32 bits: largest cost * total supply ="
            f" {largest_cost * total} > {INT32_MAX}"
        )
    kept = [j for j in range(n) if d[j] > 0]
    if len(kept) < n:
        d = [d[j] for j in kept]
        kept_costs = [[row[j] for j in kept] for row in c]
    else:
        kept_costs = c

    scaled_supply = [k * q + 1 for q in s]
    scaled_demand = [k * q for q in d]
    scaled_demand[-1] += m
    _, start = morvane.solve_vam(scaled_supply, scaled_demand, kept_costs)
    _, scaled = morvane.optimize_modi(scaled_supply, scaled_demand, kept_costs, start)

    # Round to nearest: every entry is K * x + t with |t| <= m < K / 2.
    half = k // 2
    plan = [[(q + half) // k for q in row] for row in scaled]
    _check_optimal(s, d, kept_costs, scaled, plan)
    total_cost = sum(
        sum(map(operator.mul, row, cost_row)) for row, cost_row in zip(plan, kept_costs)
    )
    if len(kept) < n:  # the lines without demand, back in their places
        full = [[0] * n for _ in range(m)]
        for row, full_row in zip(plan, full):
            for j, q in zip(kept, row):
                full_row[j] = q
        plan = full
    if transposed:
        plan = [list(row) for row in zip(*plan)]
    return total_cost, plan


def _non_negative(values: Iterable[int], name: str) -> list[int]:
    numbers = list(map(operator.index, values))
    if numbers and min(numbers) < 0:
        raise ValueError(f"{name} holds {min(numbers)}: the data must be non-negative integers")
    return numbers


def _check_optimal(
    supply: list[int],
    demand: list[int],
    costs: list[list[int]],
    scaled: list[list[int]],
    plan: list[list[int]],
) -> None:
    """Raise RuntimeError unless `plan` ships `supply` and `demand`, and is proved optimal.

    The proof: the positive cells of `scaled` (a plan that `plan` is rounded from) form a
    spanning tree whose potentials, u[i] + v[j] = cost on the tree, leave no cell with a
    negative reduced cost; and `plan` is zero off the tree (an entry x >= 1 comes from a scaled
    entry of at least K - m > 0, so it lies on the tree).
    """
    m, n = len(supply), len(demand)
    basic = [list(compress(range(n), row)) for row in scaled]
    if (
        min(map(min, scaled)) < 0
        or list(map(sum, plan)) != supply
        or list(map(sum, zip(*plan))) != demand
        or sum(map(len, basic)) != m + n - 1
    ):
        raise RuntimeError("optimize_modi's plan for the scaled problem is not a basic solution")
    columns: list[list[int]] = [[] for _ in range(n)]
    for i, row in enumerate(basic):
        for j in row:
            columns[j].append(i)
    u: list[int | None] = [None] * m
    v: list[int | None] = [None] * n
    u[0] = 0
    pending = [(0, True)]  # (index, is a row)
    while pending:
        index, is_row = pending.pop()
        if is_row:
            base = u[index]
            assert base is not None
            for j in basic[index]:
                if v[j] is None:
                    v[j] = costs[index][j] - base
                    pending.append((j, False))
        else:
            base = v[index]
            assert base is not None
            for i in columns[index]:
                if u[i] is None:
                    u[i] = costs[i][index] - base
                    pending.append((i, True))
    row_potentials = [q for q in u if q is not None]
    column_potentials = [q for q in v if q is not None]
    if len(row_potentials) < m or len(column_potentials) < n:
        raise RuntimeError("optimize_modi's basis for the scaled problem is not a spanning tree")
    for potential, row in zip(row_potentials, costs):
        if min(map(operator.sub, row, column_potentials)) < potential:
            raise RuntimeError("optimize_modi stopped before the optimum of the scaled problem")


def main() -> None:
    # Quantities in tens, and more demand than supply: the balanced problem has a dummy source
    # (last row), whose shipments are demand left unserved. MODI from Vogel's start stops early.
    supply = [10, 60, 40]
    demand = [50, 40, 50, 40]
    costs = [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]]
    _, start = morvane.solve_vam(supply, demand, costs)
    modi_total, _ = morvane.optimize_modi(supply, demand, costs, start)
    total, plan = optimal_plan(supply, demand, costs)
    stopped = "" if modi_total == total else f", {modi_total / total - 1:.0%} above the optimum"
    print(f"solve_vam then optimize_modi: {modi_total}{stopped}")
    print(f"optimal_plan:                 {total}, optimal")
    for row in plan:
        print(" ".join(f"{q:4}" for q in row))


if __name__ == "__main__":
    main()
