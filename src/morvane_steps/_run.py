"""Runs the model with its hooks and builds the trace records; checks the result against
morvane's own."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any, Literal

import morvane
from morvane_steps import _model
from morvane_steps._arguments import bind_and_convert
from morvane_steps._records import (
    Cell,
    Ending,
    LeastCostStep,
    MissingCostError,
    ModiEnd,
    Pivot,
    Plan,
    Pricing,
    Reordering,
    SetAside,
    Shipment,
    Step,
    StepLimitError,
    VogelStep,
    fmt_cell,
)
from morvane_steps._trace import Trace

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
            f"{failure.cell[0]}, column {failure.cell[1]} of the balanced problem), which the "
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
            on_dummy = (dummy == "source" and i == m - 1) or (dummy == "destination" and j == n - 1)
            steps.append(LeastCostStep(*common, dummy=on_dummy))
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
    parent: dict[int, int] = {}

    def root(x: int) -> int:
        while parent.get(x, x) != x:
            x = parent[x]
        return x

    links: dict[int, list[tuple[int, Cell]]] = {}
    for i, j in cells:
        a, b = root(i), root(m + j)
        if a != b:
            parent[a] = b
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
    )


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


def modi(args: tuple[object, ...], kwargs: dict[str, object]) -> Trace:
    name = "optimize_modi"
    converted = bind_and_convert(name, args, list(kwargs.items()))
    return _modi_trace(converted)


def _modi_trace(converted: list[Any]) -> Trace:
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


def _mapped_pricing(
    pricing: Pricing, rows: list[int], columns: list[int], m: int, n: int
) -> Pricing:
    """A pricing of the reordered problem of the kept lines, in the balanced problem's cells:
    the lines set aside hold 0 and have no potential."""

    def cell(c: Cell) -> Cell:
        return rows[c[0]], columns[c[1]]

    plan = [[0] * n for _ in range(m)]
    reduced: list[list[int | None]] = [[None] * n for _ in range(m)]
    for i, row in enumerate(pricing.allocation):
        for j, quantity in enumerate(row):
            plan[rows[i]][columns[j]] = quantity
            reduced[rows[i]][columns[j]] = pricing.reduced_costs[i][j]
    u: list[int | None] = [None] * m
    v: list[int | None] = [None] * n
    for i, value in enumerate(pricing.u):
        u[rows[i]] = value
    for j, value in enumerate(pricing.v):
        v[columns[j]] = value
    return Pricing(
        pricing.number,
        tuple(map(tuple, plan)),
        tuple(sorted(map(cell, pricing.basis))),
        tuple(sorted(map(cell, pricing.top_up))),
        tuple(u),
        tuple(v),
        tuple(map(tuple, reduced)),
        pricing.total,
        mispriced=tuple((cell(at), d) for at, d in pricing.mispriced),
        cycle=tuple(map(cell, pricing.cycle)),
    )


def _mapped_step(step: Step, rows: list[int], columns: list[int], m: int, n: int) -> Step:
    def cell(c: Cell) -> Cell:
        return rows[c[0]], columns[c[1]]

    def plan(p: Plan) -> Plan:
        full = [[0] * n for _ in range(m)]
        for i, row in enumerate(p):
            for j, quantity in enumerate(row):
                full[rows[i]][columns[j]] = quantity
        return tuple(map(tuple, full))

    if isinstance(step, Pivot):
        return Pivot(
            _mapped_pricing(step.pricing, rows, columns, m, n),
            cell(step.entering),
            step.reduced_cost,
            tuple(map(cell, step.loop)),
            step.theta,
            None if step.leaving is None else cell(step.leaving),
            plan(step.allocation_after),
            step.total,
            loop_cost=step.loop_cost,
        )
    assert isinstance(step, ModiEnd)
    return ModiEnd(
        step.number,
        step.reason,
        None if step.pricing is None else _mapped_pricing(step.pricing, rows, columns, m, n),
        None if step.entering is None else cell(step.entering),
        step.pivots,
        step.seen_after,
        step.total,
        doubts=step.doubts,
        top_up_closed_cycle=step.top_up_closed_cycle,
    )


def _trees(plan: Plan, m: int, n: int, rows: list[int], columns: list[int]) -> int:
    """The number of trees the plan's positive cells form over the kept lines."""
    parent = list(range(m + n))

    def root(x: int) -> int:
        while parent[x] != x:
            x = parent[x]
        return x

    for i in range(m):
        for j in range(n):
            if plan[i][j] > 0:
                parent[root(i)] = root(m + j)
    return len({root(i) for i in rows} | {root(m + j) for j in columns})


