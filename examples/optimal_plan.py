"""The optimal plan of a transportation problem, from morvane's own functions.

`optimize_modi` reaches the optimum from a start whose positive cells form a spanning tree of
the rows and columns, and keeps that shape only while no basic solution is degenerate. On
ordinary integer data (round numbers, many equal quantities) a start is often degenerate, and
MODI may then stop early at a plan that is not optimal. `optimal_plan` below removes the
degeneracy by the textbook perturbation, in integers, and returns a plan that is optimal.

    python3.12 examples/optimal_plan.py

The recipe, for non-negative integer data, with m the number of rows of the balanced problem:

1. Balance the problem as morvane does (a dummy destination column or a dummy source row of
   zero costs, appended last), so that morvane adds no line of its own to the scaled problem.
   Columns with demand 0 take no part (they carry 0 in every plan) and come back as zeros.
2. Scale with K = 2m + 2: supplies K*s_i + 1, demands K*d_j, the last demand plus m. This is
   the problem with supplies s_i + e and last demand d_n + m*e, e = 1/K, multiplied by K.
3. `solve_vam`, then `optimize_modi` from its plan, on the scaled problem.
4. Round each entry divided by K to the nearest integer.

Why it is optimal. Take any basis B (a spanning tree of rows and columns). Removing one cell
of B splits the tree in two; the cell's quantity in the basic solution is the supply of the
rows on one side minus the demand of the columns on that side. Scaled, for a side with row
set I and column set J, that is K*(s(I) - d(J)) + (|I| - m*[last column in J]).

* No degeneracy: the second term lies in [-m, m] and K > 2m, so the quantity is 0 only when
  both terms are 0: s(I) = d(J) and either I is empty (J is then a non-empty set of columns
  other than the last, with d(J) = 0) or I holds every row (then the other side is such a set
  of columns). Every kept column has a positive demand, so neither can happen: every basic
  solution of the scaled problem has all its basic cells positive.
* VAM's start is a spanning tree: each step ships through an open cell and closes its row or
  column, so the positive cells form a forest (the first-filled cell of a cycle would close a
  line that a later cell of the cycle uses). A forest of positive cells that ships every
  supply and demand splits into trees each of which balances its own rows and columns: a
  second tree would be a degenerate cut, so there is one, with m + n - 1 cells.
* MODI then moves from basic solution to basic solution, each non-degenerate: the loop through
  the entering cell is unique, theta > 0, exactly one cell leaves, and the cost falls strictly,
  so no basis comes back and the iterations end with no negative reduced cost: an optimal
  basis B of the scaled problem.
* Rounding: the scaled basic solution of B is K*x + t, where x is B's basic solution of the
  unscaled problem and every entry of t lies in [-m, m], below K/2. So rounding gives x
  exactly; x >= 0 (an entry of -1 or less would scale to K*(-1) + m < 0), x ships every
  supply and demand, and the reduced costs of B, which depend on the costs alone, are all
  >= 0: x is optimal for the unscaled problem too.

Before returning, the plan is checked with exact Python integers: it ships every supply and
demand, and potentials on its basis price every cell at a reduced cost >= 0 (the optimality
certificate). The 32-bit limits are checked up front (see `optimal_plan`).
"""

from __future__ import annotations

import operator
from collections.abc import Sequence

import morvane

INT32_MAX = 2**31 - 1


