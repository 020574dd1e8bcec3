"""Runs the model with its hooks and builds the trace records; checks the result against
morvane's own."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any, Literal

import morvane
from morvane_steps import _model, _tree
from morvane_steps._arguments import bind_and_convert
from morvane_steps._records import (
    Cell,
    Ending,
    EpsilonCells,
    LeastCostStep,
    MissingCostError,
    ModiEnd,
    Pivot,
    Plan,
    Pricing,
    Shipment,
    Step,
    StepLimitError,
    VogelStep,
    fmt_cell,
)
from morvane_steps._trace import Trace
from morvane_steps._tree import Forest

STEP_LIMIT = 10_000
"""MODI iterations a trace takes at most before it raises StepLimitError."""

Matrix = list[list[int]]


def _plan(matrix: Matrix, m: int, n: int) -> Plan:
    return tuple(tuple(row[:n]) for row in matrix[:m])


def _missing(name: str, failure: _model.ModelInternalFailure) -> MissingCostError:
    native = str(failure.args[0])
    if failure.cell is None:
        text = (
            f"{name} cannot run: the balanced problem has no sources, or the cost matrix no "
            f"rows (morvane raises InternalFailure: {native})"
        )
    elif failure.matrix == "allocation":
        text = (
            f"{name} must read allocation entry {fmt_cell(failure.cell)}, which the allocation "
            f"lacks after padding (morvane raises InternalFailure: {native})"
        )
    else:
        text = (
            f"{name} must read the cost of cell {fmt_cell(failure.cell)} (row "
            f"index {failure.cell[0]}, column index {failure.cell[1]} of the balanced problem), "
            "which the "
            f"cost matrix lacks (morvane raises InternalFailure: {native})"
        )
    return MissingCostError(text, failure.cell, failure.matrix, native)


def _check(name: str, args: list[Any], total: int, allocation: Matrix) -> None:
    native = getattr(morvane, name)(*args)
    if native != (total, allocation):
        raise RuntimeError(
            f"morvane_steps.{name} reached {(total, allocation)!r} but morvane.{name} "
            f"returns {native!r}; please report this input"
        )


def _balanced(supply: list[int], demand: list[int], costs: Matrix) -> tuple[Any, ...]:
    supply, demand, costs = list(supply), list(demand), [list(row) for row in costs]
    m0, n0 = len(supply), len(demand)
    _model.balance_problem(supply, demand, costs)
    dummy = "source" if len(supply) > m0 else "destination" if len(demand) > n0 else None
    return tuple(supply), tuple(demand), tuple(tuple(row) for row in costs), dummy


_METHODS: dict[str, Callable[..., tuple[int, Matrix]]] = {
    "solve_nwcr": _model.north_west_corner,
    "solve_least_cost": _model.least_cost_method,
    "solve_vam": _model.vogel_approximation,
}


def _vogel_step(
    number: int, shipped: _model.Shipped, record: dict[str, Any], costs: Matrix
) -> VogelStep:
    supply_before, demand_before = record["supply"], record["demand"]
    rows = [None if supply_before[i] <= 0 else p for i, (p, _) in enumerate(shipped.rows)]
    columns = [None if demand_before[j] <= 0 else p for j, (p, _) in enumerate(shipped.columns)]
    line = shipped.line
    penalty: int | None = None
    largest: int | None = None
    ties: tuple[tuple[str, int], ...] = ()
    equal_smallest = False
    if line is not None:
        kind, k = line
        penalty = (rows if kind == "row" else columns)[k]
        open_lines: list[tuple[str, int, int]] = [
            ("row", i, p) for i, p in enumerate(rows) if p is not None
        ]
        open_lines += [("column", j, p) for j, p in enumerate(columns) if p is not None]
        largest = max(p for _, _, p in open_lines)
        ties = tuple((kd, x) for kd, x, p in open_lines if p == penalty and (kd, x) != line)
        r, c = shipped.cell
        if kind == "row":
            line_costs = [costs[r][j] for j in range(len(demand_before)) if demand_before[j] > 0]
        else:
            line_costs = [costs[i][c] for i in range(len(supply_before)) if supply_before[i] > 0]
        equal_smallest = line_costs.count(shipped.cost) > 1
    return VogelStep(
        number,
        shipped.cell,
        shipped.cost,
        shipped.quantity,
        shipped.supply,
        shipped.demand,
        shipped.total,
        row_penalties=tuple(rows),
        column_penalties=tuple(columns),
        line=line,
        penalty=penalty,
        ties=ties,
        largest=largest,
        equal_smallest=equal_smallest,
    )


def constructive(name: str, args: tuple[object, ...], kwargs: dict[str, object]) -> Trace:
    converted = bind_and_convert(name, args, list(kwargs.items()))
    supply, demand, costs = converted
    shipped: list[_model.Shipped] = []
    try:
        total, allocation = _METHODS[name](supply, demand, costs, on_step=shipped.append)
    except _model.ModelInternalFailure as failure:
        raise _missing(name, failure) from None
    _check(name, converted, total, allocation)
    b_supply, b_demand, b_costs, dummy = _balanced(supply, demand, costs)
    m, n = len(b_supply), len(b_demand)
    steps: list[Step] = []
    before = {"supply": b_supply, "demand": b_demand}
    plain_costs = [list(row) for row in b_costs]
    for number, ship in enumerate(shipped, start=1):
        common = (
            number,
            ship.cell,
            ship.cost,
            ship.quantity,
            ship.supply,
            ship.demand,
            ship.total,
        )
        if name == "solve_nwcr":
            steps.append(Shipment(*common))
        elif name == "solve_least_cost":
            i, j = ship.cell

            def on_dummy(i: int, j: int) -> bool:
                return (dummy == "source" and i == m - 1) or (dummy == "destination" and j == n - 1)

            ties = tuple(
                (r, c)
                for r in range(m)
                for c in range(n)
                if (r, c) != ship.cell
                and before["supply"][r] > 0
                and before["demand"][c] > 0
                and on_dummy(r, c) == on_dummy(i, j)
                and b_costs[r][c] == ship.cost
            )
            steps.append(LeastCostStep(*common, dummy=on_dummy(i, j), ties=ties))
        else:
            steps.append(_vogel_step(number, ship, before, plain_costs))
        before = {"supply": ship.supply, "demand": ship.demand}
    return Trace(name, b_supply, b_demand, b_costs, dummy, total, allocation, tuple(steps))


class _Observer:
    def __init__(self) -> None:
        self.costs: Matrix = []
        self.supply: list[int] = []
        self.demand: list[int] = []
        self.start_basis: set[Cell] = set()
        self.m = self.n = 0
        self.top_up: set[Cell] = set()
        self.start_plan: Matrix = []
        self.iterations: list[tuple[Any, ...]] = []
        self.repeat: tuple[int, int] | None = None

    def start(
        self,
        supply: list[int],
        demand: list[int],
        costs: Matrix,
        allocation: Matrix,
        basis: list[list[bool]],
    ) -> None:
        self.costs, self.m, self.n = costs, len(supply), len(demand)
        self.supply, self.demand = supply, demand
        self.start_plan = allocation
        self.start_basis = {(i, j) for i in range(self.m) for j in range(self.n) if basis[i][j]}
        self.top_up = {
            (i, j)
            for i in range(self.m)
            for j in range(self.n)
            if basis[i][j] and allocation[i][j] <= 0
        }

    def iteration(self, *values: Any) -> None:
        self.iterations.append(values)

    def repeated(self, iterations: int, kept_at: int) -> None:
        self.repeat = (iterations, kept_at)


def _cycle(cells: list[Cell] | tuple[Cell, ...], m: int) -> tuple[Cell, ...]:
    """The cells of a cycle among ``cells`` (rows 0..m-1, columns m..), in loop order from the
    cell that closes it; () when they form a forest."""
    forest = Forest(m + 1 + max((j for _, j in cells), default=-1))
    links: dict[int, list[tuple[int, Cell]]] = {}
    for i, j in cells:
        if forest.join(i, m + j):
            links.setdefault(i, []).append((m + j, (i, j)))
            links.setdefault(m + j, []).append((i, (i, j)))
            continue
        # (i, j) closes a cycle: the forest's path from column j back to row i closes it
        path: dict[int, tuple[int, Cell] | None] = {m + j: None}
        pending = [m + j]
        while pending:
            x = pending.pop()
            for y, cell in links.get(x, []):
                if y not in path:
                    path[y] = (x, cell)
                    pending.append(y)
        loop = [(i, j)]
        x = i
        while (step := path[x]) is not None:
            x, cell = step
            loop.append(cell)
        return tuple(loop)
    return ()


def _mispriced(costs: Matrix, basis: list[Cell], u: list[int], v: list[int]) -> tuple[Any, ...]:
    """The basic cells whose exact c - u - v is not 0, with that value."""
    found = []
    for i, j in basis:
        reduced = costs[i][j] - u[i] - v[j]
        if reduced:
            found.append(((i, j), reduced))
    return tuple(found)


def _pricing(observer: _Observer, number: int, values: tuple[Any, ...]) -> Pricing:
    basis, before, u, v = values[:4]
    m, n, costs = observer.m, observer.n, observer.costs
    cells = tuple((i, j) for i in range(m) for j in range(n) if basis[i][j])
    reduced = tuple(
        tuple(None if basis[i][j] else _model.reduced_cost(costs, u, v, i, j) for j in range(n))
        for i in range(m)
    )
    return Pricing(
        number,
        _plan(before, m, n),
        cells,
        tuple(cell for cell in cells if cell in observer.top_up),
        tuple(u),
        tuple(v),
        reduced,
        _model.total_cost(before, costs, m, n),
        mispriced=_mispriced(costs, list(cells), u, v),
        cycle=_cycle(cells, m),
        equations=_sweep_order(cells, m, n),
        loops=_loops(costs, cells, m, n),
    )


def _sweep_order(cells: tuple[Cell, ...], m: int, n: int) -> tuple[Cell, ...]:
    """The basic cells in the order the model's potential sweeps solve their equations
    (u of the first row 0, then row-major sweeps until nothing changes)."""
    u, v = [False] * m, [False] * n
    if m:
        u[0] = True
    order = []
    changed = True
    while changed:
        changed = False
        for i, j in cells:
            if u[i] != v[j]:
                u[i] = v[j] = True
                order.append((i, j))
                changed = True
    return tuple(order)


def _loops(costs: Matrix, cells: tuple[Cell, ...], m: int, n: int) -> tuple[Any, ...]:
    """The stepping-stone table where the basis is a spanning tree, else ()."""
    if len(cells) != m + n - 1:
        return ()
    try:
        return _tree.stepping_stone_table([row[:n] for row in costs[:m]], cells)
    except ValueError:
        return ()


def _doubts(observer: _Observer, pricing: Pricing) -> tuple[str, ...]:
    """What keeps the last pricing (no negative reduced cost) from proving the plan optimal:
    () when it proves it, in exact integers. For any plan y that ships the supplies and
    demands, cost(y) = sum(u * supply) + sum(v * demand) + sum((c - u - v) * y); with every
    c - u - v >= 0, and 0 on every cell that ships something, this plan's cost is the least."""
    m, n, costs = observer.m, observer.n, observer.costs
    plan, basis = pricing.allocation, set(pricing.basis)
    u, v = pricing.u, pricing.v
    doubts = []
    mispriced = outside = wrapped = False
    for i in range(m):
        for j in range(n):
            reduced = costs[i][j] - u[i] - v[j]  # type: ignore[operator]
            quantity = plan[i][j]
            if (i, j) in basis:
                mispriced |= reduced < 0 or (reduced != 0 and quantity != 0)
            else:
                wrapped |= reduced < 0
                outside |= reduced != 0 and quantity != 0
    if mispriced:
        doubts.append("mispriced")
    if any(q < 0 for row in plan for q in row):
        doubts.append("negative")
    shipped_rows = [sum(row) for row in plan]
    shipped_columns = [sum(plan[i][j] for i in range(m)) for j in range(n)]
    if shipped_rows != list(observer.supply) or shipped_columns != list(observer.demand):
        doubts.append("unshipped")
    if outside:
        doubts.append("outside")
    if wrapped:
        doubts.append("wrapped")
    return tuple(doubts)


