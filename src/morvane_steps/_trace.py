"""Runs the model with its hooks and builds the trace records; checks the result against
morvane's own."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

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
    Shipment,
    Step,
    StepLimitError,
    Trace,
    VogelStep,
    fmt_cell,
)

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
    ties: tuple[tuple[str, int], ...] = ()
    if line is None:
        why = "no line gives a cell: the first open cell in row-major order"
    else:
        kind, k = line
        penalty = (rows if kind == "row" else columns)[k]
        open_lines: list[tuple[str, int, int]] = [
            ("row", i, p) for i, p in enumerate(rows) if p is not None
        ]
        open_lines += [("column", j, p) for j, p in enumerate(columns) if p is not None]
        largest = max(p for _, _, p in open_lines)
        ties = tuple((kd, x) for kd, x, p in open_lines if p == penalty and (kd, x) != line)
        if penalty == largest and not ties:
            why = "largest penalty"
        elif penalty == largest:
            names = ", ".join(f"{kd} {x}" for kd, x in ties)
            why = f"largest penalty, tied with {names}: rows before columns, lower index first"
        else:
            why = (
                f"a line with the larger penalty {largest} has no cell to take (its open "
                "costs are all 2147483647): the last line that raised the largest penalty "
                "and has a cell gives it"
            )
        r, c = shipped.cell
        if kind == "row":
            line_costs = [costs[r][j] for j in range(len(demand_before)) if demand_before[j] > 0]
        else:
            line_costs = [costs[i][c] for i in range(len(supply_before)) if supply_before[i] > 0]
        if line_costs.count(shipped.cost) > 1:
            why += "; the first of its equal smallest costs"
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
        why=why,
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
        self.start_plan = allocation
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
    )


def modi(args: tuple[object, ...], kwargs: dict[str, object]) -> Trace:
    name = "optimize_modi"
    converted = bind_and_convert(name, args, list(kwargs.items()))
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
    for number, values in enumerate(observer.iterations, start=1):
        pricing = _pricing(observer, number, values)
        entering, loop, theta, leaving, after = values[4:]
        if entering is None:
            end = ModiEnd(number, Ending.OPTIMAL, pricing, None, pivots, None, total)
        elif loop is None:
            end = ModiEnd(number, Ending.NO_LOOP, pricing, entering, pivots, None, total)
        else:
            pivots += 1
            i, j = entering
            steps.append(
                Pivot(
                    pricing,
                    entering,
                    _model.reduced_cost(costs, list(pricing.u), list(pricing.v), i, j),
                    tuple(loop),
                    theta,
                    leaving,
                    _plan(after, m, n),
                    _model.total_cost(after, costs, m, n),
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