Start = Literal["vam", "least_cost", "nwcr"]
# The starts morvane_optimal orders, in the order it tries them, with morvane's function.
STARTS: tuple[tuple[Start, str], ...] = (
    ("vam", "solve_vam"),
    ("least_cost", "solve_least_cost"),
    ("nwcr", "solve_nwcr"),
)


def optimal_plan(supply: Any, demand: Any, costs: Any) -> Trace:
    """The trace of the way to an optimal plan that morvane_optimal's ordered start takes:
    Vogel's, or, should MODI's pivots from it come back to a plan seen before (degenerate
    cycling), the next start that morvane_optimal orders."""
    import morvane_optimal

    # morvane_optimal checks the data (non-negative, rectangular, within its 32-bit limits)
    # and gives the optimum the trace must reach.
    optimum, _ = morvane_optimal.optimal_plan(supply, demand, costs)
    tried: list[str] = []
    for start, name in STARTS:
        trace = _ordered_run(supply, demand, costs, start, name, tuple(tried))
        end = trace.steps[-1]
        assert isinstance(end, ModiEnd)
        if end.reason is Ending.OPTIMAL and trace.total == optimum:
            return trace
        tried.append(start)
    raise RuntimeError(
        f"MODI from every ordered start ({', '.join(tried)}) stopped short of the optimum "
        f"{optimum} that morvane_optimal.optimal_plan finds; please report this input"
    )


def _ordered_run(
    supply: Any, demand: Any, costs: Any, start: Start, name: str, tried: tuple[str, ...]
) -> Trace:
    """The trace of MODI from the ordered ``start`` of morvane_optimal."""
    import morvane_optimal

    problem = bind_and_convert(name, (supply, demand, costs), [])
    b_supply, b_demand, b_costs, dummy = _balanced(*problem)
    if start == "least_cost":
        # morvane_optimal runs Least Cost on the kept lines, balanced already: the dummy line
        # is a line like the others there, as it is when the balanced problem is given
        problem = [list(b_supply), list(b_demand), [list(row) for row in b_costs]]
    first = constructive(name, tuple(problem), {})
    m, n = len(b_supply), len(b_demand)
    kept_rows = [i for i in range(m) if b_supply[i]]
    kept_columns = [j for j in range(n) if b_demand[j]]
    set_aside = SetAside(
        tuple(i for i in range(m) if not b_supply[i]),
        tuple(j for j in range(n) if not b_demand[j]),
    )
    steps: list[Step] = [*first.steps, set_aside]
    common = ("optimal_plan", b_supply, b_demand, b_costs, dummy)
    if not kept_rows:  # nothing to ship: the plan of zeros is the only plan
        end = ModiEnd(1, Ending.OPTIMAL, None, None, 0, None, 0)
        zeros = [[0] * n for _ in range(m)]
        return Trace(*common, 0, zeros, (*steps, end), start=_plan(zeros, m, n))
    ordered = morvane_optimal.spanning_tree_start(supply, demand, costs, start)
    rows, columns = ordered.rows.tolist(), ordered.columns.tolist()
    ordered_plan = ordered.allocation.tolist()
    plan = _plan(first.allocation, m, n)
    if (
        rows != kept_rows
        or sorted(columns) != kept_columns
        or any(
            ordered_plan[i][j] != plan[r][c]
            for i, r in enumerate(rows)
            for j, c in enumerate(columns)
        )
    ):
        raise RuntimeError(
            f"morvane_optimal.spanning_tree_start does not order the {start} plan of the "
            "kept lines; please report this input"
        )
    reordered = [
        ordered.supply.tolist(),
        ordered.demand.tolist(),
        ordered.costs.tolist(),
        ordered_plan,
    ]
    run = _modi_trace(reordered)
    modi_steps = [_mapped_step(step, rows, columns, m, n) for step in run.steps]
    head = modi_steps[0]
    pricing = head.pricing if isinstance(head, Pivot | ModiEnd) else None
    epsilon = () if pricing is None else pricing.top_up
    trees = _trees(plan, m, n, rows, columns)
    order = Reordering(tuple(rows), tuple(columns), epsilon, trees, start=start, tried=tried)
    allocation = [[0] * n for _ in range(m)]
    for i, row in enumerate(run.allocation):
        for j, quantity in enumerate(row[: len(columns)]):
            allocation[rows[i]][columns[j]] = quantity
    total = sum(
        q * c for plan_row, cost_row in zip(allocation, b_costs) for q, c in zip(plan_row, cost_row)
    )
    return Trace(*common, total, allocation, (*steps, order, *modi_steps), start=plan)