def _loop_cost(costs: Matrix, loop: tuple[Cell, ...]) -> int:
    return sum(costs[i][j] if k % 2 == 0 else -costs[i][j] for k, (i, j) in enumerate(loop))


def modi_trace(converted: list[Any]) -> Trace:
    name = "optimize_modi"
    observer = _Observer()
    try:
        total, allocation = _model.optimize_modi_ending(
            *converted, max_iterations=STEP_LIMIT, observer=observer
        )
    except _model.ModelInternalFailure as failure:
        raise _missing(name, failure) from None
    except _model.ModelDoesNotEnd:
        raise StepLimitError(
            f"optimize_modi: the iterations did not end within {STEP_LIMIT} steps. Only "
            "inputs whose quantities wrap around 32 bits get here; morvane crosses such runs "
            "in exact jumps or ends them at its work bound, which this trace does not follow: "
            "morvane.optimize_modi gives the result"
        ) from None
    _check(name, converted, total, allocation)
    m, n, costs = observer.m, observer.n, observer.costs
    steps: list[Step] = []
    pivots = 0
    end: ModiEnd | None = None
    start_cycle = _cycle(sorted(observer.start_basis), m)
    positive_cycle = _cycle(
        [(i, j) for i in range(m) for j in range(n) if observer.start_plan[i][j] > 0], m
    )
    closed_by_top_up = bool(start_cycle) and not positive_cycle
    for number, values in enumerate(observer.iterations, start=1):
        pricing = _pricing(observer, number, values)
        entering, loop, theta, leaving, after = values[4:]
        if entering is None:
            doubts = _doubts(observer, pricing)
            reason = Ending.NOT_PROVED if doubts else Ending.OPTIMAL
            end = ModiEnd(
                number,
                reason,
                pricing,
                None,
                pivots,
                None,
                total,
                doubts=doubts,
                top_up_closed_cycle=closed_by_top_up,
            )
        elif loop is None:
            end = ModiEnd(number, Ending.NO_LOOP, pricing, entering, pivots, None, total)
        else:
            pivots += 1
            i, j = entering
            steps.append(
                Pivot(
                    pricing,
                    entering,
                    _model.reduced_cost(costs, values[2], values[3], i, j),
                    tuple(loop),
                    theta,
                    leaving,
                    _plan(after, m, n),
                    _model.total_cost(after, costs, m, n),
                    loop_cost=_loop_cost(costs, tuple(loop)),
                )
            )
    if end is None:  # stopped on a plan seen before
        assert observer.repeat is not None
        number = len(observer.iterations) + 1
        end = ModiEnd(number, Ending.REPEATED, None, None, pivots, observer.repeat[1], total)
    steps.append(end)
    b_supply, b_demand, b_costs, dummy = _balanced(*converted[:3])
    return Trace(
        name,
        b_supply,
        b_demand,
        b_costs,
        dummy,
        total,
        allocation,
        tuple(steps),
        start=_plan(observer.start_plan, m, n),
    )


