"""The textbook's MODI on a spanning-tree basis, in exact integers: ε cells that make a
degenerate start a tree, potentials solved along the tree, every empty cell's loop (the
stepping-stone table), pivots until no reduced cost is negative, which proves the plan
optimal."""

from __future__ import annotations

from collections.abc import Iterable, Sequence

from morvane_steps._records import Cell, Ending, LoopCost, ModiEnd, Pivot, Plan, Pricing

Grid = Sequence[Sequence[int]]


class Forest:
    """Union-find over the lines: rows 0..m-1, columns m..m+n-1 (the one the steps and
    morvane_optimal's ordered start find the trees of a plan with)."""

    def __init__(self, size: int) -> None:
        self.parent = list(range(size))

    def root(self, x: int) -> int:
        while self.parent[x] != x:
            self.parent[x] = self.parent[self.parent[x]]
            x = self.parent[x]
        return x

    def join(self, a: int, b: int) -> bool:
        """Join the trees of a and b; False when they are one tree already."""
        ra, rb = self.root(a), self.root(b)
        if ra == rb:
            return False
        self.parent[ra] = rb
        return True


def epsilon_cells(plan: Grid, costs: Grid) -> tuple[tuple[Cell, ...], int]:
    """The ε cells that join the plan's trees of positive cells into one spanning tree (each
    the cheapest empty cell joining two trees: cost, then row-major order), and the number
    of trees the positive cells form. ValueError when the positive cells hold a cycle."""
    m, n = len(plan), len(plan[0]) if plan else 0
    forest = Forest(m + n)
    trees = m + n
    for i in range(m):
        for j in range(n):
            if plan[i][j] > 0:
                if not forest.join(i, m + j):
                    raise ValueError(
                        "the plan's positive cells form a closed loop, so they are no basis: "
                        "shift a quantity round the loop until a cell empties"
                    )
                trees -= 1
    added = []
    for _, i, j in sorted((costs[i][j], i, j) for i in range(m) for j in range(n)):
        if plan[i][j] <= 0 and forest.join(i, m + j):
            added.append((i, j))
    return tuple(added), trees


def _links(basis: Iterable[Cell], m: int) -> dict[int, list[tuple[int, Cell]]]:
    links: dict[int, list[tuple[int, Cell]]] = {}
    for i, j in sorted(basis):
        links.setdefault(i, []).append((m + j, (i, j)))
        links.setdefault(m + j, []).append((i, (i, j)))
    return links


def potentials(
    costs: Grid, basis: Iterable[Cell], m: int, n: int
) -> tuple[list[int], list[int], tuple[Cell, ...]]:
    """u and v with u_i + v_j = c_ij on every basic cell of a spanning tree and u of the
    first row 0, and the basic cells in the order their equations are solved (lines taken
    in the order they get their potential, each line's cells in index order)."""
    links = _links(basis, m)
    value: dict[int, int] = {0: 0}
    order: list[Cell] = []
    queue = [0]
    for x in queue:
        for y, (i, j) in links.get(x, []):
            if y not in value:
                value[y] = costs[i][j] - value[x]
                order.append((i, j))
                queue.append(y)
    if len(value) != m + n:
        raise AssertionError("the basis is not a spanning tree")
    return [value[i] for i in range(m)], [value[m + j] for j in range(n)], tuple(order)


def loop_through(basis: Iterable[Cell], m: int, cell: Cell) -> tuple[Cell, ...]:
    """The closed loop of an empty cell through the basic cells of a spanning tree: the
    cell, then the tree's path from its row to its column (corners alternate +, -)."""
    i, j = cell
    links = _links(basis, m)
    came: dict[int, tuple[int, Cell] | None] = {i: None}
    queue = [i]
    for x in queue:
        if x == m + j:
            break
        for y, link in links.get(x, []):
            if y not in came:
                came[y] = (x, link)
                queue.append(y)
    path: list[Cell] = []
    x = m + j
    while (step := came[x]) is not None:
        x, link = step
        path.append(link)
    return (cell, *reversed(path))