def optimal_plan(
    supply: Sequence[int], demand: Sequence[int], costs: Sequence[Sequence[int]]
) -> tuple[int, list[list[int]]]:
    """Total cost and an optimal allocation, in the shape morvane returns (dummy line included).

    `supply`, `demand` and `costs` hold non-negative integers (NumPy integers too); `costs` has
    one row per supply of one entry per demand. Raises ValueError for data of another shape or
    sign, and when the data are too large for 32-bit arithmetic: the scaled total
    (2m + 2) * total supply + m, (2(m + n) - 1) * largest cost (the MODI potentials) and the
    plan's total (largest cost * total supply) must not exceed 2147483647, with m and n the
    numbers of rows and columns of the balanced problem. The total is exact.
    """
    s = [_non_negative(value, "supply") for value in supply]
    d = [_non_negative(value, "demand") for value in demand]
    if len(costs) != len(s):
        raise ValueError(f"costs has {len(costs)} rows for {len(s)} supplies")
    c = []
    for i, row in enumerate(costs):
        if len(row) != len(d):
            raise ValueError(f"costs row {i} has {len(row)} entries for {len(d)} demands")
        c.append([_non_negative(value, "costs") for value in row])

    # Balance as morvane does: the dummy line goes last and costs 0.
    total_supply, total_demand = sum(s), sum(d)
    if total_supply > total_demand:
        d.append(total_supply - total_demand)
        for row in c:
            row.append(0)
    elif total_demand > total_supply:
        s.append(total_demand - total_supply)
        c.append([0] * len(d))
    m, n = len(s), len(d)
    total = max(total_supply, total_demand)
    k = 2 * m + 2
    largest_cost = max((max(row, default=0) for row in c), default=0)
    if k * total + m > INT32_MAX:
        raise ValueError(
            f"too large to scale in 32 bits: (2m + 2) * total supply + m = {k * total + m}"
            f" > {INT32_MAX} (m = {m} rows)"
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
    plan = [[0] * n for _ in range(m)]
    kept = [j for j in range(n) if d[j] > 0]
    if not kept:  # nothing to ship
        return 0, plan

    scaled_supply = [k * q + 1 for q in s]
    scaled_demand = [k * d[j] for j in kept]
    scaled_demand[-1] += m
    kept_costs = [[row[j] for j in kept] for row in c]
    _, start = morvane.solve_vam(scaled_supply, scaled_demand, kept_costs)
    _, scaled = morvane.optimize_modi(scaled_supply, scaled_demand, kept_costs, start)

    half = k // 2  # round to nearest: every entry is K * x + t with |t| <= m < K / 2
    basis = []
    for i in range(m):
        for position, j in enumerate(kept):
            quantity = scaled[i][position]
            plan[i][j] = (quantity + half) // k
            if quantity > 0:
                basis.append((i, position))
    _check_optimal(
        s, [d[j] for j in kept], kept_costs, [[row[j] for j in kept] for row in plan], basis
    )
    return sum(q * cost for row, cost_row in zip(plan, c) for q, cost in zip(row, cost_row)), plan


def _non_negative(value: int, name: str) -> int:
    number = operator.index(value)
    if number < 0:
        raise ValueError(f"{name} holds {number}: the data must be non-negative integers")
    return number


def _check_optimal(
    supply: list[int],
    demand: list[int],
    costs: list[list[int]],
    plan: list[list[int]],
    basis: list[tuple[int, int]],
) -> None:
    """Raise RuntimeError unless `plan` ships `supply` and `demand` and `basis` proves it optimal.

    `basis` is the scaled result's positive cells: a spanning tree carrying the plan. Its
    potentials (u[i] + v[j] = cost on the basis) must leave no cell with a negative reduced cost.
    """
    m, n = len(supply), len(demand)
    ships = all(q >= 0 for row in plan for q in row)
    ships = ships and [sum(row) for row in plan] == supply
    ships = ships and [sum(column) for column in zip(*plan)] == demand
    in_basis = {cell for cell in basis}
    ships = ships and all(
        q == 0 or (i, j) in in_basis for i, row in enumerate(plan) for j, q in enumerate(row)
    )
    if not ships or len(basis) != m + n - 1:
        raise RuntimeError("optimize_modi's plan for the scaled problem is not a basic solution")
    rows: list[list[int]] = [[] for _ in range(m)]
    columns: list[list[int]] = [[] for _ in range(n)]
    for i, j in basis:
        rows[i].append(j)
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
            for j in rows[index]:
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
    if None in u or None in v:
        raise RuntimeError("optimize_modi's basis for the scaled problem is not a spanning tree")
    row_potentials = [q for q in u if q is not None]
    column_potentials = [q for q in v if q is not None]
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