Start = Literal["vam", "least_cost", "nwcr"]
STARTS: dict[str, str] = {
    "vam": "solve_vam",
    "least_cost": "solve_least_cost",
    "nwcr": "solve_nwcr",
}


def tree_method(method: str, supply: object, demand: object, costs: object, start: object) -> Trace:
    """The traced way to a proved optimum (``optimal_plan``) or the stepping-stone method:
    the ``start``'s steps, ε cells that make its plan a spanning-tree basis, then pivots
    (most negative reduced cost, or loop cost, enters) until none is negative."""
    if start not in STARTS:
        raise ValueError(f"start must be one of {', '.join(map(repr, STARTS))}, not {start!r}")
    name = STARTS[str(start)]
    problem = bind_and_convert(name, (supply, demand, costs), [])
    for what, values in (("supply", problem[0]), ("demand", problem[1])):
        negative = next((k for k, value in enumerate(values) if value < 0), None)
        if negative is not None:
            raise ValueError(
                f"{what}[{negative}] is {values[negative]}: supplies and demands must not be "
                "negative"
            )
    first = constructive(name, tuple(problem), {})
    m, n = len(first.supply), len(first.demand)
    plan = [list(row[:n]) for row in first.allocation[:m]]
    b_costs = [list(row) for row in first.costs]
    if (
        any(q < 0 for row in plan for q in row)
        or [sum(row) for row in plan] != list(first.supply)
        or [sum(column) for column in zip(*plan)] != list(first.demand)
    ):
        raise ValueError(
            f"the {name} plan does not ship the supplies and demands exactly (their sums "
            "wrap around 32 bits): the traced optimum needs a problem within 32 bits"
        )
    epsilon, trees = _tree.epsilon_cells(plan, b_costs)
    basis = {(i, j) for i in range(m) for j in range(n) if plan[i][j] > 0} | set(epsilon)
    degenerate = tuple(
        step.number for step in first.steps if isinstance(step, Shipment) and step.degenerate
    )
    cells = EpsilonCells(epsilon, trees, str(start), degenerate)
    try:
        iterations = _tree.pivots(b_costs, _plan(plan, m, n), basis, STEP_LIMIT)
    except RuntimeError:
        raise StepLimitError(
            f"{method}: the pivots did not reach a proved optimum within {STEP_LIMIT} steps"
        ) from None
    end = iterations[-1]
    assert isinstance(end, ModiEnd) and end.pricing is not None
    allocation = [list(row) for row in end.pricing.allocation]
    return Trace(
        method,
        first.supply,
        first.demand,
        first.costs,
        first.dummy,
        end.total,
        allocation,
        (*first.steps, cells, *iterations),
        start=_plan(plan, m, n),
    )