def stepping_stone_table(costs: Grid, basis: Iterable[Cell]) -> tuple[LoopCost, ...]:
    """Every empty cell's closed loop and cost change, the stepping-stone way, for a basis
    that is a spanning tree of the rows and columns of ``costs``.

    Parameters
    ----------
    costs : sequence of sequences of int
        The (balanced) problem's costs, m rows of n.
    basis : iterable of (int, int)
        The basic cells, m + n - 1 of them, forming a spanning tree.

    Returns
    -------
    tuple of LoopCost
        One record per empty cell in row-major order: its loop (the cell first, then the
        corners, alternately - and +) and the change of the total per unit sent round it,
        which equals the cell's reduced cost c - u - v.

    Raises
    ------
    ValueError
        When the basis is not a spanning tree.

    Examples
    --------
    >>> table = stepping_stone_table([[4, 6], [5, 3]], [(0, 0), (0, 1), (1, 1)])
    >>> [(row.cell, row.loop, row.cost_change) for row in table]
    [((1, 0), ((1, 0), (1, 1), (0, 1), (0, 0)), 4)]
    """
    rows = [list(row) for row in costs]
    cells = sorted(set(basis))
    m, n = len(rows), len(rows[0]) if rows else 0
    forest = Forest(m + n)
    if len(cells) != m + n - 1 or not all(forest.join(i, m + j) for i, j in cells):
        raise ValueError("the basis is not a spanning tree: m + n - 1 cells without a loop")
    basic = set(cells)
    table = []
    for i in range(m):
        for j in range(n):
            if (i, j) not in basic:
                loop = loop_through(cells, m, (i, j))
                table.append(LoopCost((i, j), loop, loop_cost(rows, loop)))
    return tuple(table)


def loop_cost(costs: Grid, loop: Sequence[Cell]) -> int:
    """The + corners' costs less the - corners'."""
    return sum(costs[i][j] if k % 2 == 0 else -costs[i][j] for k, (i, j) in enumerate(loop))


def _total(plan: Grid, costs: Grid) -> int:
    return sum(q * c for row, cost_row in zip(plan, costs) for q, c in zip(row, cost_row))


def _pricing(
    number: int, plan: list[list[int]], basis: set[Cell], costs: Grid, with_loops: bool
) -> Pricing:
    m, n = len(plan), len(plan[0])
    cells = tuple(sorted(basis))
    u, v, order = potentials(costs, cells, m, n)
    reduced = tuple(
        tuple(None if (i, j) in basis else costs[i][j] - u[i] - v[j] for j in range(n))
        for i in range(m)
    )
    loops = stepping_stone_table(costs, cells) if with_loops else ()
    return Pricing(
        number,
        tuple(map(tuple, plan)),
        cells,
        tuple(cell for cell in cells if plan[cell[0]][cell[1]] == 0),
        tuple(u),
        tuple(v),
        reduced,
        _total(plan, costs),
        equations=order,
        loops=loops,
    )


def pivots(
    costs: Grid,
    start: Plan,
    basis: set[Cell],
    limit: int,
    with_loops: bool = True,
    bland: bool = False,
) -> list[Pivot | ModiEnd]:
    """MODI's iterations from a spanning-tree basis to a plan proved optimal.

    The most negative reduced cost enters (the first in row-major order among equals); θ is
    the least quantity on a - corner, and the first such corner in row-major order leaves
    (the other corners that empty stay basic at 0: ε). Should the basis come back to one
    seen before (degenerate pivots can cycle), the first negative cell in row-major order
    enters from then on (Bland's rule), which cannot cycle; ``bland`` takes that rule from the
    start. More than ``limit`` pivots raise RuntimeError."""
    plan = [list(row) for row in start]
    basis = set(basis)
    m = len(plan)
    seen = {frozenset(basis)}
    steps: list[Pivot | ModiEnd] = []
    for number in range(1, limit + 2):
        pricing = _pricing(number, plan, basis, costs, with_loops)
        negative = [
            (d, i, j)
            for i, row in enumerate(pricing.reduced_costs)
            for j, d in enumerate(row)
            if d is not None and d < 0
        ]
        if not negative:
            total = pricing.total
            steps.append(ModiEnd(number, Ending.OPTIMAL, pricing, None, len(steps), None, total))
            return steps
        if number > limit:
            break
        d, i, j = negative[0] if bland else min(negative)
        loop = loop_through(basis, m, (i, j))
        theta = min(plan[r][c] for r, c in loop[1::2])
        leaving = min(cell for cell in loop[1::2] if plan[cell[0]][cell[1]] == theta)
        for k, (r, c) in enumerate(loop):
            plan[r][c] += theta if k % 2 == 0 else -theta
        basis.remove(leaving)
        basis.add((i, j))
        after = tuple(map(tuple, plan))
        steps.append(
            Pivot(
                pricing,
                (i, j),
                d,
                loop,
                theta,
                leaving,
                after,
                _total(plan, costs),
                loop_cost=loop_cost(costs, loop),
                first_negative=bland and (d, i, j) != min(negative),
            )
        )
        key = frozenset(basis)
        if key in seen:
            bland = True
        seen.add(key)
    raise RuntimeError(f"the pivots did not reach a proved optimum within {limit} steps")
